/*
 * Gives every node kind its default behaviour: empty texts, a per-node text cache, tree items,
 * command states and background population. PopulateAsync starts a worker that carries only the
 * node's serial; the worker takes the kernel lock, looks the node up again and calls its Populate.
 * Tree items are made from parent to child and removed from child to parent, and the selection is
 * moved away before items go. Walks over whole subtrees use explicit stacks or lists instead of
 * recursion.
 */
#include "nodes/Node.h"

#include "app/AppModules.h"
#include "app/CommandIds.h"
#include "app/KernelHold.h"

#include <new>

namespace {
// Looked up anew on each call, and callers test it for null: without a visualiser progress and
// messages are dropped, and IsAborted answers false.
CVisualingThread* NodeVisualiser() { return GetModuleVisualiser(kModuleNodes); }

struct sTypeRow {
    int32_t type;
    const char16_t* name;
    int32_t image;
};
// An empty name is a real answer here, the same as NodeTypeName gives for a type not in the table.
// A type that is a combination of flags finds no row, since the lookups compare for equality.
const sTypeRow kTypes[] = {
    {nodetype::kRoot, u"My Computer", nodeimage::kMyComputer},
    {nodetype::kFile, u"", nodeimage::kFile},
    {nodetype::kFolder, u"", nodeimage::kFolder},
    {nodetype::kFloppy, u"Floppy Disk", nodeimage::kFloppy},
    {nodetype::kRemovable, u"Removable Drive", nodeimage::kRemovable},
    {nodetype::kLocalDisk, u"Local Disk", nodeimage::kLocalDisk},
    {nodetype::kDynamic, u"Dynamic Volume", nodeimage::kDynamic},
    {nodetype::kRemote, u"Remote Disk", nodeimage::kRemote},
    {nodetype::kCdDrive, u"CD Drive", nodeimage::kCdDrive},
    {nodetype::kRamDisk, u"RAM Disk", nodeimage::kUnknown},
    {nodetype::kDetected, u"Detected Partition (Drive)", nodeimage::kUnknown},
    {nodetype::kDevice, u"Data Storage", nodeimage::kDevice},
    {nodetype::kDeviceList, u"Data Storages", nodeimage::kNodeList},
    {nodetype::kDriveList, u"Logical Drives", nodeimage::kNodeList},
    {nodetype::kDiskImage, u"Disk Image", nodeimage::kDiskImage},
    {nodetype::kPartition, u"Disk Partition", nodeimage::kPartition},
    {nodetype::kUnknown, u"Unknown Item", nodeimage::kUnknown},
    {nodetype::kRaid, u"", nodeimage::kRaid},
    {nodetype::kDiskScan, u"Scan Results", nodeimage::kUnknown},
    {nodetype::kScanResults, u"", nodeimage::kScanResults},
    {nodetype::kOrphans, u"", nodeimage::kFoundFiles},
};

// The worker's argument: the node is looked up again by its serial.
struct sPopulateJob {
    // A serial and not a pointer, because the node may be deleted before the worker gets the lock.
    uint64_t serial;
    std::unique_ptr<livenodes::WorkerMark> mark; // counted from the start
};
} // namespace

const sNodeCommand CNode::kCommonCommands[16] = {
    {ID_SCAN, 0}, {ID_LOW_LEVEL_SCAN, 0}, {ID_SCAN_DELETED_PARTITIONS, 0}, {ID_RECOVER, 0}, {ID_RECOVER_MARKED, 0},
    {ID_SEARCH, 0}, {ID_PROPERTIES, 0}, {ID_CREATE_VIRTUAL_COPY, 0}, {ID_MODIFY_BOOT_RECORDS, 0},
    {ID_ADD_VIRTUAL_PARTITION, 0}, {ID_RESTORE_PARTITION, 0}, {ID_EXCLUDE, 0}, {ID_SCAN_FILTER, 0},
    {ID_RESUME_SCAN, 0}, {ID_ACTIVE_TABLE_1, 0}, {ID_ACTIVE_TABLE_2, 0},
};

