#pragma once
// The node model as the node list view sees it: an IListNode for each node
// and an IListNodes for each node list, made on first use and kept for the
// adapter's life (the view holds on to them while it shows them). Column
// tables are the node kinds' own, copied once per kind into tables the
// view's header may change.
#include "ui/controls/NodeListSource.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CNode;
class CNodes;

class CNodeListAdapter {
public:
    CNodeListAdapter();
    ~CNodeListAdapter();
    CNodeListAdapter(const CNodeListAdapter&) = delete;
    CNodeListAdapter& operator=(const CNodeListAdapter&) = delete;

    // Null for null.
    IListNode* Item(CNode* node);
    // The list's items in its filtered order. A list whose nodes changed
    // since it was last taken is taken again, unsorted.
    IListNodes* Items(CNodes* list);
    static CNode* NodeOf(IListNode* item);
    // The changeable copy of a node kind's column table (null for none).
    // A kind with a [windows] key takes its stored set when first copied.
    sNodeColumn* Columns(const sNodeColumn* table, int32_t count, const std::u16string& key);
    // Writes the visible-column set of every kind copied so far that has a
    // key ("col_drv", "col_dev", "col_fld", "col_prt").
    void SaveColumnLayout(CProfile& settings);
    // The key of the column set a node shows its children with; empty for
    // kinds whose sets are not kept.
    static std::u16string ColumnsKey(CNode* node, const sNodeColumn* table);

    class CItem;
    class CItems;

private:
    std::mutex m_lock;
    std::map<CNode*, std::unique_ptr<CItem>> m_items;
    std::map<CNodes*, std::unique_ptr<CItems>> m_lists;
    struct sKindColumns {
        std::u16string key;
        std::vector<sNodeColumn> columns;
    };
    std::map<const sNodeColumn*, sKindColumns> m_columns;
};
