/*
 * Presents one kernel volume as a node of the tree: column texts, properties, menus, sorting, and
 * the folder tree read from the volume. The node owns its Drive and, once Populate has succeeded,
 * a root folder that has no tree item of its own; children, filtering, recovery and path lookups
 * are passed on to that folder, so its contents appear directly below the drive. Populate needs a
 * scanned or read volume, and Depopulate returns the node to the unscanned state. Display code
 * mostly tries the kernel lock and shows less when it is busy, while code that builds or frees the
 * folder tree waits for it. Column texts, floppy readiness and the boot sector comparison are kept
 * until ResetCache, and Depopulate drops the texts as well.
 */
#include "nodes/NodeDrive.h"

#include "nodes/CommandContext.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeFolder.h"

#include "app/ApplicationLog.h"
#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "app/ShownDeviceNames.h"
#include "app/ShownVolumeNames.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Folder.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <cstdio>
#include <ctime>

using nodetext::Num;
using nodetext::Of;
using nodetext::Size;
using nodetext::SizeExact;

namespace {
// The constructor passes the length of this table as the literal 11, so a row added or removed
// here needs that number changed too. UpdateUI also walks the table to switch these commands off
// while the drive is not ready.
const sNodeCommand kDriveCommands[] = {
    {ID_SCAN, 1}, {ID_OPEN_FOLDER, 1}, {ID_HEX_EDITOR, 1}, {ID_SEARCH_RESULTS, 1}, {ID_CREATE_IMAGE, 1},
    {ID_CREATE_VIRTUAL_COPY, 1}, {ID_ACTIVE_TABLE_1, 1}, {ID_ACTIVE_TABLE_2, 1}, {ID_LOAD_SCAN_RESULT, 1},
    {ID_MODIFY_BOOT_RECORDS, 1}, {ID_PROPERTIES, 1},
};

// Several kernel kinds fold into one node type: fixed, dynamic and dynamic RAID volumes all become
// kLocalDisk. That type decides more than the picture, since GetIcon compares boot sectors only
// for kLocalDisk and IsReady keeps its answer only for kFloppy.
int32_t NodeTypeOfDrive(uint8_t driveType)
{
    switch (driveType) {
    case kKindLocalDisk: case kKindFixedDisk: case kKindDynamicRaid: case kKindDynamicDisk: return nodetype::kLocalDisk;
    case kKindFloppy: return nodetype::kFloppy;
    case kKindRemovableDisk: return nodetype::kRemovable;
    case kKindCdrom: return nodetype::kCdDrive;
    case kKindRemote: return nodetype::kRemote;
    case kKindRamDisk: return nodetype::kRamDisk;
    case kKindImage: return nodetype::kDiskImage;
    case kKindHardwareRaid: return nodetype::kRaid;
    default: return nodetype::kUnknown;
    }
}

std::u16string FormatScanTime(const CKDateTime& t)
{
    // A time never set (a loaded scan's end: the files keep none) shows
    // nothing rather than a date that never was.
    if (t.year == 0)
        return std::u16string();
    // Day comes before month, each padded with zeros: 5 March 2021, 9:07:00 gives "05/03/2021
    // 09:07:00", 19 characters and the terminator, well within the 32 bytes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", static_cast<int>(t.day), static_cast<int>(t.month),
                  static_cast<int>(t.year), static_cast<int>(t.hour), static_cast<int>(t.minute),
                  static_cast<int>(t.second));
    // The text is plain ASCII, so widening each char to one char16_t is a correct conversion.
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// Compares the same range in both buffers without checking their length: the caller must make sure
// that each holds at least offset + count bytes. CompareBootSectors does so by refusing sectors
// shorter than 512 bytes.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t offset, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (a[offset + i] != b[offset + i])
            return false;
    return true;
}
} // namespace

// Takes ownership of the drive, which the destructor deletes. A null drive is allowed: the node
// then keeps the type given by its base and gets no columns or commands, and the methods below
// test m_drive before using it.
CNodeDrive::CNodeDrive(Drive* drive, CNode* parent) : CNode(parent), m_drive(drive)
{
    if (m_drive) {
        m_type = NodeTypeOfDrive(m_drive->GetDriveType());
        SetColumns(FolderColumns(), kFolderColumnCount);
        SetCommands(kDriveCommands, 11);
    }
}

