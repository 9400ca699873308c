#pragma once
// CNode: the base of every item the trees, lists, property panes and
// commands show or act on. A node has a parent, an ordered list of children,
// texts by column id kept in a cache, the commands it enables while
// selected, an optional item in a tree control, and the populate protocol
// that builds its children from the kernel under the kernel lock.
// Progress and messages go to the node module's current visualiser.
#include "app/VisualingThread.h"
#include "nodes/NodeImages.h"
#include "nodes/NodeTypes.h"
#include "nodes/NodeUI.h"
#include "nodes/Nodes.h"
#include "nodes/PropertyItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMultiContext;
struct SearchContext;

namespace nodetype {
constexpr int32_t kRoot = 0, kFile = 1, kFolder = 2, kFloppy = 4, kRemovable = 8, kLocalDisk = 16, kDynamic = 32,
                  kRemote = 64, kCdDrive = 128, kRamDisk = 256, kDetected = 512, kDevice = 1024,
                  kDeviceList = 2048, kDriveList = 4096, kDiskImage = 8192, kPartition = 0x4000,
                  kUnknown = 0x8000, kRaid = 0x10000, kDiskScan = 0x20000, kScanResults = 0x40000,
                  kOrphans = 0x80000, kDriveLike = 0x123FC;
}

struct sImageOptions;
struct sRecoverOptions;

class CNode : public CVisualingThread {
public:
    explicit CNode(CNode* parent);
    ~CNode() override;

    // Progress and messages: the node module's current visualiser.
    bool IsAborted() override;
    void SetAborted(bool on) override;
    void BeginProgress(int32_t minimum, int32_t maximum, bool main) override;
    void SetProgress(int32_t position, bool main) override;
    void StepProgress() override;
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& title, const std::u16string& text) override;
    void Message(int32_t level, const std::u16string& text) override;

    virtual std::u16string GetTypeName();
    virtual std::u16string GetName();
    virtual std::u16string GetDisplayName();
    virtual std::u16string GetColumnText(int32_t id);
    virtual std::u16string GetStatusText();
    virtual std::u16string GetDetails();
    virtual std::u16string GetDescription();
    virtual std::u16string GetEmptyViewText();
    virtual std::unique_ptr<CPropertyItem> BuildProperties();
    virtual void AddPropertyPages(INodePropertySheet& sheet);
    // Starts the node's own worker (a disk scan resumes); the caller owns
    // the handle. Null: the node has no worker.
    virtual platform::ThreadHandle ResumeScan() { return nullptr; }
    virtual void Populate(bool force);
    // A disk image of what the node stands for; nothing for other nodes.
    virtual void CreateImage(sImageOptions*) {}
    // Copies what the node holds to disk (files, folders, found files;
    // nodes/RecoverOptions.h); nothing for other nodes.
    virtual void Recover(sRecoverOptions*) {}
    // A new search target over the node (the caller owns it); nodes without
    // a search source throw "Illegible searching source." (kind 8).
    virtual SearchContext* GetSearchContext();
    virtual int32_t GetIcon();
    virtual int32_t GetSelectedIcon() { return GetIcon(); }
    virtual void UpdateUI(CUpdateUIBase& ui);
    virtual void BuildContextMenu(INodeMenu& menu);
    CNode* GetParent() const { return m_parent; }
    void SetParent(CNode* parent) { m_parent = parent; }
    virtual void ResetCache();
    virtual void Depopulate();
    virtual int32_t Compare(CNode* other, int32_t column);
    virtual void AddChild(CNode* child, bool insertItem, bool sorted);
    virtual void RemoveChild(CNode* child, bool removeItem, bool deleteNode);
    virtual CNodes& GetChildren() { return m_children; }
    CNode* GetChild(int32_t index) { return GetChildren().GetAt(index); }
    int32_t GetChildCount() { return GetChildren().GetCount(); }
    // The nodes a list of this node shows as its rows: its children, unless
    // the node lists what it found elsewhere. Under the kernel lock.
    virtual CNodes& GetListedChildren() { return GetChildren(); }
    virtual void InsertChildItems();
    // True for nodes whose InsertChildItems differs from the walk over their
    // children (the walk then asks them).
    virtual bool InsertsItemsItself() { return false; }
    virtual void RefreshTreeItem();
    virtual void SetTreeItem(INodeTree* tree, TreeItem item);
    virtual bool HasChildren() { return GetChildren().GetCount() != 0; }
    // A node that only sorts its children (the branch of scan results):
    // nothing is left in it without them, so it goes with its last one.
    virtual bool GoesWithLastChild() { return false; }
    // The item that stands for the node in the tree (a drive's root folder
    // answers its drive's) and that tree.
    virtual TreeItem GetTreeItem() const { return m_treeItem; }
    virtual INodeTree* GetTree() const { return m_tree; }
    virtual bool MatchesFilter(const CFileFilter&) { return true; }
    virtual int64_t ApplyFilter(CFileFilter& filter);
    virtual const CFileFilter& GetFilter() { return m_children.GetFilter(); }
    virtual platform::ThreadHandle StartFilter(const CFileFilter&) { return nullptr; }
    virtual int32_t GetCheckState() { return -1; }
    virtual void SetCheckState(int32_t, bool) {}
    virtual void OnChildCheckChanged(CNode*, int32_t) {}
    virtual void GetCheckTotals(sCheckTotals&) {}
    virtual void CollectChecked(CMultiContext*) {}

    // The texts a page of this node shows, control id by control id
    // (dialogs of the Windows program fill their controls from it).
    virtual void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls);

    int32_t GetType() const { return m_type; }
    bool IsPopulated() const { return m_populated; }
    uint64_t GetSerial() const { return m_serial; }
    const sNodeColumn* GetColumns(int32_t& count) const
    {
        count = m_columnCount;
        return m_columns;
    }

    // Starts a worker that populates the node (when not populated, or
    // forced); the handle is closed at once.
    void PopulateAsync(bool force);
    static uint32_t PopulateThreadProc(void* arg);
    TreeItem InsertChildItem(CNode* child, bool sorted);
    void RemoveChildItems(bool lockUpdates);
    void RemoveTreeItem();
    // Appends every node below this one, parents before their children.
    void CollectDescendants(std::vector<CNode*>& out);
    CNode* GetRootNode();
    // True when this node's tree item lies on the path from the tree's
    // selected item up to the top (the selection is it or below it).
    bool SelectionAtOrBelow();
    // Before a node's children go: select the node's own item when the
    // tree's selection lies below it, so the selection never walks through
    // nodes about to be deleted.
    void MoveSelectionHere();

    static const sNodeCommand kCommonCommands[16];

