/*
 * Gives one folder node its column texts, property pages, menu, sort order, place in the tree and
 * path lookups. The constructor copies the folder's attributes into m_info, which serves many of
 * the texts, while paths, the root title, the subfolder count and searches come from the kernel
 * Folder. A root folder without a parent node borrows the tree item and tree of the node set
 * through SetDriveNode. Column texts are cached, so a change that shows in the name, such as a new
 * filter, has to be followed by RefreshTreeItem, which clears the cache before it reads the name
 * again.
 */
#include "nodes/NodeFolder.h"

#include "nodes/DriveNames.h"
#include "nodes/EntryText.h"

#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "app/ShownVolumeNames.h"
#include "app/TextFormats.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Folder.h"
#include "kernel/api/RecoveryRules.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/SearchContext.h"

#include <typeinfo>

using nodetext::Num;
using nodetext::Of;

namespace {
// The row count is handed to SetColumns separately, as kFolderColumnCount in the header: a row
// added or removed here needs that constant changed with it.
const sNodeColumn kFolderColumns[] = {
    {nodecolumn::kName, u"Name", 250, 0, 1},
    {nodecolumn::kStatus, u"Status", 70, 0, 0},
    {nodecolumn::kTotalSize, u"Size", 80, 1, 1},
    {nodecolumn::kCreated, u"Created", 120, 0, 1},
    {nodecolumn::kModified, u"Modified", 120, 0, 0},
    {nodecolumn::kAccessed, u"Accessed (Deleted)", 120, 0, 1},
    {nodecolumn::kAttributes, u"Attributes", 70, 1, 1},
    {nodecolumn::kId, u"ID", 30, 1, 0},
    {nodecolumn::kParentId, u"Parent ID", 70, 1, 0},
    {nodecolumn::kFileStreams, u"File Streams", 80, 1, 0},
};
const sNodeCommand kFolderCommands[] = {{ID_RECOVER, 1}, {ID_PROPERTIES, 1}, {ID_SEARCH, 1}};

} // namespace

const sNodeColumn* FolderColumns() { return kFolderColumns; }

// Takes ownership of the kernel folder, which may be null: the node then keeps its default image
// and answers with empty paths and no children.
CNodeFolder::CNodeFolder(Folder* folder, CNode* parent) : CNode(parent), m_folder(folder)
{
    m_type = nodetype::kFolder;
    SetColumns(kFolderColumns, kFolderColumnCount);
    SetCommands(kFolderCommands, 3);
    auto* above = dynamic_cast<CNodeFolder*>(parent);
    // Depth counts from the topmost folder node: a folder whose parent is not a folder node gets
    // 0, its subfolders 1, and so on. WithinDepth compares this number with the limit.
    m_depth = above ? above->m_depth + 1 : 0;
    m_info.SetFromFolder(folder, above ? above->GetOwnPath() : nullptr);
    if (m_folder) {
        m_isRoot = m_folder->IsRoot();
        if (m_isRoot) {
            // The paths below are shown with the drive's name
            // (app/ShownVolumeNames.h): known before any is shown.
            std::unique_ptr<Drive> drive(m_folder->GetDrive());
            // Called for its effect on the shown names only; the returned text is dropped on
            // purpose.
            if (drive)
                drivename::DisplayName(*drive);
        }
        // The order of the tests decides: the attribute bit wins over the deleted state, so a
        // folder with both gets the found-folder image. Each value chosen needs its selected form
        // right after it, as GetSelectedIcon returns m_image + 1.
        if (m_info.attributes & 0x100000)
            m_image = nodeimage::kFoundFolder;
        else if (m_info.deleted)
            m_image = m_info.Recoverable() ? nodeimage::kDeletedFolder : nodeimage::kDestroyedFolder;
        else
            m_image = nodeimage::kFolder;
    }
}

CNodeFolder::~CNodeFolder()
{
    // The children go first, while this node and its kernel folder still exist; the base
    // destructor would run too late for that.
    DeleteSubtree();
    delete m_folder;
}

// Built on the first call and then kept, so all children share one string instead of each holding
// a copy. "E:\docs" becomes "E:\docs\", "E:\" stays as it is, and a node without a kernel folder
// yields "\".
const std::shared_ptr<const std::u16string>& CNodeFolder::GetOwnPath()
{
    if (!m_ownPath) {
        std::u16string path = m_folder ? Of(m_folder->GetPath()) : std::u16string();
        if (path.empty() || path.back() != u'\\')
            path += u'\\';
        m_ownPath = std::make_shared<const std::u16string>(std::move(path));
    }
    return m_ownPath;
}

