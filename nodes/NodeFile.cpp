/*
 * Gives the tree and list node of a single file its texts, icon, property rows, menu, sort order
 * and check state. The constructor copies the kernel file's data into m_info, and most answers
 * come from that record; paths and streams are asked of the kernel file when needed. Column texts
 * other than names and location are cached on first use. The check mark is not kept here but in
 * the set of the folder above, so reading and changing it both go through GetMarkFolder. Opening a
 * file loads no children and only sends a command notification.
 */
#include "nodes/NodeFile.h"

#include "nodes/EntryText.h"

#include "app/CommandIds.h"
#include "app/ShownVolumeNames.h"
#include "app/Profile.h"
#include "app/TextFormats.h"
#include "kernel/api/File.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeOrphans.h"

#include <typeinfo>

using nodetext::Num;
using nodetext::Of;

namespace {
const sNodeCommand kFileCommands[] = {
    {ID_RECOVER, 1}, {ID_FILE_PREVIEW, 1}, {ID_OPEN_IMAGE, 1}, {ID_PROPERTIES, 1}, {ID_HEX_EDITOR, 1}};
constexpr uint32_t kWmCommand = 0x0111;

bool EndsWithNoCase(const std::u16string& text, const std::u16string& end)
{
    // The length test comes first because the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= end.size() &&
           nodetext::CompareNoCase(text.substr(text.size() - end.size()), end) == 0;
}

// The attribute check boxes of the "General" pages.
struct sBox {
    int32_t control;
    uint32_t bit;
};
// The bits are the ones AddAttributeRows names, apart from 0x2, which has no row there.
const sBox kBoxes[] = {{810, 0x1}, {812, 0x2}, {813, 0x20}, {814, 0x4}, {815, 0x800}, {816, 0x4000}};
} // namespace

// Takes ownership of file, which the destructor deletes. A null file is allowed: the icon stays at
// its default and the methods that need the kernel return empty texts.
CNodeFile::CNodeFile(File* file, CNode* parent, std::shared_ptr<const std::u16string> parentPath)
    : CNode(parent), m_file(file)
{
    m_type = nodetype::kFile;
    // The count must match the number of rows in kFileCommands.
    SetCommands(kFileCommands, 5);
    m_info.SetFromFile(file, parentPath);
    if (m_file) {
        // The order sets the priority: a deleted "a.dim" gets a deleted or destroyed icon, not the
        // disk image one. All of these tests read m_info, so it has to be filled before.
        if (m_info.deleted)
            m_image = m_info.Recoverable() ? nodeimage::kDeletedFile : nodeimage::kDestroyedFile;
        else if (m_info.attributes & 0x200000)
            m_image = nodeimage::kSystemFile;
        else if (IsDiskImage())
            m_image = nodeimage::kDiskImageFile;
    }
}

CNodeFile::~CNodeFile() { delete m_file; }

bool CNodeFile::IsDiskImage() const { return EndsWithNoCase(m_info.name, u".dim"); }

bool CNodeFile::IsPreviewImage() const
{
    // Only the part after the last dot counts, in any case: "a.tar.PNG" matches, while "png"
    // without a dot and "photo." do not.
    const size_t dot = m_info.name.rfind(u'.');
    if (dot == std::u16string::npos)
        return false;
    const std::u16string ext = m_info.name.substr(dot + 1);
    for (const char16_t* e : {u"bmp", u"wbmp", u"dib", u"gif", u"jpg", u"jpeg", u"pcx", u"ico", u"tif", u"tiff",
                              u"png", u"wmf"})
        if (nodetext::CompareNoCase(ext, e) == 0)
            return true;
    return false;
}

std::u16string CNodeFile::GetPath()
{
    if (!m_file)
        return std::u16string();
    // Does not insist on the kernel lock: if it is not obtained the path is empty, so an empty
    // result does not prove that the file has none.
    CKernelTry hold;
    return hold.Held() ? Of(m_file->GetPath()) : std::u16string();
}

std::u16string CNodeFile::GetTypeName() { return m_file ? EntryTypeName(m_info, kFileWords) : std::u16string(); }

std::u16string CNodeFile::StatusText() const { return EntryStatus(m_info, kFileWords); }

std::u16string CNodeFile::GetColumnText(int32_t id)
{
    switch (id) {
    case nodecolumn::kName: case nodecolumn::kPlainName: return m_info.name;
    case nodecolumn::kLocation: return shownvolume::InPath(m_info.ParentPath());
    default: break;
    }
    std::u16string text;
    if (CachedText(id, text))
        return text;
    // Compute reads these three from m_file instead of m_info, so they go through
    // CachedOrComputed; the others are computed and cached right here.
    if (id == nodecolumn::kShortPath || id == nodecolumn::kFullPath || id == nodecolumn::kFileStreams) {
        // These ask the kernel.
        if (!m_file)
            return std::u16string();
        return CachedOrComputed(id, [&] { return Compute(id); });
    }
    text = Compute(id);
    CacheText(id, text);
    return text;
}

