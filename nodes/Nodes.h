#pragma once
// CNodes: the program's ordered list of node pointers -- the children of a
// node, the multiple selection and the targets of a multi-node command.
// It never owns its nodes unless told to delete. Beside the list it keeps,
// made on first use, the filtered list (the nodes that passed the last
// file filter) and the checked list, and caches the count and size of the
// checked files below the checked nodes.
//
// Membership is answered in constant time (an index is kept once a list
// grows past a few nodes), and a removal leaves a hole that later reads
// close, so checking, unchecking or painting the rows of a folder of a
// hundred thousand files stays linear over all of them.
#include "app/VisualingThread.h"
#include "nodes/NodePositions.h"
#include "nodes/NodeTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CNode;
class CPropertyItem;
class CUpdateUIBase;
class INodeMenu;

class CNodes : public CVisualingThread {
public:
    CNodes();
    ~CNodes() override;

    // Progress: the node-list module's current visualiser.
    bool IsAborted() override;
    void BeginProgress(int32_t minimum, int32_t maximum, bool main) override;
    void SetProgress(int32_t position, bool main) override;
    void StepProgress() override {}
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& title, const std::u16string& text) override;
    void Message(int32_t level, const std::u16string& text) override;

    virtual void SetCheckState(int32_t state, bool notifyParents);
    virtual int32_t GetCheckState();

    int32_t GetCount() const { return static_cast<int32_t>(m_nodes.size() - m_holes); }
    CNode* GetAt(int32_t index) const;
    CNode* GetItem(int32_t index) const { return GetAt(index); }
    bool Contains(const CNode* node) const;
    void Add(CNode* node);
    void AddUnique(CNode* node);
    void Append(const CNodes* other);
    void AppendUnique(const CNodes* other);
    void Assign(const CNodes* other);
    void Remove(CNode* node, bool deleteNode);
    void RemoveAll(bool deleteNodes);
    CNodes& GetChecked();
    CNodes& GetFiltered();
    bool HasChecked() const { return m_checked != nullptr; }
    bool HasFiltered() const { return m_filtered != nullptr; }
    bool IsChecked(CNode* node) { return GetChecked().Contains(node); }
    void SetChecked(CNode* node, bool checked);
    // Checks every filtered node (the checked list becomes the filtered
    // list) or none, without asking or telling the nodes.
    void MarkAll(bool checked);
    CNode* GetCheckedAt(int32_t index) const { return m_checked ? m_checked->GetAt(index) : nullptr; }
    int32_t GetCheckedCount() const { return m_checked ? m_checked->GetCount() : 0; }
    uint64_t GetCheckedFileCount();
    uint64_t GetCheckedSize();
    void RebuildChecked();
    void CountChecked();
    bool IsFileList() const;
    std::u16string GetSummaryText() const;
    void BuildContextMenu(INodeMenu& menu);
    void UpdateUI(CUpdateUIBase& ui);
    std::unique_ptr<CPropertyItem> BuildProperties();
    // Rebuilds the filtered list; recursing into folders when the filter is
    // recursive. A stop or failure is thrown after the list is put back as
    // it was (generic_exception; "File Filtering terminated by user" has
    // kind 7).
    int64_t ApplyFilter(CFileFilter& filter);
    // A worker over this list with a copy of the filter of its own.
    platform::ThreadHandle StartFilterThread(const CFileFilter& filter);
    static uint32_t FilterThreadProc(void* arg);
    const CFileFilter& GetFilter() const { return m_filter; }
    // Takes a filter run's outcome: the filter applied and the nodes kept.
    void SetFilterResult(const CFileFilter& filter, std::vector<CNode*> kept, bool subfolderMatch);
    bool HasSubfolderMatch() const { return m_subfolderMatch; }
    // The nodes in order (the holes of removals closed first).
    const std::vector<CNode*>& Nodes() const;

    int32_t sortKey = 0;
    bool sortAscending = false;

private:
    void ClearTotals() { m_totalsValid = false; }
    // Appends without touching the sub-lists.
    void PushBack(CNode* node);
    // Brings the index and the repeat count up to the list's end.
    void Sync() const;
    // Rebuilds the index over the whole list, recounting the repeats.
    void Reindex() const;
    // Takes the first occurrence of node out; false when it is not there.
    bool TakeOut(CNode* node);
    void Compact() const;
    void ClearList();

    bool m_subfolderMatch = false;
    std::unique_ptr<CNodes> m_checked;
    std::unique_ptr<CNodes> m_filtered;
    CFileFilter m_filter;
    bool m_totalsValid = false;
    uint64_t m_checkedFiles = 0;
    uint64_t m_checkedSize = 0;
    // The list; removals leave null holes until the next read closes them.
    mutable std::vector<CNode*> m_nodes;
    mutable size_t m_holes = 0;
    // Where each node stands (made once the list holds more than a few);
    // m_repeats counts the nodes held more than once. Both cover the first
    // m_synced places of the list: appending is a push alone, and a list
    // nobody asks about never builds its index.
    mutable std::unique_ptr<CNodePositions> m_where;
    mutable size_t m_repeats = 0;
    mutable size_t m_synced = 0;

    friend class CCheckedTotals;
};

// How many filter runs enclose the one now running (the outermost, 1,
// reports its progress). One filter runs at a time.
int32_t& FilterNesting();