CNode* CNodeFolder::GetDriveNode()
{
    // The nearest folder upwards that knows its drive.
    for (CNode* n = this; n;) {
        auto* folder = dynamic_cast<CNodeFolder*>(n);
        if (!folder)
            return nullptr;
        if (folder->m_driveNode)
            return folder->m_driveNode;
        CNode* parent = folder->GetParent();
        // The climb goes on only through parents that are exactly CNodeFolder; a derived folder or
        // another kind of node above ends it with null.
        n = parent && typeid(*parent) == typeid(CNodeFolder) ? parent : nullptr;
    }
    return nullptr;
}

CNode* DriveOfRootFolder(CNode* node)
{
    auto* folder = dynamic_cast<CNodeFolder*>(node);
    return folder && folder->IsRoot() && !folder->GetParent() ? folder->GetDriveNode() : nullptr;
}

std::u16string CNodeFolder::GetParentPath() { return m_info.ParentPath(); }

std::u16string CNodeFolder::GetRootTitle()
{
    if (!m_folder)
        return std::u16string();
    // Only tries for the kernel lock: a title asked for while the lock can't be had comes back
    // empty instead of making the caller wait.
    CKernelTry hold;
    if (!hold.Held())
        return std::u16string();
    std::unique_ptr<Drive> drive(m_folder->GetDrive());
    if (!drive)
        return std::u16string();
    // The drive's name as the tree shows it ("DATA (F:)"), without the
    // mark of a drive that has no letter.
    std::u16string title;
    for (char16_t c : drivename::DisplayName(*drive))
        if (c != u'#')
            title.push_back(c);
    return title;
}

CNode* CNodeFolder::GetParentFolder()
{
    CNode* parent = GetParent();
    if (parent && typeid(*parent) == typeid(CNodeFolder))
        return parent;
    // A root folder reports to its drive node, which stands for it among
    // its own siblings (a found partition's node under its disk scan).
    if (m_isRoot && !parent)
        return m_driveNode;
    return nullptr;
}

std::u16string CNodeFolder::GetTypeName()
{
    return m_folder ? EntryTypeName(m_info, kFolderWords) : std::u16string();
}

std::u16string CNodeFolder::StatusText() const { return EntryStatus(m_info, kFolderWords); }

// Plain name and location are built afresh from m_info on each call. The name and the two path
// columns may need the kernel folder, so they go through CachedOrComputed; the other texts are
// computed and cached here.
std::u16string CNodeFolder::GetColumnText(int32_t id)
{
    if (id == nodecolumn::kPlainName)
        return m_info.name;
    if (id == nodecolumn::kLocation)
        return shownvolume::InPath(m_info.ParentPath());
    std::u16string text;
    if (CachedText(id, text))
        return text;
    if (id == nodecolumn::kName || id == nodecolumn::kShortPath || id == nodecolumn::kFullPath)
        return CachedOrComputed(id, [&] { return Compute(id); });
    text = Compute(id);
    CacheText(id, text);
    return text;
}

std::u16string CNodeFolder::Compute(int32_t id)
{
    std::u16string text;
    // Columns that EntryColumn answers never reach the switch below.
    if (EntryColumn(m_info, id, text))
        return text;
    switch (id) {
    case nodecolumn::kName: {
        const std::u16string base = m_isRoot ? GetRootTitle() : m_info.name;
        const CFileFilter& filter = GetFilter();
        if (!filter.IsActive())
            return base;
        // With the mask "*.txt", deletedOnly set and 12 files found, the folder "docs" reads "docs
        // ['*.txt'; deleted; 12]".
        std::u16string text = base + u" [";
        if (!filter.mask.empty())
            text += u"'" + filter.mask + u"'; ";
        if (filter.deletedOnly)
            text += u"deleted; ";
        // A run that was cut short has no count to show.
        if (filter.foundCount >= 0)
            text += Num(filter.foundCount);
        return text + u"]";
    }
    case nodecolumn::kSecondName: return shownvolume::InPath(m_info.ParentPath());
    case nodecolumn::kModified: return EntryDateText(m_info.modified);
    case nodecolumn::kType: return u"Folder";
    case nodecolumn::kShortPath: return shownvolume::InPath(ShortKernelPath());
    case nodecolumn::kFullPath: return m_folder ? shownvolume::InPath(Of(m_folder->GetPath())) : std::u16string();
    case nodecolumn::kStatus: return StatusText();
    default: return std::u16string();
    }
}