std::u16string NodeTypeName(int32_t type)
{
    for (const sTypeRow& r : kTypes)
        if (r.type == type)
            return r.name;
    return std::u16string();
}

int32_t NodeTypeImage(int32_t type)
{
    for (const sTypeRow& r : kTypes)
        if (r.type == type)
            return r.image;
    return nodeimage::kUnknown;
}

// Registering makes the node findable by serial, which PopulateThreadProc depends on.
CNode::CNode(CNode* parent) : m_parent(parent) { m_serial = livenodes::Register(this); }

CNode::~CNode()
{
    // Done first, so that a later lookup by serial no longer finds a node that is being torn down.
    livenodes::Unregister(m_serial);
    ClearTextCache();
    // The children list never deletes: owners empty it in their destructors.
}

bool CNode::IsAborted()
{
    CVisualingThread* v = NodeVisualiser();
    return v ? v->IsAborted() : false;
}
void CNode::SetAborted(bool on)
{
    if (CVisualingThread* v = NodeVisualiser())
        v->SetAborted(on);
}
void CNode::BeginProgress(int32_t minimum, int32_t maximum, bool main)
{
    if (CVisualingThread* v = NodeVisualiser())
        v->BeginProgress(minimum, maximum, main);
}
void CNode::SetProgress(int32_t position, bool main)
{
    if (CVisualingThread* v = NodeVisualiser())
        v->SetProgress(position, main);
}
void CNode::StepProgress()
{
    if (CVisualingThread* v = NodeVisualiser())
        v->StepProgress();
}
void CNode::Finish(const std::u16string& text, const std::u16string& key)
{
    if (CVisualingThread* v = NodeVisualiser())
        v->Finish(text, key);
}
void CNode::SetStatus(const std::u16string& title, const std::u16string& text)
{
    if (CVisualingThread* v = NodeVisualiser())
        v->SetStatus(title, text);
}
void CNode::Message(int32_t level, const std::u16string& text)
{
    if (CVisualingThread* v = NodeVisualiser())
        v->Message(level, text);
}

std::u16string CNode::GetTypeName() { return NodeTypeName(m_type); }
std::u16string CNode::GetName() { return GetColumnText(nodecolumn::kPlainName); }
std::u16string CNode::GetDisplayName() { return GetColumnText(nodecolumn::kName); }
// The base has no columns of its own, so GetName, GetDisplayName and GetStatusText, which all end
// up here, stay empty until a class overrides this.
std::u16string CNode::GetColumnText(int32_t) { return std::u16string(); }
std::u16string CNode::GetStatusText() { return GetDisplayName(); }
std::u16string CNode::GetDescription() { return std::u16string(); }
std::u16string CNode::GetEmptyViewText() { return std::u16string(); }
std::unique_ptr<CPropertyItem> CNode::BuildProperties() { return nullptr; }
void CNode::Populate(bool) {}
SearchContext* CNode::GetSearchContext() { throw generic_exception(u"Illegible searching source.", kExCancelled); }
int32_t CNode::GetIcon() { return NodeTypeImage(m_type); }
void CNode::BuildContextMenu(INodeMenu&) {}

std::u16string CNode::GetDetails()
{
    std::u16string text;
    // Follows the order given to SetColumns. A column with header "Size" and text "4 KB" adds
    // "Size: 4 KB; ", and the last column keeps its trailing separator as well.
    for (int32_t i = 0; i < m_columnCount; ++i)
        text += std::u16string(m_columns[i].header) + u": " + GetColumnText(m_columns[i].id) + u"; ";
    return text;
}

void CNode::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10664, u"General", this); }

void CNode::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    // Only the page added by AddPropertyPages is known here; for another dialog the list stays
    // untouched.
    if (dialogId != 10664)
        return;
    controls.emplace_back(1066, GetColumnText(nodecolumn::kName));
    controls.emplace_back(1067, GetTypeName());
    controls.emplace_back(1161, GetColumnText(nodecolumn::kName));
}

