/*
 * Presents one partition record as a tree node: column texts, property pages, commands, context
 * menu and children. Answers come from the owned kernel Part, and volume texts from a private
 * drive node kept apart from the children. GetColumnText caches what Compute returns, so after a
 * change ResetCache or Depopulate must run before new texts show. Populate picks the children by
 * file system: a drive node, or one nested partition node per logical partition. Populate and
 * GetGeometry take CKernelHold, while the menu, command, status and sorting code uses CKernelTry
 * and has a fallback when the kernel is not held.
 */
#include "nodes/NodePartition.h"

#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Part.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"

using nodetext::Num;
using nodetext::Of;

// Populate switches to these columns once an extended partition has listed its logical partitions.
const sNodeColumn kPartitionColumns[12] = {
    {nodecolumn::kName, u"Name", 150, 0, 1},
    {nodecolumn::kType, u"Type", 70, 0, 1},
    {nodecolumn::kActive, u"Active", 50, 0, 1},
    {nodecolumn::kFileSystem, u"File System", 80, 0, 1},
    {nodecolumn::kSegment, u"Segment", 80, 1, 1},
    {nodecolumn::kOffsetInSectors, u"Offset in Sectors", 90, 1, 1},
    {nodecolumn::kFirstSector, u"First Sector", 90, 1, 1},
    {nodecolumn::kTotalSectors, u"Total Sectors", 90, 1, 1},
    {nodecolumn::kLastSector, u"Last Sector", 90, 1, 1},
    {nodecolumn::kBytesPerSector, u"Bytes per Sector", 70, 1, 0},
    {nodecolumn::kBytesPerCluster, u"Bytes per Cluster", 70, 1, 1},
    {nodecolumn::kTotalSize, u"Total Size", 80, 1, 1},
};

// The constructor gives every partition node these columns, which suit a drive node as child; they
// stay unless the node turns out to be an extended partition.
const sNodeColumn kDriveColumns[12] = {
    {nodecolumn::kName, u"Name", 130, 0, 1},
    {nodecolumn::kReady, u"Ready", 70, 0, 1},
    {nodecolumn::kType, u"Drive type", 100, 0, 1},
    {nodecolumn::kVolumeName, u"Volume Name", 100, 0, 1},
    {nodecolumn::kFileSystem, u"File System", 80, 1, 1},
    {nodecolumn::kTotalSize, u"Total Size", 70, 1, 1},
    {nodecolumn::kBytesPerCluster, u"Bytes per Cluster", 70, 1, 0},
    {nodecolumn::kBytesPerSector, u"Bytes per Sector", 70, 1, 0},
    {nodecolumn::kTotalSectors, u"Total Sectors", 70, 1, 0},
    {nodecolumn::kFreeSpace, u"Free Space", 70, 1, 1},
    {nodecolumn::kUsedSpace, u"Used Space", 75, 1, 1},
    {nodecolumn::kSerialNumber, u"Serial Number", 100, 1, 1},
};

namespace {
const sNodeCommand kPartitionCommands[] = {
    {ID_SCAN_DELETED_PARTITIONS, 1}, {ID_CREATE_VIRTUAL_COPY, 1}, {ID_MODIFY_BOOT_RECORDS, 1}, {ID_HEX_EDITOR, 1},
    {ID_PROPERTIES, 1},
};
}

// Takes ownership of the Part. With a null Part the node still exists, but it has no image (-1)
// and no drive node, its column texts are empty and Populate throws.
CNodePartition::CNodePartition(Part* part, CNodeDevice* device, CNode* parent, uint8_t isVirtual)
    : CNode(parent), m_virtual(isVirtual), m_part(part), m_device(device)
{
    m_type = nodetype::kPartition;
    SetColumns(kDriveColumns, 12);
    SetCommands(kPartitionCommands, 5);
    if (m_part) {
        if (m_virtual)
            m_image = nodeimage::kVirtualPartition;
        else if (!IsExtended() && IsUnallocated())
            m_image = nodeimage::kUnallocated;
        else
            m_image = NodeTypeImage(nodetype::kPartition);
        // This drive node only supplies texts and is not added to the children. Populate creates a
        // second CNodeDrive for the tree, so removing the children leaves these texts available.
        if (Drive* drive = m_part->GetDrive())
            m_drive = std::make_unique<CNodeDrive>(drive, this);
    }
}

