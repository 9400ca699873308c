/*
 * Answers the dialog's questions about the node tree: which drives can be searched, what
 * subfolders a folder has, and how a target's folder is reached from its drive's root.
 * SearchableDrives gives the top-level entries, SubFolders and HasSubFolders serve the levels
 * below, and TargetChain gives the path to follow down them.
 */
#include "ui/commands/FolderTargets.h"

#include "app/KernelHold.h"
#include "kernel/api/Folder.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/SearchContext.h"

#include <algorithm>
#include <cassert>

namespace foldertargets {

namespace {
// A drive whose files can be picked: ready, scanned and with its tree.
bool Searchable(CNodeDrive* drive)
{
    return drive && drive->IsReady() && drive->scanned && drive->GetRootFolder();
}
} // namespace

// A node that fails the cast becomes null, which Searchable refuses like a drive that is not
// ready, so the result holds no null.
std::vector<CNodeDrive*> SearchableDrives(CNodeRoot* root)
{
    assert(KernelLockHeldHere());
    std::vector<CNodeDrive*> out;
    if (!root)
        return out;
    if (CNodeDrives* list = root->GetDriveList())
        for (CNode* n : list->GetChildren().Nodes())
            if (auto* drive = dynamic_cast<CNodeDrive*>(n); Searchable(drive))
                out.push_back(drive);
    for (int32_t i = 0; i < root->GetScanCount(); ++i) {
        CNodeSuperScan* scan = root->GetScan(i);
        if (!scan)
            continue;
        for (CNode* n : scan->GetChildren().Nodes())
            if (auto* found = dynamic_cast<CNodeDetectedDrive*>(n); Searchable(found))
                out.push_back(found);
    }
    return out;
}

std::vector<CNodeFolder*> SubFolders(CNodeFolder* folder)
{
    std::vector<CNodeFolder*> out;
    if (!folder)
        return out;
    for (CNode* n : folder->GetChildren().Nodes())
        if (!(n->GetType() & nodetype::kFile))
            if (auto* sub = dynamic_cast<CNodeFolder*>(n))
                out.push_back(sub);
    return out;
}

// Asks the kernel folder for a count and does not walk the child nodes. A null folder, or one
// without a kernel folder, counts as having none.
bool HasSubFolders(CNodeFolder* folder)
{
    assert(KernelLockHeldHere());
    Folder* kernel = folder ? folder->GetFolder() : nullptr;
    return kernel && kernel->GetFolderCount(true) > 0;
}

// From depth 2 down the levels between are not told apart, so different folders can share one
// text: it is for display, not a key.
std::u16string DisplayPath(const std::u16string& volume, const std::u16string& folderName, int depth)
{
    if (depth <= 0)
        return volume + u"\\";
    if (depth == 1)
        return volume + u"\\" + folderName + u"\\";
    return volume + u"\\...\\" + folderName + u"\\";
}

std::vector<CNodeFolder*> TargetChain(const SearchContext& target)
{
    std::vector<CNodeFolder*> chain;
    auto* drive = dynamic_cast<CNodeDrive*>(target.GetNode());
    CNodeFolder* root = drive ? drive->GetRootFolder() : nullptr;
    if (!root)
        return chain;
    // A folder target whose folder went (a refresh, a new scan) marks nothing:
    // another folder of the same name is not the one the user picked.
    if (!target.IsFolderTarget()) {
        chain.push_back(root);
        return chain;
    }
    auto* folder = dynamic_cast<CNodeFolder*>(target.GetFolderNode());
    // Collects from the folder upwards and is reversed below: for C:\Docs\Work the loop gives
    // Work, Docs, root, and the caller gets root, Docs, Work. A walk that ends anywhere but at
    // this drive's root gives an empty chain.
    for (CNode* n = folder; n; n = n->GetParent()) {
        auto* f = dynamic_cast<CNodeFolder*>(n);
        if (!f)
            break;
        chain.push_back(f);
        if (f == root)
            break;
    }
    if (chain.empty() || chain.back() != root)
        return {};
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace foldertargets
