#pragma once
// The node model as the node list view sees it: an IListNode for each node
// and an IListNodes for each node list, made on first use. Column tables are
// the node kinds' own, copied once per kind into tables the view's header
// may change.
//
// The view runs on the user-interface thread and never waits for the
// kernel lock, under which workers build, filter and delete nodes: an item
// reads its node only while it can take the lock at once and the node is
// still alive, and answers what it last read otherwise; a list is taken
// again only while the lock is free. Items of deleted nodes are forgotten
// (the next node at that address gets an item of its own) and given back
// once no list holds them and the view has let go of its rows
// (ReleaseDeadItems).
#include "ui/controls/NodeListSource.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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
    // The node of an item; null for a deleted one.
    static CNode* NodeOf(IListNode* item);
    // The changeable copy of a column table (null for none): one per table
    // for the run; the seven kept sets' copies are those read and written
    // below.
    sNodeColumn* Columns(const sNodeColumn* table, int32_t count);
    // Gives back the items and lists of deleted nodes that no list holds
    // any more (but the list and node shown); on the user-interface thread,
    // when the view holds no rows of its own.
    void ReleaseDeadItems(const IListNodes* shown = nullptr, const IListNode* shownNode = nullptr);
    // Reads and writes the visible flags of the seven kept column sets in
    // [windows] ("col_drv", "col_dev", "col_fld", "col_prt", "col_srch",
    // "col_ss", "col_drd"), every one of them whether a list showed it or not.
    void LoadColumnLayout(CProfile& settings);
    void SaveColumnLayout(CProfile& settings);

    class CItem;
    class CItems;

private:
    static void Forget(void* self, const CNode* node, uint64_t serial);
    IListNodes* ItemsOf(CNodes* list, uint64_t ownerSerial);

    std::mutex m_lock;
    std::unordered_map<const CNode*, std::unique_ptr<CItem>> m_items;
    std::unordered_map<CNodes*, std::unique_ptr<CItems>> m_lists;
    std::unordered_map<uint64_t, CNodes*> m_listOfOwner;
    std::vector<std::unique_ptr<CItem>> m_deadItems;
    std::vector<std::unique_ptr<CItems>> m_deadLists;
    // The copies of the column tables, the kept sets' made at once.
    std::map<const sNodeColumn*, std::vector<sNodeColumn>> m_columns;
};