std::u16string CNodeFile::Compute(int32_t id)
{
    std::u16string text;
    // The switch below sees only the columns that EntryColumn does not handle.
    if (EntryColumn(m_info, id, text))
        return text;
    switch (id) {
    case nodecolumn::kModified: return EntryDateText(m_info.modified);
    case nodecolumn::kType: return u"File";
    case nodecolumn::kShortPath: {
        const std::u16string path = m_file ? Of(m_file->GetPath()) : std::u16string();
        const size_t slash = path.find(u'\\');
        // A path without a backslash is shown as it is.
        if (slash == std::u16string::npos)
            return path;
        // For "E:\a.txt" the name starts right after the first backslash and the path stays whole.
        // For "E:\docs\a.txt" the backslash is at 2 and the name at 8, so the result is
        // "E:\...\a.txt", before InPath is applied.
        const size_t at = path.find(m_info.name);
        if (at == slash + 1)
            return shownvolume::InPath(path);
        return shownvolume::InPath(path.substr(0, slash + 1) + u"...\\" + m_info.name);
    }
    case nodecolumn::kFullPath: return m_file ? shownvolume::InPath(Of(m_file->GetPath())) : std::u16string();
    case nodecolumn::kStatus: return StatusText();
    case nodecolumn::kFileStreams: return m_file ? Num(m_file->GetStreamCount()) : std::u16string();
    default: return std::u16string();
    }
}

std::u16string CNodeFile::GetStatusText()
{
    return GetColumnText(nodecolumn::kType) + u": '" + GetColumnText(nodecolumn::kPlainName) + u"'" +
           u"  Date Modified: " + GetColumnText(nodecolumn::kModified) + u"  Size: " +
           GetColumnText(nodecolumn::kTotalSize) + u"  " + GetColumnText(nodecolumn::kStatus);
}

// Adds a row for each listed bit, set or not. Attributes of 0x25 give "Yes" for Read Only, System
// and Archive and "No" for the rest.
void AddAttributeRows(CPropertyItem* group, uint32_t attributes)
{
    static const struct {
        const char16_t* name;
        uint32_t bit;
    } kRows[] = {{u"Read Only", 0x1},   {u"System", 0x4},       {u"Archive", 0x20},  {u"Compressed", 0x800},
                 {u"Encrypted", 0x4000}, {u"Temporary", 0x100}, {u"Sparse", 0x200},  {u"Reparse", 0x400},
                 {u"MFT", 0x200000},     {u"Resident", 0x400000}, {u"Deleted", 0x800000}};
    for (const auto& r : kRows)
        group->Add(r.name, (attributes & r.bit) ? u"Yes" : u"No");
}

std::unique_ptr<CPropertyItem> CNodeFile::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Node Properties", u"", u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* volume = root->Add(u"Volume Information", u"", u"", 4);
    CPropertyItem* attributes = root->Add(u"Attributes", u"", u"", 4);
    CPropertyItem* streams = root->Add(u"File Streams", u"", u"", 4);
    // Runs after the groups have been added, so that they are there when the stored state is read.
    root->LoadState(&GetSettings(), u"file");
    AddEntryGeneralRows(general, this, m_info.deleted, true);
    AddAttributeRows(attributes, m_info.attributes);
    volume->Add(u"ID", GetColumnText(nodecolumn::kId));
    volume->Add(u"Parent ID", GetColumnText(nodecolumn::kParentId));
    // Held until the function returns, so the stream count and the details of each stream are read
    // under one hold. Without the lock the streams group stays empty while the other rows are
    // still shown.
    CKernelTry hold;
    if (m_file && hold.Held()) {
        const uint32_t n = m_file->GetStreamCount();
        for (uint32_t i = 0; i < n; ++i) {
            const std::u16string size = FormatByteCountText(static_cast<int64_t>(m_file->GetStreamSize(i)));
            const std::u16string allocated =
                FormatByteCountText(static_cast<int64_t>(m_file->GetStreamAllocatedSize(static_cast<int32_t>(i))));
            streams->Add(Of(m_file->GetStreamName(i)), u"Size: " + size + u" (Allocated: " + allocated + u")");
        }
    }
    return root;
}

// GetPageTexts answers only to this same page number; change both together or the page gets no
// texts.
void CNodeFile::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10637, u"General", this); }