void CNodeDrive::SetFolderColumns() { SetColumns(FolderColumns(), kFolderColumnCount); }

CNodeDrive::~CNodeDrive()
{
    ClearTextCache();
    // Teardown runs from the dependents to what they depend on: child nodes first, then the root
    // folder under the kernel lock, and the volume last.
    m_children.RemoveAll(true);
    {
        CKernelHold kernel;
        delete m_rootFolder; // before the volume its folders belong to
        m_rootFolder = nullptr;
    }
    delete m_drive;
}

std::u16string CNodeDrive::GetDriveName() { return m_drive ? drivename::LetterText(*m_drive) : std::u16string(); }
std::u16string CNodeDrive::GetVolumeLabel() { return m_drive ? Of(m_drive->GetLabel()) : std::u16string(); }

// Only a floppy's answer is kept, in m_floppyReady: -1 is not asked yet, 0 not ready, 1 ready.
// Other drives are asked on each call. A changed floppy is noticed only after ResetCache puts the
// field back to -1.
bool CNodeDrive::IsReady()
{
    if (!m_drive)
        return false;
    if (m_type == nodetype::kFloppy) {
        if (m_floppyReady < 0)
            m_floppyReady = m_drive->IsReady() ? 1 : 0;
        return m_floppyReady > 0;
    }
    return m_drive->IsReady();
}

std::u16string CNodeDrive::GetColumnText(int32_t id)
{
    // Compute runs only when the cache has no text for this column. A change in the drive's state
    // therefore shows only after ClearTextCache, which ResetCache and Depopulate call.
    return CachedOrComputed(id, [&] { return Compute(id); });
}

std::u16string CNodeDrive::Compute(int32_t id)
{
    if (!m_drive)
        return std::u16string();
    // Readiness is asked once for the whole call. Sizes and sector counts are left empty when the
    // drive is not ready, while names, type, file system, serial number, label and first sector
    // are given regardless.
    const bool ready = IsReady();
    switch (id) {
    case nodecolumn::kName: return drivename::DisplayName(*m_drive);
    case nodecolumn::kSecondName: return drivename::LetterText(*m_drive);
    // The kernel's name, letter or volume number: the key of the drive's paths.
    case nodecolumn::kPlainName: return Of(m_drive->GetName());
    case nodecolumn::kTotalSize: return ready ? Size(static_cast<int64_t>(m_drive->GetTotalSize())) : std::u16string();
    case nodecolumn::kTotalSizeExact:
        return ready ? SizeExact(static_cast<int64_t>(m_drive->GetTotalSize())) : std::u16string();
    case nodecolumn::kType: return GetDeviceKindName(m_drive->GetDriveType());
    case nodecolumn::kLocation: {
        if (m_rootFolder)
            return shownvolume::InPath(m_rootFolder->GetParentPath());
        // No root folder yet: the drive's own root.
        std::u16string name = Of(m_drive->GetName());
        // A name "E:" becomes the path "E:\". An empty name stays empty, so that no lone backslash
        // is shown as a location.
        return name.empty() ? name : shownvolume::InPath(name + u"\\");
    }
    case nodecolumn::kReady: return ready ? u"Ready" : u"Not Ready";
    // A finished scan outranks readiness: a drive that was scanned and is no longer ready still
    // reads "Scanned".
    case nodecolumn::kScanState: return scanned ? u"Scanned" : (ready ? u"Not Scanned" : u"Not Scannable");
    case nodecolumn::kFileSystem: return GetFileSystemName(m_drive->GetFileSystem());
    case nodecolumn::kFreeSpace: return ready ? Size(static_cast<int64_t>(m_drive->GetFreeSpace())) : std::u16string();
    case nodecolumn::kFreeSpaceExact:
        return ready ? SizeExact(static_cast<int64_t>(m_drive->GetFreeSpace())) : std::u16string();
    case nodecolumn::kUsedSpace: return ready ? Size(static_cast<int64_t>(m_drive->GetUsedSpace())) : std::u16string();
    case nodecolumn::kUsedSpaceExact:
        return ready ? SizeExact(static_cast<int64_t>(m_drive->GetUsedSpace())) : std::u16string();
    case nodecolumn::kSerialNumber: return Of(m_drive->GetSerialNumber());
    case nodecolumn::kVolumeName: return Of(m_drive->GetLabel());
    case nodecolumn::kBytesPerCluster: return ready ? Num(m_drive->GetBytesPerCluster()) : std::u16string();
    case nodecolumn::kBytesPerSector: return ready ? Num(m_drive->GetBytesPerSector()) : std::u16string();
    case nodecolumn::kOffsetInSectors: return Num(m_drive->GetFirstSector());
    case nodecolumn::kTotalSectors:
        return ready ? Num(static_cast<int64_t>(m_drive->GetTotalSectors())) : std::u16string();
    default: return std::u16string();
    }
}