CNodePartition::~CNodePartition()
{
    // The children go first, while the Part is still alive. The members then follow in reverse
    // order of declaration, so m_drive is destroyed before the m_part its Drive came from.
    m_children.RemoveAll(true);
    ClearTextCache();
}

std::u16string CNodePartition::GetDriveName() { return m_drive ? m_drive->GetDriveName() : std::u16string(); }
std::u16string CNodePartition::GetVolumeLabel() { return m_drive ? m_drive->GetVolumeLabel() : std::u16string(); }

// True for a volume that fills a disk without a partition table: no MBR and a single primary
// partition that starts at sector 0. Delete relies on this to choose between initializing the disk
// and deleting a record.
bool CNodePartition::IsWholeDiskVolume()
{
    Device* device = m_device ? m_device->GetDevice() : nullptr;
    return device && m_part && !device->HasMbr() && device->GetPartitionCount(PartFilter::Primary) == 1 &&
           m_part->GetFirstSector() == 0;
}
// A node that has a drive node is not treated as extended, whatever its file system code says. In
// the constructor m_drive is still empty when this is asked, so there the code alone decides.
bool CNodePartition::IsExtended() { return !m_drive && m_part && m_part->GetFileSystem() == FsCode::Extended; }
// A node without a Part also counts as unallocated, so a caller that goes on to use the Part must
// test m_part as well, as Wipe does.
bool CNodePartition::IsUnallocated()
{
    return !m_part || (m_part->GetFileSystem() == FsCode::Unallocated && !m_part->HasDrive());
}
bool CNodePartition::IsUnrecognized() { return !m_part || m_part->GetFileSystem() == FsCode::Unknown; }
bool CNodePartition::IsReady()
{
    if (!m_part)
        return false;
    // m_ready has three states: -1 not asked yet, 0 not ready, 1 ready. The kernel is asked once
    // and the answer kept; Format puts it back to -1 when it attaches a new Part.
    if (m_ready < 0)
        m_ready = m_part->IsReady() ? 1 : 0;
    return m_ready == 1;
}
bool CNodePartition::IsActive() { return m_part && m_part->IsActive(); }
// -1 tells a missing Part apart from a partition of size 0.
int64_t CNodePartition::GetTotalSize() { return m_part ? static_cast<int64_t>(m_part->GetTotalSize()) : -1; }

void CNodePartition::GetGeometry(sNodeGeometry& g)
{
    // Format depends on this throw: it reads the geometry before it lets go of the Part.
    if (!m_part)
        throw generic_exception(u"Unable to get device geometry.", kExTrace);
    CKernelHold kernel;
    g.fileSystem = m_part->GetFileSystem();
    g.firstSector = m_part->GetFirstSector();
    g.totalSectors = m_part->GetTotalSectors();
    g.offset = m_part->GetOffset();
    g.bytesPerSector = m_part->GetBytesPerSector();
}

std::u16string CNodePartition::GetColumnText(int32_t id)
{
    return CachedOrComputed(id, [&] { return Compute(id); });
}