bool CNode::CachedText(int32_t id, std::u16string& text)
{
    // The text is copied out while the lock is held, so another thread may clear the cache right
    // after.
    std::lock_guard<std::mutex> hold(m_cacheLock);
    auto it = m_cache.find(id);
    if (it == m_cache.end())
        return false;
    text = it->second;
    return true;
}

void CNode::CacheText(int32_t id, const std::u16string& text)
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    m_cache[id] = text;
}

void CNode::ClearTextCache()
{
    std::lock_guard<std::mutex> hold(m_cacheLock);
    m_cache.clear();
}

void CNode::ResetCache() { ClearTextCache(); }
void CNode::Depopulate() { ClearTextCache(); }

int32_t CNode::Compare(CNode* other, int32_t column)
{
    // Any node ranks above a missing one.
    if (!other)
        return 1;
    // Folders rank above all other nodes whatever the column is. The texts are compared only when
    // both nodes are folders or neither is.
    const bool folder = m_type == nodetype::kFolder;
    const bool otherFolder = other->GetType() == nodetype::kFolder;
    if (folder && !otherFolder)
        return 1;
    if (!folder && otherFolder)
        return -1;
    return nodetext::CompareNoCase(GetColumnText(column), other->GetColumnText(column));
}

void CNode::AddChild(CNode* child, bool insertItem, bool sorted)
{
    m_children.Add(child);
    if (insertItem)
        InsertChildItem(child, sorted);
}

void CNode::RemoveChild(CNode* child, bool removeItem, bool deleteNode)
{
    // The tree item goes while the child is certainly still alive, as the next call may delete it.
    // A parent without an item of its own skips this step.
    if (removeItem && m_treeItem && child)
        child->RemoveTreeItem();
    m_children.Remove(child, deleteNode);
}

void CNode::InsertChildItems()
{
    // Depth first with a stack of its own: a folder tree can be deeper than
    // the thread's stack would carry.
    struct sLevel {
        CNode* node;
        int32_t next;
    };
    std::vector<sLevel> stack{{this, 0}};
    while (!stack.empty()) {
        // This reference is good only until the push_back below, which may move the vector's
        // storage. The parent and the child are therefore copied out, and the index is advanced,
        // before the push.
        sLevel& top = stack.back();
        CNodes& children = top.node->GetChildren();
        if (top.next >= children.GetCount()) {
            stack.pop_back();
            continue;
        }
        CNode* parent = top.node;
        CNode* c = children.GetAt(top.next++);
        // Unsorted, so the items keep the order of the children list.
        parent->InsertChildItem(c, false);
        // A node with its own way of listing items (the drive list) keeps it.
        if (c->InsertsItemsItself())
            c->InsertChildItems();
        else
            stack.push_back({c, 0});
    }
}

void CNode::RefreshTreeItem()
{
    if (!m_treeItem || !m_tree)
        return;
    {
        // The lock ends with this block because GetDisplayName below may use the cache and take
        // the same lock, and a std::mutex cannot be locked twice by one thread. Only the name is
        // dropped; other cached columns stay.
        std::lock_guard<std::mutex> hold(m_cacheLock);
        m_cache.erase(nodecolumn::kName);
    }
    m_tree->SetItem(m_treeItem, GetDisplayName(), GetIcon(), GetSelectedIcon());
}

void CNode::SetTreeItem(INodeTree* tree, TreeItem item)
{
    m_treeItem = item;
    // Tree and item are set and cleared together, so a node without an item never keeps a tree
    // pointer.
    m_tree = item ? tree : nullptr;
    if (item) {
        m_itemData.style = nullptr;
        m_itemData.node = this;
        // The control is handed the address of a member, so the item must be removed before the
        // node is destroyed.
        if (tree)
            tree->SetItemData(item, &m_itemData);
    } else {
        m_itemData = sTreeItemData();
    }
}

int64_t CNode::ApplyFilter(CFileFilter& filter) { return GetChildren().ApplyFilter(filter); }