std::u16string CNodeDrive::GetStatusText()
{
    const std::u16string label = GetColumnText(nodecolumn::kVolumeName);
    const std::u16string letter = GetColumnText(nodecolumn::kSecondName);
    // "Local Disk E:[DATA]"; without a letter "Local Disk [DATA]".
    std::u16string name = letter.empty() ? std::u16string() : u" " + letter;
    if (!label.empty())
        name += (letter.empty() ? u" [" : u"[") + label + u"]";
    // With the label DATA, the letter E: and a ready local disk, the line starts "Local Disk
    // E:[DATA],  " and ends in "State: Ready".
    return GetColumnText(nodecolumn::kType) + name + u",  " +
           GetColumnText(nodecolumn::kFileSystem) + u",  State: " + GetColumnText(nodecolumn::kReady);
}

std::u16string CNodeDrive::GetEmptyViewText()
{
    if (!scanned)
        return u"Selected drive is not scanned.\nUse 'Scan' command to scan selected drive for deleted Files and "
               u"Folders";
    CKernelTry hold;
    if (!hold.Held())
        return std::u16string(); // a worker is changing the tree: nothing to tell yet
    if (!m_rootFolder)
        return u"Selected drive is not scanned properly.\nUse 'Scan' command to scan selected drive for deleted "
               u"Files and Folders";
    // The qualified call skips any override in the folder class and reaches the base node's own
    // list, where the filter and its filtered result are looked up.
    CNodes& children = m_rootFolder->CNode::GetChildren();
    // A message is due only when an active filter leaves nothing. A folder that is empty without a
    // filter, or a filter that still lets rows through, gives no text.
    if (!children.GetFilter().IsActive() || children.GetFiltered().GetCount() != 0)
        return std::u16string();
    return u"Selected drive is filtered with 0 files found.";
}

std::unique_ptr<CPropertyItem> CNodeDrive::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* capacity = root->Add(u"Logical Drive Capacity", u"", u"", 4);
    CPropertyItem* geometry = root->Add(u"Logical Drive Geometry", u"", u"", 4);
    // The scan group exists only for a scanned drive, and the null pointer is tested again below
    // before the group is filled. It is added before LoadState, so all the groups are in place
    // when the saved state is applied.
    CPropertyItem* last = scanned ? root->Add(u"Last Scan Info", u"", u"", 4) : nullptr;
    root->LoadState(&GetSettings(), u"drv");

    general->Add(u"Volume Name", GetColumnText(nodecolumn::kVolumeName));
    general->Add(u"Drive letter", GetColumnText(nodecolumn::kSecondName));
    general->Add(u"Drive Type", GetColumnText(nodecolumn::kType));
    general->Add(u"File System", GetColumnText(nodecolumn::kFileSystem));
    general->Add(u"Serial Number", GetColumnText(nodecolumn::kSerialNumber));
    CKernelTry hold;
    // False when another thread has the lock or there is no volume. The direct kernel calls below
    // all depend on it, and the cluster and boot offset rows stay blank without it. The lock is
    // held until the tree is returned.
    const bool kernel = hold.Held() && m_drive;
    general->Add(u"Primary", kernel && m_drive->IsPrimary() ? u"Yes" : u"No");
    general->Add(u"Active Table", kernel && m_drive->GetActiveTable() == 1 ? u"Primary" : u"Copy");
    if (kernel && !CompareBootSectors())
        general->Add(u"Boot Sector", u"Primary and Copy boot sectors are not matched.", u"", 2);
    if (kernel && IsReady())
        general->Add(u"Status", u"Drive is Healthy", u"", 1);
    else
        general->Add(u"Status", u"Drive is NOT Healthy or initialized", u"", 2);

    capacity->Add(u"Total Size", GetColumnText(nodecolumn::kTotalSizeExact));
    capacity->Add(u"Used Space", GetColumnText(nodecolumn::kUsedSpaceExact));
    capacity->Add(u"Free Space", GetColumnText(nodecolumn::kFreeSpaceExact));

    geometry->Add(u"Total Sectors", GetColumnText(nodecolumn::kTotalSectors));
    geometry->Add(u"Bytes per Sector", GetColumnText(nodecolumn::kBytesPerSector));
    geometry->Add(u"First Physical Sector", GetColumnText(nodecolumn::kOffsetInSectors));
    geometry->Add(u"Bytes per Cluster", GetColumnText(nodecolumn::kBytesPerCluster));
    geometry->Add(u"Last Cluster", kernel ? Num(static_cast<int64_t>(m_drive->GetLastCluster())) : u"");
    geometry->Add(u"Last Used Cluster", kernel ? Num(static_cast<int64_t>(m_drive->GetLastUsedCluster())) : u"");
    geometry->Add(u"Offset from Boot Sector", kernel ? Num(m_drive->GetBootSectorOffset()) : u"");

    if (last) {
        last->Add(u"Scan Report", driveResultText);
        last->Add(u"Scan Started at:", FormatScanTime(startTime));
        last->Add(u"Scan Terminated at:", FormatScanTime(finishTime));
    }
    return root;
}