std::u16string CNodePartition::Compute(int32_t id)
{
    if (!m_part)
        return std::u16string();
    switch (id) {
    case nodecolumn::kName: case nodecolumn::kPlainName: return Of(m_part->GetDisplayName());
    case nodecolumn::kTotalSize: {
        const int64_t size = static_cast<int64_t>(m_part->GetTotalSize());
        // A size of 0 is shown as an empty cell.
        return size ? nodetext::Size(size) : std::u16string();
    }
    case nodecolumn::kTotalSizeExact:
        return m_drive ? m_drive->GetColumnText(nodecolumn::kTotalSizeExact)
                       : nodetext::SizeExact(static_cast<int64_t>(m_part->GetTotalSize()));
    case nodecolumn::kType: return m_part->IsPrimary() ? u"Primary" : u"Extended";
    case nodecolumn::kReady:
        if (m_part->GetFileSystem() == FsCode::Unallocated)
            return u"Unallocated";
        // This asks the Part directly and not through m_ready, but the finished text is cached by
        // GetColumnText until the cache is cleared.
        return std::u16string(m_part->IsReady() ? u"Ready" : u"Not Ready") + u" " +
               (m_part->IsActive() ? u"(Active)" : u"");
    case nodecolumn::kFileSystem: return GetFileSystemName(m_part->GetFileSystem());
    case nodecolumn::kFreeSpace: return m_drive ? m_drive->GetColumnText(nodecolumn::kFreeSpace) : std::u16string();
    // The volume name is what the drive node shows in its own name column.
    case nodecolumn::kVolumeName: return m_drive ? m_drive->GetColumnText(nodecolumn::kName) : std::u16string();
    case nodecolumn::kBytesPerSector: return Num(m_part->GetBytesPerSector());
    case nodecolumn::kActive: return m_part->IsActive() ? u"Yes" : u"No";
    case nodecolumn::kOffsetInSectors: return Num(m_part->GetOffset());
    case nodecolumn::kTotalSectors: return Num(m_part->GetTotalSectors());
    case nodecolumn::kFirstSector: return Num(m_part->GetFirstSector());
    // The last sector is inclusive, hence the -1: a partition at sector 2048 with 1000 sectors
    // ends at 3047.
    case nodecolumn::kLastSector: return Num(m_part->GetFirstSector() + m_part->GetTotalSectors() - 1);
    case nodecolumn::kSegment: return Num(m_part->GetSegment());
    default: return std::u16string();
    }
}

std::u16string CNodePartition::GetStatusText()
{
    return u"Partition: " + GetColumnText(nodecolumn::kPlainName) + u"  Active: " +
           GetColumnText(nodecolumn::kActive) + u"  Size: " + GetColumnText(nodecolumn::kTotalSize);
}

std::unique_ptr<CPropertyItem> CNodePartition::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* geometry = root->Add(u"Partition Geometry", u"", u"", 4);
    root->LoadState(&GetSettings(), u"prt");
    general->Add(u"Name", GetColumnText(nodecolumn::kName));
    general->Add(u"Partition Type", GetColumnText(nodecolumn::kType));
    general->Add(u"Active Partition", GetColumnText(nodecolumn::kActive));
    general->Add(u"File System", GetColumnText(nodecolumn::kFileSystem));
    general->Add(u"Total Size", GetColumnText(nodecolumn::kTotalSizeExact));
    CKernelTry hold;
    // Free space is tested before readiness, so that with the kernel held it gets its own status
    // whatever IsReady would answer.
    if (hold.Held() && m_part && m_part->GetFileSystem() == FsCode::Unallocated)
        general->Add(u"Status", u"Unallocated", u"", 0);
    else if (hold.Held() && IsReady())
        general->Add(u"Status", u"Healthy", u"", 1);
    else
        general->Add(u"Status", u"NOT Healthy", u"", 2);
    geometry->Add(u"Total Sectors", GetColumnText(nodecolumn::kTotalSectors));
    geometry->Add(u"Bytes per Sector", GetColumnText(nodecolumn::kBytesPerSector));
    geometry->Add(u"First Physical Sector", GetColumnText(nodecolumn::kFirstSector));
    geometry->Add(u"Segment", GetColumnText(nodecolumn::kSegment));
    geometry->Add(u"Offset", GetColumnText(nodecolumn::kOffsetInSectors));
    return root;
}

void CNodePartition::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10660, u"General", this); }

void CNodePartition::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    // The texts belong to the one page AddPropertyPages registers; for another dialog the list is
    // left as it was.
    if (dialogId != 10660)
        return;
    const std::u16string letter = GetDriveName();
    // With name "Part 1", label "Data" and letter "E:" this gives "Part 1 [Data(E:)]"; without a
    // letter it gives "Part 1 [Data]". Without a drive node only the name is shown.
    controls.emplace_back(1066, m_drive ? GetColumnText(nodecolumn::kName) + u" [" + GetVolumeLabel() +
                                              (letter.empty() ? u"" : u"(" + letter + u")") + u"]"
                                        : GetColumnText(nodecolumn::kName));
    controls.emplace_back(1115, GetColumnText(nodecolumn::kFileSystem));
    controls.emplace_back(1085, GetColumnText(nodecolumn::kActive));
    controls.emplace_back(1120, GetColumnText(nodecolumn::kReady));
    controls.emplace_back(1216, GetColumnText(nodecolumn::kTotalSizeExact));
    controls.emplace_back(1173, GetColumnText(nodecolumn::kTotalSectors));
    controls.emplace_back(1088, GetColumnText(nodecolumn::kBytesPerSector));
    controls.emplace_back(1232, GetColumnText(nodecolumn::kFirstSector));
    controls.emplace_back(1233, GetColumnText(nodecolumn::kSegment));
    controls.emplace_back(1234, GetColumnText(nodecolumn::kOffsetInSectors));
}

