#pragma once
// CNodeFolder: one folder of a scanned or mounted volume. A drive node
// makes the root folder of its volume and populates it; populating builds
// the node tree of the whole subtree at once (a folder node with a tree
// item per subfolder, a file node per file). The folder also applies file
// filters to its subtree and keeps the tri-state check marks with which
// files and folders are picked for recovery.
//
// Every walk over a subtree (populate, filter, marks, totals, recovery,
// deletion) keeps its own stack of folders: a volume can nest folders
// deeper than a worker thread's stack would carry by recursion. Folders
// more than recoveryrules::MaxFolderDepth() levels below the root are shown
// empty, as the kernel lists them.
#include "nodes/EntryInfo.h"
#include "nodes/Node.h"

#include <memory>
#include <unordered_set>

class Folder;

class CNodeFolder : public CNode {
public:
    CNodeFolder(Folder* folder, CNode* parent);
    ~CNodeFolder() override;

    std::u16string GetTypeName() override;
    std::u16string GetDisplayName() override { return GetColumnText(nodecolumn::kName); }
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    void Populate(bool force) override { PopulateRecursive(force); }
    void Recover(sRecoverOptions* options) override;
    SearchContext* GetSearchContext() override;
    int32_t GetIcon() override { return m_image; }
    int32_t GetSelectedIcon() override { return m_image + 1; }
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    void Depopulate() override;
    int32_t Compare(CNode* other, int32_t column) override;
    void RefreshTreeItem() override;
    bool HasChildren() override;
    TreeItem GetTreeItem() const override;
    INodeTree* GetTree() const override;
    bool MatchesFilter(const CFileFilter& filter) override;
    int64_t ApplyFilter(CFileFilter& filter) override;
    platform::ThreadHandle StartFilter(const CFileFilter& filter) override;
    int32_t GetCheckState() override;
    void SetCheckState(int32_t state, bool notify) override;
    void OnChildCheckChanged(CNode* child, int32_t state) override;
    void GetCheckTotals(sCheckTotals& totals) override;

    virtual std::u16string GetParentPath();
    virtual std::u16string GetRootTitle();
    // The folder (or node) a change of this folder's mark is reported to.
    virtual CNode* GetParentFolder();
    virtual CNodes& GetCheckedNodes() { return m_children.GetChecked(); }
    virtual bool IsRoot() { return m_isRoot; }

    void SetDriveNode(CNode* drive) { m_driveNode = drive; }
    CNode* GetDriveNode();
    uint64_t GetFileCount(bool recursive) const { return recursive ? m_subtreeCount : m_directCount; }
    // Builds the subtree under the kernel lock; a populated folder without
    // force is left as it is.
    void PopulateRecursive(bool force);
    // The child the path names: tokens split at "\", compared without
    // regard to case; a file ends the search at once. Null when nothing
    // matches or no token is left.
    CNode* FindChildByPath(const std::u16string& path);
    // The deepest folder the tokens name (a file never); null when the
    // first token names none.
    CNodeFolder* FindFolderByPath(const std::u16string& path);
    // The tree items of the folders that passed the filter, below this
    // node's item.
    void InsertFilteredFolderItems();
    // A tree filled later shows what populate and the filter show: the
    // folders, never a file.
    void InsertChildItems() override { InsertFilteredFolderItems(); }
    bool InsertsItemsItself() override { return true; }
    static uint32_t FilterThreadProc(void* arg);

    Folder* GetFolder() const { return m_folder; }
    const sEntryInfo& GetInfo() const { return m_info; }
    uint32_t GetDepth() const { return m_depth; }
    // The path the children share as their parent path (ends with "\").
    const std::shared_ptr<const std::u16string>& GetOwnPath();

protected:
    // Populate's building of one folder's own children (not deeper):
    // subfolders (with tree items) and files; the counts are those of this
    // level. Overridden by the found-files folders.
    virtual void BuildChildren(bool parentIsRoot);
    // Whether the folder shows its subtree at all (false below the depth
    // limit).
    bool WithinDepth() const;
    // Deletes the children and everything below them, deepest first.
    void DeleteSubtree();
    void InvalidateOwnItem();

    Folder* m_folder = nullptr;
    CNode* m_driveNode = nullptr;
    uint64_t m_directCount = 0;
    uint64_t m_subtreeCount = 0;
    int32_t m_checkState = 0;
    int32_t m_image = -1;
    bool m_isRoot = false;
    uint32_t m_depth = 0;
    int32_t m_subfolders = -1; // known after populate; -1: ask the kernel
    sEntryInfo m_info;
    std::shared_ptr<const std::u16string> m_ownPath;
    // Checked children whose own mark is partly checked.
    std::unique_ptr<std::unordered_set<const CNode*>> m_partial;

    friend class CFolderWalk;

private:
    std::u16string Compute(int32_t id);
    std::u16string StatusText() const;
    // The kernel's path of the folder, shortened below its volume's first
    // level ("E:\...\name") as the "Short Path" column shows it.
    std::u16string ShortKernelPath();
};

// The column set of a folder's or drive's contents ("col_fld").
const sNodeColumn* FolderColumns();
constexpr int32_t kFolderColumnCount = 10;

// The drive node of a root folder's drive (null for other nodes).
CNode* DriveOfRootFolder(CNode* node);