void CNodeDrive::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10648, u"General", this); }

void CNodeDrive::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    // The same number is given to AddPage in AddPropertyPages; the two must stay equal or the page
    // gets no texts.
    if (dialogId != 10648)
        return;
    controls.emplace_back(1066, GetColumnText(nodecolumn::kName));
    controls.emplace_back(1067, GetColumnText(nodecolumn::kType));
    controls.emplace_back(1120, GetColumnText(nodecolumn::kReady));
    AddVolumePageTexts(controls);
}

void CNodeDrive::AddVolumePageTexts(std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    controls.emplace_back(1116, GetColumnText(nodecolumn::kUsedSpaceExact));
    controls.emplace_back(1117, GetColumnText(nodecolumn::kFreeSpaceExact));
    controls.emplace_back(1216, GetColumnText(nodecolumn::kTotalSizeExact));
    controls.emplace_back(1115, GetColumnText(nodecolumn::kFileSystem));
    controls.emplace_back(1119, GetColumnText(nodecolumn::kSerialNumber));
    const std::u16string letter = GetColumnText(nodecolumn::kSecondName);
    // With the letter E: this reads "Drive E:"; a volume without a letter shows its display name
    // instead.
    controls.emplace_back(1118, letter.empty() ? GetDisplayName() : u"Drive " + letter);
}

// True means both boot sectors were read and agree in every compared range. False is wider than a
// difference: it also covers a busy lock, a drive that is not ready, and a sector that is
// unreadable or too short. The ready test comes before the kept answer, so a drive that has become
// unready never reports an old match.
bool CNodeDrive::CompareBootSectors()
{
    CKernelTry hold;
    if (!hold.Held() || !m_drive || !IsReady())
        return false;
    // m_bootMatch is -1 while nothing is known, 0 for different and 1 for equal. Keeping it spares
    // GetIcon two sector reads each time the icon is asked for.
    if (m_bootMatch >= 0)
        return m_bootMatch == 1;
    tVECTOR<uint8_t> primary, copy;
    // A sector that cannot be read proves nothing: not a match, not kept.
    if (m_drive->ReadBootSector(true, primary) != 0 || m_drive->ReadBootSector(false, copy) != 0)
        return false;
    if (primary.GetCount() < 512 || copy.GetCount() < 512)
        return false;
    const uint8_t* a = primary.GetAt(0);
    const uint8_t* b = copy.GetAt(0);
    if (!a || !b)
        return false;
    // Pairs of offset and length compared for every file system. The ranges join up from byte 3 to
    // byte 35, and the last pair covers 510 and 511, which is why both sectors must have at least
    // 512 bytes.
    static const struct {
        uint16_t offset, count;
    } kCommon[] = {{3, 8}, {11, 2}, {13, 1}, {14, 2}, {16, 1}, {17, 2}, {19, 2}, {21, 1},
                   {22, 2}, {24, 2}, {26, 2}, {28, 4}, {32, 4}, {510, 2}};
    for (const auto& f : kCommon)
        if (!SameBytes(a, b, f.offset, f.count))
            return false;
    bool match = true;
    const uint8_t fs = m_drive->GetFileSystem();
    // Bytes from 36 on are laid out differently by each file system, so the ranges depend on the
    // type. FAT12 and FAT16 compare 36, 38 and 54 to 61; bytes left out, such as 37, may differ
    // without spoiling the match.
    if (fs == FsCode::Fat12 || fs == FsCode::Fat16) {
        match = SameBytes(a, b, 36, 1) && SameBytes(a, b, 38, 1) && SameBytes(a, b, 54, 8);
    } else if (fs == FsCode::Fat32) {
        // For FAT32 the first six ranges join up from byte 36 to byte 51; then come bytes 64, 66
        // and 82 to 89.
        match = SameBytes(a, b, 36, 4) && SameBytes(a, b, 40, 2) && SameBytes(a, b, 42, 2) &&
                SameBytes(a, b, 44, 4) && SameBytes(a, b, 48, 2) && SameBytes(a, b, 50, 2) &&
                SameBytes(a, b, 64, 1) && SameBytes(a, b, 66, 1) && SameBytes(a, b, 82, 8);
    } else {
        // Every file system other than FAT lands here, NTFS included, and is compared over bytes
        // 40 to 64.
        match = SameBytes(a, b, 40, 8) && SameBytes(a, b, 48, 8) && SameBytes(a, b, 56, 8) && SameBytes(a, b, 64, 1);
    }
    m_bootMatch = match ? 1 : 0;
    return match;
}

