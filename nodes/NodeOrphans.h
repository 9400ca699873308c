#pragma once
// CNodeOrphans: the virtual folder "Files detected by signature" below a
// disk scan node, and its groups. One class serves both levels: the node
// whose type mask holds every signature type is the top folder and has
// one group per type; a group (one type bit) holds the files of that type
// the device scanner recognised by their content.
#include "nodes/NodeFolder.h"

#include <unordered_map>

class File;
class Scanner;
class CNodeFile;

class CNodeOrphans : public CNodeFolder {
public:
    CNodeOrphans(Scanner* scanner, uint64_t typeMask, Folder* folder, CNode* parent);
    ~CNodeOrphans() override;

    std::u16string GetName() override { return GetColumnText(nodecolumn::kPlainName); }
    std::u16string GetDisplayName() override { return GetColumnText(nodecolumn::kName); }
    std::u16string GetColumnText(int32_t id) override;
    // A forced populate starts from an empty node.
    void Populate(bool force) override;
    void Recover(sRecoverOptions* options) override;
    SearchContext* GetSearchContext() override;
    int32_t GetIcon() override { return nodeimage::kFoundFiles; }
    int32_t GetSelectedIcon() override { return nodeimage::kFoundFiles; }
    TreeItem GetTreeItem() const override { return CNode::GetTreeItem(); }
    INodeTree* GetTree() const override { return CNode::GetTree(); }
    CNode* GetParentFolder() override;
    bool IsRoot() override { return false; }

    // The file node of a search hit (by entry id), or null.
    CNode* FindFoundFile(File* file);
    // Found files have no folders: always null.
    CNode* FindFoundFolder(Folder*) { return nullptr; }
    bool IsTop() const;
    uint64_t GetTypeMask() const { return m_mask; }
    Scanner* GetScanner() const { return m_scanner; }

private:
    std::u16string Compute(int32_t id);
    void PopulateGroup();

    Scanner* m_scanner = nullptr;
    uint64_t m_mask = 0;
    // A group's files by entry id (the first of each id).
    std::unordered_map<uint64_t, CNodeFile*> m_byId;
};