// Fills the node once; force makes it start over. Failures travel as exceptions to the handler at
// the end: kExCancelled means there is nothing to do and returns quietly, while other kinds are
// passed to Finish and thrown on to the caller.
void CNodePartition::Populate(bool force)
{
    CKernelHold kernel;
    if (force)
        m_populated = false;
    try {
        if (!m_part)
            throw generic_exception(u"Unable to populate partition.", kExError);
        if (m_populated)
            throw generic_exception(u"Partition is already populated...", kExCancelled);
        // Old children are removed first, so a forced call does not list them twice.
        Depopulate();
        Device* device = m_device ? m_device->GetDevice() : nullptr;
        const uint8_t fs = m_part->GetFileSystem();
        // A dynamic volume gets its drive through a call of its own. When there is no drive and
        // the partition is not extended, as with free space, the node ends up populated without
        // children.
        Drive* drive = fs == FsCode::Dynamic ? m_part->GetDynamicDrive() : m_part->GetDrive();
        if (drive) {
            auto* node = new CNodeDrive(drive, this);
            AddChild(node, true, false);
            // An image drive is scrolled into view and selected at once, which needs its tree
            // item, so this comes after AddChild.
            if (drive->GetDriveType() == kKindImage && node->GetTreeItem() && node->GetTree()) {
                node->GetTree()->EnsureVisible(node->GetTreeItem());
                node->GetTree()->SelectItem(node->GetTreeItem());
            }
        } else if (fs == FsCode::Extended && device) {
            const uint32_t n = device->GetPartitionCount(PartFilter::Logical);
            // Leaves through the quiet path with m_populated still false, so the next call looks
            // for logical partitions again.
            if (n == 0)
                throw generic_exception(u"No Partition(s) detected.", kExCancelled);
            BeginProgress(0, static_cast<int32_t>(n), true);
            for (uint32_t i = 0; i < n; ++i) {
                Part* part = device->GetPartition(i, PartFilter::Logical);
                // A record the kernel cannot hand out is left out; a node
                // without its Part could never populate.
                if (part) {
                    // The child takes ownership of the Part. It is attached before it is
                    // populated, so its own children have a place in the tree. An error other than
                    // kExCancelled inside a child ends the whole listing, because the child's
                    // Populate throws it on to this one.
                    auto* child = new CNodePartition(part, m_device, this, 0);
                    AddChild(child, true, false);
                    child->SetLogical(true);
                    child->Populate(false);
                }
                // Skipped records count as steps too, so the progress still reaches n.
                SetProgress(static_cast<int32_t>(i + 1), true);
            }
            SetColumns(kPartitionColumns, 12);
        }
        m_populated = true;
        Finish(u"", u"");
    } catch (const generic_exception& e) {
        if (e.Kind() == kExCancelled)
            return;
        Finish(e.Describe(), u"");
        throw;
    }
}

void CNodePartition::Depopulate()
{
    m_populated = false;
    ClearTextCache();
    // The tree items are removed while their nodes still exist, then the nodes go. m_drive is
    // kept, so the partition can still show its volume texts.
    RemoveChildItems(false);
    m_children.RemoveAll(true);
}

void CNodePartition::ResetCache()
{
    ClearTextCache();
    // Free space and volume name texts are fetched from the drive node, so its cache has to go
    // together with this one.
    if (m_drive)
        m_drive->ResetCache();
}