// A ready local disk shows by its icon whether its boot sectors agree, so the first request may
// read both from the disk. Other types, drives that are not ready and a busy lock fall back to the
// base icon without any sector read.
int32_t CNodeDrive::GetIcon()
{
    CKernelTry hold;
    if (hold.Held() && m_drive && m_type == nodetype::kLocalDisk && IsReady())
        return CompareBootSectors() ? nodeimage::kLocalDisk : nodeimage::kBootCopyDiffers;
    return CNode::GetIcon();
}

void CNodeDrive::UpdateUI(CUpdateUIBase& ui)
{
    // The order matters: all states are reset, the drive's own commands are applied, then those of
    // an unready drive are switched off, and the last lines override single commands. Properties
    // thus stays available on an unready drive, and Search Results follows the scan alone.
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    CKernelTry hold;
    // A busy lock counts as not ready here, so the drive's commands are disabled while a worker is
    // running.
    const bool ready = hold.Held() && IsReady();
    if (!ready) {
        for (const sNodeCommand& c : kDriveCommands)
            ui.UIEnable(static_cast<uint32_t>(c.command), false);
    } else {
        ui.UISetDefault(ID_SCAN, true);
    }
    if (hold.Held())
        ApplyActiveTableStates(ui, ready);
    ui.UIEnable(ID_SEARCH_RESULTS, scanned);
    ui.UIEnable(ID_SEARCH, scanned);
    ui.UIEnable(ID_RECOVER, scanned);
    ui.UIEnable(ID_PROPERTIES, true);
    // Being scanned is not enough for saving: the folder tree must have been built by Populate as
    // well.
    ui.UIEnable(ID_SAVE_SCAN_RESULT, m_populated && scanned);
    ui.UIUpdateToolBar(true);
}

// The caller holds the kernel lock. On a drive that is not ready only the texts are set; otherwise
// exactly one of the two entries is checked, the first when the active table is 1 and the second
// for any other value.
void CNodeDrive::ApplyActiveTableStates(CUpdateUIBase& ui, bool ready)
{
    if (!m_drive)
        return;
    // The texts always follow this drive's file system: the frame's menu
    // keeps whatever the drive selected before set.
    const bool ntfs = m_drive->GetFileSystem() == FsCode::Ntfs;
    ui.UISetText(ID_ACTIVE_TABLE_1, ntfs ? u"$MFT" : u"FAT 1");
    ui.UISetText(ID_ACTIVE_TABLE_2, ntfs ? u"$MFT Mirror" : u"FAT 2");
    if (!ready)
        return;
    const bool primary = m_drive->GetActiveTable() == 1;
    ui.UISetCheck(ID_ACTIVE_TABLE_1, primary ? 1 : 0);
    ui.UISetCheck(ID_ACTIVE_TABLE_2, primary ? 0 : 1);
}