protected:
    // Check totals and checked items of a node that only holds other nodes:
    // those of its children, in order.
    void AddChildrenCheckTotals(sCheckTotals& totals);
    void CollectChildrenChecked(CMultiContext* target);
    // The cached text of an id, when there is one.
    bool CachedText(int32_t id, std::u16string& text);
    void CacheText(int32_t id, const std::u16string& text);
    // The cache-then-compute pattern of the node classes: a text not cached
    // is computed under the kernel lock and kept; without the lock (another
    // thread holds it) the empty text, not kept.
    template <typename F> std::u16string CachedOrComputed(int32_t id, F compute);
    void ClearTextCache();
    void SetColumns(const sNodeColumn* columns, int32_t count)
    {
        m_columns = columns;
        m_columnCount = count;
    }
    void SetCommands(const sNodeCommand* commands, int32_t count)
    {
        m_commands = commands;
        m_commandCount = count;
    }
    // The baseline of every command-state update: the common rows,
    // ID_SAVE_SCAN_RESULT off, ID_PARTITION_TABLE on, no check marks on the
    // two active-table commands.
    static void ResetCommandStates(CUpdateUIBase& ui);
    friend void DisableNodeCommands(CUpdateUIBase& ui);
    void ApplyOwnCommands(CUpdateUIBase& ui);
    bool m_populated = false;
    int32_t m_type = nodetype::kUnknown;
    CNodes m_children;
    sTreeItemData m_itemData;

private:
    const sNodeColumn* m_columns = nullptr;
    int32_t m_columnCount = 0;
    const sNodeCommand* m_commands = nullptr;
    int32_t m_commandCount = 0;
    INodeTree* m_tree = nullptr;
    TreeItem m_treeItem = nullptr;
    std::mutex m_cacheLock;
    std::map<int32_t, std::u16string> m_cache;
    CNode* m_parent = nullptr;
    uint64_t m_serial = 0;
};

// Disables the 16 common node commands (the baseline) and updates the tool bar.
void DisableNodeCommands(CUpdateUIBase& ui);

// The type names and images of the node kinds.
std::u16string NodeTypeName(int32_t type);
int32_t NodeTypeImage(int32_t type);

#include "nodes/NodeKernel.h"

template <typename F> std::u16string CNode::CachedOrComputed(int32_t id, F compute)
{
    std::u16string text;
    if (CachedText(id, text))
        return text;
    CKernelTry hold;
    if (!hold.Held())
        return std::u16string();
    text = compute();
    CacheText(id, text);
    return text;
}