void CNode::ResetCommandStates(CUpdateUIBase& ui)
{
    // Everything common is switched off first, so a command stays enabled only if the selected
    // node asks for it afterwards.
    for (const sNodeCommand& c : kCommonCommands)
        ui.UIEnable(static_cast<uint32_t>(c.command), false);
    ui.UIEnable(ID_SAVE_SCAN_RESULT, false);
    ui.UIEnable(ID_PARTITION_TABLE, true);
    ui.UISetCheck(ID_ACTIVE_TABLE_1, 0);
    ui.UISetCheck(ID_ACTIVE_TABLE_2, 0);
}

void CNode::ApplyOwnCommands(CUpdateUIBase& ui)
{
    for (int32_t i = 0; i < m_commandCount; ++i)
        ui.UIEnable(static_cast<uint32_t>(m_commands[i].command), m_commands[i].enabled != 0);
}

void CNode::UpdateUI(CUpdateUIBase& ui)
{
    // The order matters: the reset after the node's own commands would switch them off again. The
    // tool bar is updated last, once the states are final.
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    ui.UIUpdateToolBar(true);
}

void DisableNodeCommands(CUpdateUIBase& ui)
{
    CNode::ResetCommandStates(ui);
    ui.UIUpdateToolBar(true);
}

void CNode::PopulateAsync(bool force)
{
    if (m_populated && !force)
        return;
    // Cleared before the worker starts. If the start fails below, the node stays unpopulated and a
    // later call tries again without force.
    m_populated = false;
    std::unique_ptr<sPopulateJob> job(new (std::nothrow) sPopulateJob{m_serial, nullptr});
    if (!job)
        return;
    // The mark is made in the calling thread, so the worker is counted before it first runs. If
    // the allocation fails, the worker still starts, without a mark.
    auto* mark = new (std::nothrow) livenodes::WorkerMark;
    job->mark.reset(mark);
    // The job stays owned here until the start has succeeded, so a failed start frees the job and
    // its mark.
    platform::ThreadHandle thread = StartWorker(&CNode::PopulateThreadProc, job.get());
    if (!thread)
        return;
    // The worker may already have finished and freed the job by now; release only lets go of the
    // pointer and does not touch the object.
    job.release(); // the worker owns it now
    platform::CloseThread(thread);
}

uint32_t CNode::PopulateThreadProc(void* arg)
{
    std::unique_ptr<sPopulateJob> job(static_cast<sPopulateJob*>(arg));
    if (!job)
        return 2; // "Invalid data source to populate": nobody to report on
    // The lock is left before the worker counts as ended.
    std::unique_ptr<livenodes::WorkerMark> mark = std::move(job->mark);
    CKernelHold kernel;
    // A refresh or a command may have deleted the node while this worker
    // waited for the lock: then there is nothing to populate.
    CNode* node = livenodes::Find(job->serial);
    // Find comes after the kernel lock is taken, and the lock is held until the function ends,
    // through Populate and the error reports.
    if (!node)
        return 0;
    try {
        node->Populate(false);
        // Expanding comes after Populate, when the children exist. A node that is not shown in a
        // tree skips it.
        if (node->m_treeItem && node->m_tree)
            node->m_tree->Expand(node->m_treeItem, true);
    } catch (const generic_exception& e) {
        // Exceptions stop here, since none may leave a thread procedure. The exit code is 2 for a
        // known exception and 1 for an unknown one.
        node->ReportException(e);
        return 2;
    } catch (...) {
        node->ReportException(generic_exception(u"Unknown Node population error", kExTrace));
        return 1;
    }
    return 0;
}

TreeItem CNode::InsertChildItem(CNode* child, bool sorted)
{
    if (!child)
        return nullptr;
    // A second insertion returns the existing item, so repeated calls make no duplicates.
    if (child->m_treeItem)
        return child->m_treeItem;
    // The parent's own call does the same for its parent, so the chain climbs until an ancestor
    // has an item, and the items are then made from the top down. If no ancestor has one, the
    // check below returns null.
    if (!GetTreeItem() && m_parent) {
        // A deep node can be inserted before its ancestors have items.
        m_parent->InsertChildItem(this, true);
    }
    // Asked through the virtual getters, because a node may answer with another node's item.
    TreeItem parentItem = GetTreeItem();
    INodeTree* tree = GetTree();
    if (!parentItem || !tree)
        return nullptr;
    TreeItem item = tree->InsertItem(parentItem, child->GetDisplayName(), child->GetIcon(),
                                     child->GetSelectedIcon(), child->HasChildren(), sorted);
    child->SetTreeItem(tree, item);
    return item;
}