void CNodeDrive::BuildContextMenu(INodeMenu& menu)
{
    // Inserted at the top: last item first.
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_LOAD_SCAN_RESULT, u"Load Scan Result");
    menu.InsertItemFirst(ID_SAVE_SCAN_RESULT, u"Save Scan Result");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_CREATE_VIRTUAL_COPY, u"Create Virtual Copy");
    menu.InsertItemFirst(ID_MODIFY_BOOT_RECORDS, u"Modify Boot Records");
    // The submenu is filled in reverse too, so that 1 stands above 2.
    INodeMenu& table = menu.InsertSubMenuFirst(u"Active Table");
    table.InsertItemFirst(ID_ACTIVE_TABLE_2, u"2");
    table.InsertItemFirst(ID_ACTIVE_TABLE_1, u"1");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_HEX_EDITOR, u"Open in Hex Editor");
    menu.InsertItemFirst(ID_CREATE_IMAGE, u"Create Raw Disk Image");
    menu.InsertItemFirst(ID_SEARCH, u"Search...");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_RECOVER, u"Recover");
    menu.InsertItemFirst(ID_SCAN, u"Scan");
}

// Sets the kept answers back to unknown, so the next request asks the drive again. The folder tree
// and the scan state stay as they are.
void CNodeDrive::ResetCache()
{
    ClearTextCache();
    m_floppyReady = -1;
    m_bootMatch = -1;
    RefreshTreeItem();
}

void CNodeDrive::SetStyle(const sTreeItemStyle* style)
{
    m_itemData.style = style;
    if (GetTreeItem() && GetTree())
        GetTree()->InvalidateItem(GetTreeItem());
}

void CNodeDrive::SetTreeItem(INodeTree* tree, TreeItem item)
{
    // Clearing the item must not ask the volume whether it is ready, so this path ends before the
    // kernel is touched. Disposal clears items this way just before it frees the nodes.
    if (!item)
        return CNode::SetTreeItem(tree, item);
    CNode::SetTreeItem(tree, item);
    CKernelTry hold;
    // Grey needs proof that the drive is not ready. With the lock busy the normal style is used,
    // and the tree is not kept waiting.
    const bool grey = m_drive && hold.Held() && !IsReady();
    m_itemData.style = grey ? GreyTreeStyle() : NormalTreeStyle();
}

// Reads the folder tree of the volume into a new root folder. Refusals are thrown and sorted out
// in the catch below: kExCancelled means there is nothing to do and the node stays as it was,
// while any other kind empties the node and goes on to the caller. With force a populated drive is
// read again, but one neither scanned nor read is still refused.
void CNodeDrive::Populate(bool force)
{
    CKernelHold kernel;
    if (force)
        m_populated = false;
    try {
        if (!scanned && !m_read)
            throw generic_exception(u"Unable to populate drive.", kExCancelled);
        if (m_populated)
            throw generic_exception(u"Drive is already populated...", kExCancelled);
        if (!m_drive)
            throw generic_exception(u"Unable to populate drive.", kExError);
        if (!IsReady())
            throw generic_exception(u"Drive is not ready to be populated.", kExTrace);
        // The old folder nodes go before the volume is asked for its root again, so two trees of
        // one volume never exist side by side.
        DeleteRootFolder();
        std::unique_ptr<Folder> folder(m_drive->GetRootFolder());
        if (!folder)
            throw generic_exception(u"Unable to populate drive.", kExError);
        Message(kLogInfo, u"Populating Logical Drive '" + GetDisplayName() + u"' content...");
        // The folder node takes over the kernel folder. It is stored in m_rootFolder before the
        // recursive read, so that when the read throws, Depopulate finds the half-built tree and
        // frees it.
        m_rootFolder = new CNodeFolder(folder.release(), nullptr);
        // The root folder is created without a parent; this link is what ties it to the drive.
        m_rootFolder->SetDriveNode(this);
        m_rootFolder->PopulateRecursive(force);
        SetStyle(BoldTreeStyle());
        // Set only after the whole tree has been read, so a failed read never counts as populated.
        m_populated = true;
        if (GetTreeItem() && GetTree()) {
            GetTree()->EnsureVisible(GetTreeItem());
            GetTree()->Expand(GetTreeItem(), true);
        }
    } catch (const generic_exception& e) {
        // Ends quietly, so calling Populate on a drive that is already populated is harmless: its
        // folders and scan state are kept.
        if (e.Kind() == kExCancelled)
            return;
        Depopulate();
        throw;
    }
}