// Pairs dialog control numbers with their texts. A check box gets "1" or "0" as its text:
// attributes of 0x21 set 810 and 813 and clear the other four.
void AddEntryPageTexts(CNode* node, uint32_t attributes, bool boxes,
                       std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    controls.emplace_back(1067, node->GetTypeName());
    controls.emplace_back(1066, node->GetColumnText(nodecolumn::kName));
    controls.emplace_back(1068, node->GetColumnText(nodecolumn::kStatus));
    controls.emplace_back(1069, node->GetColumnText(nodecolumn::kLocation));
    controls.emplace_back(1216, node->GetColumnText(nodecolumn::kTotalSizeExact));
    controls.emplace_back(1071, node->GetColumnText(nodecolumn::kSizeOnDiskExact));
    controls.emplace_back(1074, node->GetColumnText(nodecolumn::kAccessed));
    controls.emplace_back(1072, node->GetColumnText(nodecolumn::kCreated));
    controls.emplace_back(1073, node->GetColumnText(nodecolumn::kModified));
    if (boxes)
        for (const sBox& b : kBoxes)
            controls.emplace_back(b.control, (attributes & b.bit) ? u"1" : u"0");
}

void CNodeFile::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    // A node whose type has been changed from kFile gets the same texts but no check box values.
    if (dialogId == 10637)
        AddEntryPageTexts(this, m_info.attributes, m_type == nodetype::kFile, controls);
}

void CNodeFile::Populate(bool force)
{
    if (force)
        m_populated = false;
    const uintptr_t command = IsDiskImage() ? ID_OPEN_IMAGE : ID_FILE_PREVIEW;
    // The pointer argument carries the command number itself, not an address, so a receiver must
    // convert it back and not follow it.
    nodenotify::Send(kWmCommand, 128, reinterpret_cast<void*>(command), this);
}

void CNodeFile::UpdateUI(CUpdateUIBase& ui)
{
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    // Applied after the general command states because it overrides them for this one command. The
    // editor needs a drive, a nonzero size and data that is not resident: NTFS keeps resident data
    // inside the MFT record, without clusters of its own.
    const bool hex = !m_info.noDrive && !(m_info.attributes & 0x400000) && m_info.size != 0;
    ui.UIEnable(ID_HEX_EDITOR, hex);
    ui.UIUpdateToolBar(true);
}

void CNodeFile::BuildContextMenu(INodeMenu& menu)
{
    // Inserted at the top: the last item first.
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_HEX_EDITOR, u"Open in Hex Editor");
    menu.InsertItemFirst(ID_FILE_PREVIEW, u"File Preview");
    menu.InsertSeparatorFirst();
    if (IsDiskImage())
        menu.InsertItemFirst(ID_OPEN_IMAGE, u"Open Disk Image");
    menu.InsertItemFirst(ID_RECOVER, u"Recover");
    // The same choice as in Populate; keep the two in step so that the default item does what
    // opening the node does.
    menu.SetDefaultItem(IsDiskImage() ? ID_OPEN_IMAGE : ID_FILE_PREVIEW);
}

int32_t CNodeFile::Compare(CNode* other, int32_t column)
{
    // A positive result places the file after folders, whatever the column, and also after a
    // missing node.
    if (!other || other->GetType() == nodetype::kFolder)
        return 1;
    auto* o = dynamic_cast<CNodeFile*>(other);
    if (!o)
        return nodetext::CompareNoCase(GetColumnText(column), other->GetColumnText(column));
    int32_t order = 0;
    // When CompareEntries returns true its order stands, even if it is 0; otherwise the shown
    // texts are compared without regard to case.
    if (CompareEntries(m_info, o->m_info, column, order))
        return order;
    return nodetext::CompareNoCase(GetColumnText(column), o->GetColumnText(column));
}

bool CNodeFile::MatchesFilter(const CFileFilter& filter)
{
    // A node without a kernel file matches no filter.
    return m_file && filter.Matches(m_info.name, m_info.deleted);
}

CNodeFolder* CNodeFile::GetMarkFolder() const
{
    CNode* parent = GetParent();
    if (!parent)
        return nullptr;
    // Compares the exact class, so any other class derived from CNodeFolder is turned down where a
    // dynamic_cast would accept it. The null test above is needed because typeid on a null
    // pointer's target throws.
    const std::type_info& kind = typeid(*parent);
    if (kind == typeid(CNodeFolder) || kind == typeid(CNodeOrphans))
        return static_cast<CNodeFolder*>(parent);
    return nullptr;
}

int32_t CNodeFile::GetCheckState()
{
    CNodeFolder* folder = GetMarkFolder();
    // Looked up in the folder's set on each call; a file without a mark folder always reads as
    // unchecked.
    return folder && folder->GetCheckedNodes().Contains(this) ? 1 : 0;
}

void CNodeFile::SetCheckState(int32_t state, bool notify)
{
    // With no state of its own the node has nothing to store, so a call without notification
    // changes nothing. Otherwise the folder records the mark, and without a mark folder it is
    // dropped.
    if (!notify)
        return;
    if (CNodeFolder* folder = GetMarkFolder())
        folder->OnChildCheckChanged(this, state);
}