// The item count is m_subtreeCount, which ApplyFilter replaces with the number of files it kept in
// the whole subtree.
std::u16string CNodeFolder::GetStatusText()
{
    return GetColumnText(nodecolumn::kType) + u": '" + GetColumnText(nodecolumn::kPlainName) +
           u"'  Date Modified: " + GetColumnText(nodecolumn::kModified) + u"  Contains: " +
           nodetext::UNum(m_subtreeCount) + u" item(s)  " + GetColumnText(nodecolumn::kStatus);
}

std::unique_ptr<CPropertyItem> CNodeFolder::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Node Properties", u"", u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* volume = root->Add(u"Volume Information", u"", u"", 4);
    CPropertyItem* attributes = root->Add(u"Attributes", u"", u"", 4);
    root->LoadState(&GetSettings(), u"fld");
    AddEntryGeneralRows(general, this, m_info.deleted, false);
    AddAttributeRows(attributes, m_info.attributes);
    volume->Add(u"ID", GetColumnText(nodecolumn::kId));
    volume->Add(u"Parent ID", GetColumnText(nodecolumn::kParentId));
    return root;
}

void CNodeFolder::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10644, u"General", this); }

void CNodeFolder::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    if (dialogId == 10644)
        AddEntryPageTexts(this, m_info.attributes, m_type == nodetype::kFolder, controls);
}

void CNodeFolder::UpdateUI(CUpdateUIBase& ui)
{
    CNode* drive = m_isRoot ? GetDriveNode() : nullptr;
    // A root folder leaves the update to its drive node. The test against this keeps the call from
    // coming back to itself without end.
    if (drive && drive != this)
        return drive->UpdateUI(ui);
    CNode::UpdateUI(ui);
}

void CNodeFolder::BuildContextMenu(INodeMenu& menu)
{
    // Each entry is put in front of the earlier ones, so the code runs from bottom to top: the
    // menu shows Recover, Search..., a separator, then Properties.
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_SEARCH, u"Search...");
    menu.InsertItemFirst(ID_RECOVER, u"Recover");
}

int32_t CNodeFolder::Compare(CNode* other, int32_t column)
{
    if (!other)
        return 1;
    // Folders sort before files whatever the column is.
    if (other->GetType() == nodetype::kFile)
        return -1;
    auto* o = dynamic_cast<CNodeFolder*>(other);
    // Beside a node of another kind (a found partition under a disk scan)
    // the column texts decide.
    if (!o)
        return nodetext::CompareNoCase(GetColumnText(column), other->GetColumnText(column));
    int32_t order = 0;
    // CompareEntries settles the columns it can order from the two attribute copies; for the
    // others the shown texts are compared.
    if (CompareEntries(m_info, o->m_info, column, order))
        return order;
    return nodetext::CompareNoCase(GetColumnText(column), o->GetColumnText(column));
}

TreeItem CNodeFolder::GetTreeItem() const
{
    if (!m_isRoot || GetParent())
        return CNode::GetTreeItem();
    return m_driveNode ? m_driveNode->GetTreeItem() : nullptr;
}

INodeTree* CNodeFolder::GetTree() const
{
    if (!m_isRoot || GetParent())
        return CNode::GetTree();
    return m_driveNode ? m_driveNode->GetTree() : nullptr;
}

void CNodeFolder::RefreshTreeItem()
{
    TreeItem item = GetTreeItem();
    INodeTree* tree = GetTree();
    if (!item || !tree)
        return;
    // Must come before GetDisplayName below, or the item would get the cached name without the
    // current filter.
    ClearTextCache();
    // True when the item is the drive node's and not this node's own. Such an item keeps the
    // drive's icons, while its text is still this folder's name with the filter.
    const bool root = item != CNode::GetTreeItem() && m_driveNode;
    const int32_t image = root ? m_driveNode->GetIcon() : GetIcon();
    const int32_t selected = root ? m_driveNode->GetSelectedIcon() : GetSelectedIcon();
    tree->SetItem(item, GetDisplayName(), image, selected);
}

// The kernel's count is kept in m_subfolders, where -1 means not yet known. The two early exits,
// for the depth limit and for a lock that is not held, store nothing, so a later call asks again.
bool CNodeFolder::HasChildren()
{
    if (!m_folder)
        return false;
    if (m_subfolders >= 0)
        return m_subfolders > 0;
    if (!WithinDepth())
        return false;
    CKernelTry hold;
    if (!hold.Held())
        return false;
    m_subfolders = static_cast<int32_t>(m_folder->GetFolderCount(true));
    return m_subfolders > 0;
}