void CNodeDrive::DeleteRootFolder()
{
    if (!m_rootFolder)
        return;
    CKernelHold kernel;
    // The folders' items go before their nodes (the drive's own item stays).
    m_rootFolder->RemoveChildItems(true);
    delete m_rootFolder;
    m_rootFolder = nullptr;
}

// Undoes Populate and forgets the scan too: with scanned and m_read both false, a later Populate
// is refused until one of them is set again. The tree items are removed before the nodes they
// stand for, and the root folder goes last.
void CNodeDrive::Depopulate()
{
    m_read = false;
    m_populated = false;
    scanned = false;
    ClearTextCache();
    RemoveChildItems(false);
    m_children.RemoveAll(true);
    if (m_rootFolder)
        Message(kLogInfo, u"Clear previous scan results...");
    SetCheckState(0, false);
    SetStyle(NormalTreeStyle());
    DeleteRootFolder();
}

void CNodeDrive::Recover(sRecoverOptions* options)
{
    if (m_rootFolder)
        m_rootFolder->Recover(options);
}

// While a root folder exists its children stand in for the drive's own, so callers never meet the
// root as a level between. HasChildren answers from the root folder alone and is false without
// one, whatever m_children holds.
CNodes& CNodeDrive::GetChildren() { return m_rootFolder ? m_rootFolder->GetChildren() : m_children; }

bool CNodeDrive::HasChildren() { return m_rootFolder ? m_rootFolder->HasChildren() : false; }

void CNodeDrive::InsertChildItems()
{
    if (m_rootFolder)
        m_rootFolder->InsertFilteredFolderItems();
    else
        CNode::InsertChildItems();
}

int64_t CNodeDrive::ApplyFilter(CFileFilter& filter) { return m_rootFolder ? m_rootFolder->ApplyFilter(filter) : 0; }

const CFileFilter& CNodeDrive::GetFilter() { return m_rootFolder ? m_rootFolder->GetFilter() : CNode::GetFilter(); }

// A null handle means that no filter thread was started, as when the drive has no root folder.
platform::ThreadHandle CNodeDrive::StartFilter(const CFileFilter& filter)
{
    return m_rootFolder ? m_rootFolder->StartFilter(filter) : nullptr;
}

// The root folder has no row of its own, so its check state is copied to the drive, whose item is
// repainted, and then reported to the drive's parent. Calls for any other child are ignored.
void CNodeDrive::OnChildCheckChanged(CNode* child, int32_t state)
{
    if (!child || child != m_rootFolder)
        return;
    m_checkState = state;
    if (GetTreeItem() && GetTree() && GetTree()->IsWindow())
        GetTree()->InvalidateItem(GetTreeItem());
    if (CNode* parent = GetParent())
        parent->OnChildCheckChanged(this, state);
}

// An empty path finds nothing here, whereas FindFolder below answers an empty path, or one made
// only of backslashes, with the root folder itself.
CNode* CNodeDrive::FindNode(const std::u16string& rest)
{
    if (!m_rootFolder || rest.empty())
        return nullptr;
    return m_rootFolder->FindChildByPath(rest);
}

CNode* CNodeDrive::FindFolder(const std::u16string& rest)
{
    if (!m_rootFolder)
        return nullptr;
    size_t first = rest.find_first_not_of(u'\\');
    if (first == std::u16string::npos)
        return m_rootFolder;
    return m_rootFolder->FindFolderByPath(rest);
}

