// Populating a folder's whole subtree and letting it go again.
#include "kernel/api/File.h"
#include "app/KernelHold.h"
#include "kernel/api/Folder.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"

#include <memory>
#include <mutex>
#include <typeinfo>

namespace {
// One folder waiting to be built: its place among its siblings and which
// progress bar it moves (0 main, 1 second, -1 none).
struct sPending {
    CNodeFolder* folder;
    int32_t index;
    int32_t bar;
    bool parentIsRoot;
};
} // namespace

void CNodeFolder::BuildChildren(bool parentIsRoot)
{
    const uint32_t folders = WithinDepth() ? m_folder->GetFolderCount(true) : 0;
    const uint32_t files = WithinDepth() ? m_folder->GetFileCount(true) : 0;
    m_subfolders = static_cast<int32_t>(folders);
    if (m_isRoot)
        BeginProgress(0, static_cast<int32_t>(folders), true);
    else if (parentIsRoot)
        BeginProgress(0, static_cast<int32_t>(folders), false);
    for (uint32_t i = 0; i < folders; ++i) {
        Folder* sub = m_folder->GetFolder(i);
        if (!sub)
            continue;
        AddChild(new CNodeFolder(sub, this), true, true);
    }
    m_directCount = 0;
    const std::shared_ptr<const std::u16string>& path = GetOwnPath();
    for (uint32_t j = 0; j < files; ++j) {
        std::unique_ptr<File> file(m_folder->GetFile(j));
        if (!file)
            continue;
        // The file system's own metadata files get no node.
        if (file->GetAttributes() & 0x200000)
            continue;
        m_children.Add(new CNodeFile(file.release(), this, path));
        ++m_directCount;
    }
}

void CNodeFolder::PopulateRecursive(bool force)
{
    CKernelHold kernel;
    if (force)
        m_populated = false;
    try {
        if (m_populated)
            throw generic_exception(u"Folder is already populated...", kExCancelled);
        if (!m_folder)
            throw generic_exception(u"Unable to populate Folder node.", kExError);
        bool parentIsRoot = false;
        {
            std::unique_ptr<Folder> parent(m_folder->GetParent());
            parentIsRoot = parent && parent->IsRoot();
        }
        // Depth first with a stack of its own; every folder reached is
        // built, then its subfolders in order.
        std::vector<CNodeFolder*> built;
        std::vector<sPending> stack{{this, 0, -1, parentIsRoot}};
        while (!stack.empty()) {
            const sPending p = stack.back();
            stack.pop_back();
            CNodeFolder* f = p.folder;
            if (p.bar >= 0)
                SetProgress(p.index + 1, p.bar == 0);
            f->DeleteSubtree();
            // Asked once per folder, before its children are built.
            if (IsAborted())
                throw generic_exception(u"Folder populating terminated by user.", kExStopped);
            f->m_populated = false;
            f->m_subtreeCount = 0;
            f->BuildChildren(p.parentIsRoot);
            built.push_back(f);
            // The subfolders, the first on top.
            const std::vector<CNode*>& children = f->m_children.Nodes();
            const int32_t bar = f->m_isRoot ? 0 : (p.parentIsRoot ? 1 : -1);
            for (size_t i = children.size(); i > 0; --i) {
                CNode* c = children[i - 1];
                if (typeid(*c) == typeid(CNodeFolder))
                    stack.push_back({static_cast<CNodeFolder*>(c), static_cast<int32_t>(i - 1), bar, f->m_isRoot});
            }
        }
        // The counts, children before their parents.
        for (auto it = built.rbegin(); it != built.rend(); ++it) {
            CNodeFolder* f = *it;
            f->m_subtreeCount += f->m_directCount;
            f->m_populated = true;
            if (f != this)
                if (auto* parent = dynamic_cast<CNodeFolder*>(f->GetParent()))
                    parent->m_subtreeCount += f->m_subtreeCount;
        }
        Finish(u"", u"");
    } catch (const generic_exception& e) {
        Finish(u"", u"");
        if (e.Kind() == kExCancelled)
            return;
        throw;
    }
}

void CNodeFolder::DeleteSubtree()
{
    if (m_children.GetCount() == 0)
        return;
    // Every node below, parents first; emptied deepest first, so that no
    // destructor has a subtree left to walk.
    std::vector<CNode*> below;
    CollectDescendants(below);
    // The tree's selection leaves the nodes about to go first, then their
    // items go, children before their parents.
    TreeItem own = GetTreeItem();
    INodeTree* tree = GetTree();
    if (own && tree && tree->IsWindow()) {
        for (TreeItem i = tree->GetSelectedItem(); i; i = tree->GetParentItem(i))
            if (i == own) {
                if (tree->GetSelectedItem() != own)
                    tree->SelectItem(own);
                break;
            }
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        (*it)->RemoveTreeItem();
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        if (auto* folder = dynamic_cast<CNodeFolder*>(*it)) {
            folder->m_populated = false;
            folder->m_children.RemoveAll(true);
        }
    m_children.RemoveAll(true);
}

void CNodeFolder::Depopulate()
{
    CKernelHold kernel;
    m_populated = false;
    ClearTextCache();
    RemoveChildItems(false);
    const int32_t n = m_children.GetCount();
    if (m_isRoot && n > 0) {
        BeginProgress(0, n, false);
        SetProgress(n, false);
        Finish(u"", u"");
    }
    DeleteSubtree();
    m_partial.reset();
}