// With a limit of 3, folders at depths 0 to 2 show their contents and one at depth 3 does not.
bool CNodeFolder::WithinDepth() const { return m_depth < recoveryrules::MaxFolderDepth(); }

bool CNodeFolder::MatchesFilter(const CFileFilter& filter) { return filter.Matches(m_info.name, m_info.deleted); }

void CNodeFolder::InvalidateOwnItem()
{
    TreeItem item = GetTreeItem();
    INodeTree* tree = GetTree();
    if (item && tree && tree->IsWindow())
        tree->InvalidateItem(item);
}

std::u16string CNodeFolder::ShortKernelPath()
{
    const std::u16string path = m_folder ? Of(m_folder->GetPath()) : std::u16string();
    const size_t slash = path.find(u'\\');
    if (m_isRoot || slash == std::u16string::npos || path.find(m_info.name) == slash + 2)
        return path;
    // "E:\docs\work\plans" becomes "E:\...\plans".
    return path.substr(0, slash + 1) + u"...\\" + m_info.name;
}

// The caller owns the returned context. Until the release at the end a unique_ptr holds it, so an
// exception on the way frees it. The kernel lock is held throughout, as the path and the search
// come from the kernel folder.
SearchContext* CNodeFolder::GetSearchContext()
{
    if (!m_folder)
        throw generic_exception(u"Unable to retrieve the search context.", kExStopped);
    CKernelHold kernel;
    auto context = std::make_unique<SearchContext>();
    // Its volume named as the search's texts name it; the kernel's path
    // stays the key.
    context->name = drivename::TextPath(GetDriveNode(), ShortKernelPath());
    context->path = Of(m_folder->GetPath());
    context->search = m_folder->CreateSearch();
    context->SetNode(GetDriveNode());
    context->SetFolderNode(this);
    return context.release();
}

// ---- path lookups --------------------------------------------------------

namespace {
// The next "\"-separated token of path from at (empty tokens skipped);
// false when none is left.
bool NextToken(const std::u16string& path, size_t& at, std::u16string& token)
{
    // Skipping here makes leading, doubled and trailing separators harmless: "\a\\b\" gives "a",
    // then "b", then false.
    while (at < path.size() && path[at] == u'\\')
        ++at;
    if (at >= path.size())
        return false;
    const size_t end = path.find(u'\\', at);
    token = path.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    at = end == std::u16string::npos ? path.size() : end;
    return true;
}
} // namespace

// Looks only at children already built and doesn't populate anything. For "a\b" it returns b when
// b is a file, but null when b is a folder, since the path then ends on a folder.
CNode* CNodeFolder::FindChildByPath(const std::u16string& path)
{
    size_t at = 0;
    std::u16string token;
    CNodeFolder* folder = this;
    while (NextToken(path, at, token)) {
        CNode* match = nullptr;
        // The first child with the name wins and there is no going back: a file listed before a
        // folder of the same name ends the search, even if more tokens follow.
        for (CNode* c : folder->m_children.Nodes())
            if (nodetext::CompareNoCase(c->GetName(), token) == 0) {
                match = c;
                break;
            }
        if (!match)
            return nullptr;
        if (typeid(*match) != typeid(CNodeFolder))
            return match;
        folder = static_cast<CNodeFolder*>(match);
        // Looks ahead on a copy of the position, so the loop still reads this token itself.
        size_t look = at;
        std::u16string next;
        if (!NextToken(path, look, next))
            return nullptr; // the tokens ran out on a folder
    }
    return nullptr;
}

// Every token has to name a folder: one miss gives null, not the folder reached so far. A path
// without tokens also gives null, not this node.
CNodeFolder* CNodeFolder::FindFolderByPath(const std::u16string& path)
{
    size_t at = 0;
    std::u16string token;
    CNodeFolder* folder = this;
    CNodeFolder* found = nullptr;
    while (NextToken(path, at, token)) {
        CNodeFolder* match = nullptr;
        // Files are passed over, so unlike in FindChildByPath a file can't hide a folder of the
        // same name.
        for (CNode* c : folder->m_children.Nodes())
            if (typeid(*c) == typeid(CNodeFolder) && nodetext::CompareNoCase(c->GetName(), token) == 0) {
                match = static_cast<CNodeFolder*>(c);
                break;
            }
        if (!match)
            return nullptr;
        folder = found = match;
    }
    return found;
}