// Orders this drive against another node. One that is missing or not drive-like gives 1, and one
// without a kernel volume gives 0.
int32_t CNodeDrive::Compare(CNode* other, int32_t column)
{
    if (!other || (other->GetType() != nodetype::kDetected && !(other->GetType() & nodetype::kDriveLike)))
        return 1;
    auto* o = dynamic_cast<CNodeDrive*>(other);
    if (!o || !o->m_drive)
        return 0;
    if (column == nodecolumn::kName)
        column = 23;
    CKernelTry hold;
    if (hold.Held() && m_drive) {
        using nodetext::CompareNum;
        // Numbers are compared as numbers, since as text "10" would come before "9". Columns
        // without a case here, and all columns while the lock is busy, are compared by their texts
        // without regard to case.
        switch (column) {
        case nodecolumn::kTotalSize: return CompareNum<int64_t>(m_drive->GetTotalSize(), o->m_drive->GetTotalSize());
        case nodecolumn::kFreeSpace: return CompareNum<int64_t>(m_drive->GetFreeSpace(), o->m_drive->GetFreeSpace());
        case nodecolumn::kUsedSpace: return CompareNum<int64_t>(m_drive->GetUsedSpace(), o->m_drive->GetUsedSpace());
        case nodecolumn::kBytesPerCluster:
            return CompareNum<int32_t>(m_drive->GetBytesPerCluster(), o->m_drive->GetBytesPerCluster());
        case nodecolumn::kBytesPerSector:
            return CompareNum<int32_t>(m_drive->GetBytesPerSector(), o->m_drive->GetBytesPerSector());
        case nodecolumn::kOffsetInSectors:
            return CompareNum<int64_t>(m_drive->GetFirstSector(), o->m_drive->GetFirstSector());
        case nodecolumn::kTotalSectors:
            return CompareNum<int64_t>(m_drive->GetTotalSectors(), o->m_drive->GetTotalSectors());
        default: break;
        }
    }
    return nodetext::CompareNoCase(GetColumnText(column), o->GetColumnText(column));
}

void CNodeDrive::GetCheckTotals(sCheckTotals& totals)
{
    if (!m_rootFolder)
        return;
    // Gathered in a separate structure and then added, so the sums the caller already has from
    // other nodes are kept.
    sCheckTotals own;
    m_rootFolder->GetCheckTotals(own);
    totals.Add(own);
}

void CNodeDrive::CollectChecked(CMultiContext* target)
{
    if (!target || !m_rootFolder)
        return;
    sCheckTotals own;
    m_rootFolder->GetCheckTotals(own);
    // State 0 means nothing is checked below. Otherwise the root folder, not the drive, becomes
    // the target, whether it is checked in whole or in part.
    if (own.state != 0)
        target->AddTarget(m_rootFolder);
}

void CNodeDrive::GetGeometry(sNodeGeometry& geometry)
{
    // Cleared before the first possible throw, so a caller that catches the exception holds
    // default values and not those of an earlier node.
    geometry = sNodeGeometry();
    if (!m_drive)
        throw generic_exception(u"Unable to get drive geometry.", kExTrace);
    CKernelHold kernel;
    geometry.fileSystem = m_drive->GetFileSystem();
    geometry.firstSector = m_drive->GetFirstSector();
    geometry.totalSectors = static_cast<int64_t>(m_drive->GetTotalSectors());
}

bool CNodeDrive::SetActiveTable(uint8_t table)
{
    // Asked by the frame on the user-interface thread, which never waits for
    // the kernel lock (a worker holding it may be sending to the windows):
    // while the lock is busy nothing changes and the answer is false.
    CKernelTry hold;
    if (!hold.Held())
        return false;
    // The folders belong to the volume as mounted with the old table, so they are dropped before
    // Mount. The scan goes with them, and it stays lost even if mounting with the new table fails.
    Depopulate();
    if (!m_drive)
        return false;
    // Must live until Mount returns, as it names the disk to which the log assigns the volume
    // being mounted.
    const showndevice::CMountScope disk(drivename::DeviceKernelName(*m_drive));
    return m_drive->Mount(table);
}

uint8_t CNodeDrive::GetDriveType() { return m_drive ? m_drive->GetDriveType() : 255; }

int64_t CNodeDrive::GetDeviceId()
{
    // Zero stands for not looked up yet. The id is fetched once and kept; if the volume gives no
    // device, the field stays 0 and the next call asks again. The Device returned is owned here
    // and freed at the end of the block.
    if (m_drive && m_deviceId == 0) {
        CKernelHold kernel;
        std::unique_ptr<Device> device(m_drive->GetDevice());
        if (device)
            m_deviceId = device->GetId();
    }
    return m_deviceId;
}

int64_t CNodeDrive::GetDriveId() { return m_drive ? m_drive->GetId() : -1; }

// Compares only the first two characters, ignoring ASCII case: "e:\docs" is on the drive "E:",
// since 'e' (101) less 32 is 'E' (69). A path or drive name shorter than two characters never
// matches.
bool CNodeDrive::IsPathOnDrive(const char16_t* path)
{
    if (!path)
        return false;
    const std::u16string name = GetName();
    for (size_t i = 0; i < 2; ++i) {
        if (!path[i] || i >= name.size())
            return false;
        char16_t x = path[i], y = name[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}