void CNode::RemoveTreeItem()
{
    if (!m_treeItem)
        return;
    // When the window is already gone, only the node's own record of the item is cleared.
    if (m_tree && m_tree->IsWindow()) {
        // The selection is moved before the deletion: to the previous sibling, or to the parent
        // when this is the first item.
        if (m_tree->GetSelectedItem() == m_treeItem) {
            TreeItem next = m_tree->GetPrevSiblingItem(m_treeItem);
            if (!next)
                next = m_tree->GetParentItem(m_treeItem);
            m_tree->SelectItem(next);
        }
        m_tree->DeleteItem(m_treeItem);
    }
    SetTreeItem(nullptr, nullptr);
}

bool CNode::SelectionAtOrBelow()
{
    if (!m_treeItem || !m_tree || !m_tree->IsWindow())
        return false;
    // Climbs from the selected item to the top; with nothing selected the loop does not run and
    // the answer is false.
    for (TreeItem i = m_tree->GetSelectedItem(); i; i = m_tree->GetParentItem(i))
        if (i == m_treeItem)
            return true;
    return false;
}

void CNode::MoveSelectionHere()
{
    if (SelectionAtOrBelow() && m_tree->GetSelectedItem() != m_treeItem)
        m_tree->SelectItem(m_treeItem);
}

void CNode::RemoveChildItems(bool lockUpdates)
{
    const bool inTree = m_treeItem && m_tree && m_tree->IsWindow();
    if (inTree) {
        // The selection must leave the subtree before its items are deleted. Otherwise each
        // RemoveTreeItem would pass it on to a neighbour that is about to go too.
        MoveSelectionHere();
        if (lockUpdates)
            m_tree->LockUpdates(true);
        m_tree->Expand(m_treeItem, false);
    }
    // Every node below, children before their parents (deleting an item
    // deletes its sub-items in the control), with a stack of its own.
    std::vector<CNode*> below;
    // Runs even when this node is not in a live tree, so nodes below still forget their items.
    CollectDescendants(below);
    // For children B and C, with D below B, the list is B, C, D, and walking it backwards removes
    // D, C, B.
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        (*it)->RemoveTreeItem();
    if (inTree && lockUpdates)
        m_tree->LockUpdates(false);
}

void CNode::CollectDescendants(std::vector<CNode*>& out)
{
    // The caller's list may already hold nodes; starting at this index keeps their children from
    // being added.
    const size_t first = out.size();
    CNodes& own = GetChildren();
    for (int32_t i = 0; i < own.GetCount(); ++i)
        out.push_back(own.GetAt(i));
    // Breadth first: parents always stand before their children.
    for (size_t at = first; at < out.size(); ++at) {
        // The list grows while it is walked, so the loop tests its size each time and works by
        // index, as iterators would not survive the growth.
        CNodes& children = out[at]->GetChildren();
        for (int32_t i = 0; i < children.GetCount(); ++i)
            out.push_back(children.GetAt(i));
    }
}

CNode* CNode::GetRootNode()
{
    // Starts with the node itself, so a root returns itself; a branch not attached to a root gives
    // null.
    for (CNode* n = this; n; n = n->GetParent())
        if (n->GetType() == nodetype::kRoot)
            return n;
    return nullptr;
}

void CNode::AddChildrenCheckTotals(sCheckTotals& totals)
{
    // Reads the node's own list directly and not through GetChildren, so an override of that
    // getter has no effect on the totals. The same holds for the collection below.
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
        m_children.GetAt(i)->GetCheckTotals(totals);
}

void CNode::CollectChildrenChecked(CMultiContext* target)
{
    if (!target)
        return;
    for (int32_t i = 0; i < m_children.GetCount(); ++i)
        m_children.GetAt(i)->CollectChecked(target);
}