// Returns the order of two partitions for sorting. A null other node sorts before this one; a node
// of another class, or one without a Part, compares as equal.
int32_t CNodePartition::Compare(CNode* other, int32_t column)
{
    if (!other)
        return 1;
    auto* o = dynamic_cast<CNodePartition*>(other);
    if (!o || !o->m_part)
        return 0;
    // A sort by name is done on column 23 instead, both in the switch and in the text comparison
    // at the end.
    if (column == nodecolumn::kName)
        column = 23;
    CKernelTry hold;
    // Numbers are compared as numbers because as text "10" would come before "9". Other columns,
    // and all columns when the kernel is not held, fall through to the text comparison.
    if (hold.Held() && m_part) {
        using nodetext::CompareNum;
        switch (column) {
        case nodecolumn::kTotalSize: return CompareNum<uint64_t>(m_part->GetTotalSize(), o->m_part->GetTotalSize());
        case nodecolumn::kOffsetInSectors: return CompareNum<int64_t>(m_part->GetOffset(), o->m_part->GetOffset());
        case nodecolumn::kTotalSectors:
            return CompareNum<int64_t>(m_part->GetTotalSectors(), o->m_part->GetTotalSectors());
        case nodecolumn::kFirstSector:
            return CompareNum<int64_t>(m_part->GetFirstSector(), o->m_part->GetFirstSector());
        case nodecolumn::kSegment: return CompareNum<int64_t>(m_part->GetSegment(), o->m_part->GetSegment());
        default: break;
        }
    }
    return nodetext::CompareNoCase(GetColumnText(column), o->GetColumnText(column));
}

void CNodePartition::InsertChildItems()
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i) {
        CNode* c = m_children.GetAt(i);
        // The order matters: the child's item must exist before its own children can be inserted
        // below it, and it is expanded last, when those are in place.
        InsertChildItem(c, false);
        c->InsertChildItems();
        if (c->GetTreeItem() && c->GetTree())
            c->GetTree()->Expand(c->GetTreeItem(), true);
    }
}

void CNodePartition::GetCheckTotals(sCheckTotals& totals) { AddChildrenCheckTotals(totals); }

void CNodePartition::CollectChecked(CMultiContext* target) { CollectChildrenChecked(target); }

void CNodePartition::UpdateUI(CUpdateUIBase& ui)
{
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    CKernelTry hold;
    // A kernel that is not held counts as not ready, so the commands go off instead of asking the
    // Part.
    const bool ready = hold.Held() && IsReady();
    if (!ready) {
        for (const sNodeCommand& c : kPartitionCommands)
            ui.UIEnable(static_cast<uint32_t>(c.command), false);
    } else {
        ui.UIEnable(ID_CREATE_VIRTUAL_COPY, !IsExtended() && !IsUnallocated());
    }
    // This comes after the loop because Properties is in kPartitionCommands and was switched off
    // there; it stays available for a partition that is not ready.
    ui.UIEnable(ID_PROPERTIES, true);
    ui.UIUpdateToolBar(true);
}

// Each entry is inserted at the top, so the code runs from the bottom of the menu upwards. A ready
// primary partition on a fixed disk shows, from the top: Scan for Deleted Partitions, separator,
// Open in Hex Editor, Clone Partition, separator, Properties.
void CNodePartition::BuildContextMenu(INodeMenu& menu)
{
    CKernelTry hold;
    const bool known = hold.Held();
    const uint8_t media = m_device ? m_device->GetMediaType() : kKindUnknown;
    // Without the kernel the node is taken as not extended: the clone entry is added, and the
    // partition table entry then depends on m_logical alone.
    const bool extended = known && IsExtended();
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    if (extended || m_logical)
        menu.InsertItemFirst(ID_PARTITION_TABLE, u"Partition Table...");
    if (!extended)
        menu.InsertItemFirst(ID_CREATE_VIRTUAL_COPY, u"Clone Partition");
    menu.InsertItemFirst(ID_HEX_EDITOR, u"Open in Hex Editor");
    if (media != kKindCdrom && media != kKindRemote && media != kKindVirtual) {
        menu.InsertSeparatorFirst();
        menu.InsertItemFirst(ID_SCAN_DELETED_PARTITIONS, u"Scan for Deleted Partitions");
    }
}
