#include "nodes/NodePartition.h"

#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Part.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"

using nodetext::Num;
using nodetext::Of;

const sNodeColumn kPartitionColumns[12] = {
    {1, u"Name", 150, 0, 1},           {22, u"Type", 70, 0, 1},
    {48, u"Active", 50, 0, 1},         {31, u"File System", 80, 0, 1},
    {53, u"Segment", 80, 1, 1},        {49, u"Offset in Sectors", 90, 1, 1},
    {51, u"First Sector", 90, 1, 1},   {50, u"Total Sectors", 90, 1, 1},
    {52, u"Last Sector", 90, 1, 1},    {43, u"Bytes per Sector", 70, 1, 0},
    {39, u"Bytes per Cluster", 70, 1, 1}, {12, u"Total Size", 80, 1, 1},
};

const sNodeColumn kDriveColumns[12] = {
    {1, u"Name", 130, 0, 1},          {29, u"Ready", 70, 0, 1},         {22, u"Drive type", 100, 0, 1},
    {38, u"Volume Name", 100, 0, 1},  {31, u"File System", 80, 1, 1},   {12, u"Total Size", 70, 1, 1},
    {39, u"Bytes per Cluster", 70, 1, 0}, {43, u"Bytes per Sector", 70, 1, 0}, {50, u"Total Sectors", 70, 1, 0},
    {32, u"Free Space", 70, 1, 1},    {34, u"Used Space", 75, 1, 1},    {36, u"Serial Number", 100, 1, 1},
};

namespace {
const sNodeCommand kPartitionCommands[] = {
    {ID_SCAN_DELETED_PARTITIONS, 1}, {ID_CREATE_VIRTUAL_COPY, 1}, {ID_MODIFY_BOOT_RECORDS, 1}, {ID_HEX_EDITOR, 1},
    {ID_PROPERTIES, 1},
};
}

CNodePartition::CNodePartition(Part* part, CNodeDevice* device, CNode* parent, uint8_t isVirtual)
    : CNode(parent), m_virtual(isVirtual), m_part(part), m_device(device)
{
    m_type = nodetype::kPartition;
    SetColumns(kDriveColumns, 12);
    SetCommands(kPartitionCommands, 5);
    if (m_part) {
        if (m_virtual)
            m_image = 30;
        else if (!IsExtended() && IsUnallocated())
            m_image = 27;
        else
            m_image = NodeTypeImage(nodetype::kPartition);
        if (Drive* drive = m_part->GetDrive())
            m_drive = std::make_unique<CNodeDrive>(drive, this);
    }
}

CNodePartition::~CNodePartition()
{
    m_children.RemoveAll(true);
    ClearTextCache();
}

std::u16string CNodePartition::GetDriveName() { return m_drive ? m_drive->GetDriveName() : std::u16string(); }
std::u16string CNodePartition::GetVolumeLabel() { return m_drive ? m_drive->GetVolumeLabel() : std::u16string(); }

bool CNodePartition::IsWholeDiskVolume()
{
    Device* device = m_device ? m_device->GetDevice() : nullptr;
    return device && m_part && !device->HasMbr() && device->GetPartitionCount(PartFilter::Primary) == 1 &&
           m_part->GetFirstSector() == 0;
}
bool CNodePartition::IsExtended() { return !m_drive && m_part && m_part->GetFileSystem() == FsCode::Extended; }
bool CNodePartition::IsUnallocated()
{
    return !m_part || (m_part->GetFileSystem() == FsCode::Unallocated && !m_part->HasDrive());
}
bool CNodePartition::IsUnrecognized() { return !m_part || m_part->GetFileSystem() == FsCode::Unknown; }
bool CNodePartition::IsReady()
{
    if (!m_part)
        return false;
    if (m_ready < 0)
        m_ready = m_part->IsReady() ? 1 : 0;
    return m_ready == 1;
}
bool CNodePartition::IsActive() { return m_part && m_part->IsActive(); }
int64_t CNodePartition::GetTotalSize() { return m_part ? static_cast<int64_t>(m_part->GetTotalSize()) : -1; }

void CNodePartition::GetGeometry(sNodeGeometry& g)
{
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
    case 1: case 23: return Of(m_part->GetDisplayName());
    case 12: {
        const int64_t size = static_cast<int64_t>(m_part->GetTotalSize());
        return size ? nodetext::Size(size) : std::u16string();
    }
    case 13:
        return m_drive ? m_drive->GetColumnText(13) : nodetext::SizeExact(static_cast<int64_t>(m_part->GetTotalSize()));
    case 22: return m_part->IsPrimary() ? u"Primary" : u"Extended";
    case 29:
        if (m_part->GetFileSystem() == FsCode::Unallocated)
            return u"Unallocated";
        return std::u16string(m_part->IsReady() ? u"Ready" : u"Not Ready") + u" " +
               (m_part->IsActive() ? u"(Active)" : u"");
    case 31: return GetFileSystemName(m_part->GetFileSystem());
    case 32: return m_drive ? m_drive->GetColumnText(32) : std::u16string();
    case 38: return m_drive ? m_drive->GetColumnText(1) : std::u16string();
    case 43: return Num(m_part->GetBytesPerSector());
    case 48: return m_part->IsActive() ? u"Yes" : u"No";
    case 49: return Num(m_part->GetOffset());
    case 50: return Num(m_part->GetTotalSectors());
    case 51: return Num(m_part->GetFirstSector());
    case 52: return Num(m_part->GetFirstSector() + m_part->GetTotalSectors() - 1);
    case 53: return Num(m_part->GetSegment());
    default: return std::u16string();
    }
}

std::u16string CNodePartition::GetStatusText()
{
    return u"Partition: " + GetColumnText(23) + u"  Active: " + GetColumnText(48) + u"  Size: " + GetColumnText(12);
}

std::unique_ptr<CPropertyItem> CNodePartition::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* geometry = root->Add(u"Partition Geometry", u"", u"", 4);
    root->LoadState(&GetSettings(), u"prt");
    general->Add(u"Name", GetColumnText(1));
    general->Add(u"Partition Type", GetColumnText(22));
    general->Add(u"Active Partition", GetColumnText(48));
    general->Add(u"File System", GetColumnText(31));
    general->Add(u"Total Size", GetColumnText(13));
    CKernelTry hold;
    if (hold.Held() && m_part && m_part->GetFileSystem() == FsCode::Unallocated)
        general->Add(u"Status", u"Unallocated", u"", 0);
    else if (hold.Held() && IsReady())
        general->Add(u"Status", u"Healthy", u"", 1);
    else
        general->Add(u"Status", u"NOT Healthy", u"", 2);
    geometry->Add(u"Total Sectors", GetColumnText(50));
    geometry->Add(u"Bytes per Sector", GetColumnText(43));
    geometry->Add(u"First Physical Sector", GetColumnText(51));
    geometry->Add(u"Segment", GetColumnText(53));
    geometry->Add(u"Offset", GetColumnText(49));
    return root;
}

void CNodePartition::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10660, u"General", this); }

void CNodePartition::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    if (dialogId != 10660)
        return;
    controls.emplace_back(1066, m_drive ? GetColumnText(1) + u" [" + GetVolumeLabel() + u"(" + GetDriveName() + u")]"
                                        : GetColumnText(1));
    controls.emplace_back(1115, GetColumnText(31));
    controls.emplace_back(1085, GetColumnText(48));
    controls.emplace_back(1120, GetColumnText(29));
    controls.emplace_back(1216, GetColumnText(13));
    controls.emplace_back(1173, GetColumnText(50));
    controls.emplace_back(1088, GetColumnText(43));
    controls.emplace_back(1232, GetColumnText(51));
    controls.emplace_back(1233, GetColumnText(53));
    controls.emplace_back(1234, GetColumnText(49));
}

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
        Depopulate();
        Device* device = m_device ? m_device->GetDevice() : nullptr;
        const uint8_t fs = m_part->GetFileSystem();
        Drive* drive = fs == 0x80 ? m_part->GetDynamicDrive() : m_part->GetDrive();
        if (drive) {
            auto* node = new CNodeDrive(drive, this);
            AddChild(node, true, false);
            if (drive->GetDriveType() == 8 && node->GetTreeItem() && node->GetTree()) {
                node->GetTree()->EnsureVisible(node->GetTreeItem());
                node->GetTree()->SelectItem(node->GetTreeItem());
            }
        } else if (fs == 1 && device) {
            const uint32_t n = device->GetPartitionCount(PartFilter::Logical);
            if (n == 0)
                throw generic_exception(u"No Partition(s) detected.", kExCancelled);
            BeginProgress(0, static_cast<int32_t>(n), true);
            for (uint32_t i = 0; i < n; ++i) {
                Part* part = device->GetPartition(i, PartFilter::Logical);
                // A record the kernel cannot hand out is left out; a node
                // without its Part could never populate.
                if (part) {
                    auto* child = new CNodePartition(part, m_device, this, 0);
                    AddChild(child, true, false);
                    child->SetLogical(true);
                    child->Populate(false);
                }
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
    RemoveChildItems(false);
    m_children.RemoveAll(true);
}

void CNodePartition::ResetCache()
{
    ClearTextCache();
    if (m_drive)
        m_drive->ResetCache();
}

int32_t CNodePartition::Compare(CNode* other, int32_t column)
{
    if (!other)
        return 1;
    auto* o = dynamic_cast<CNodePartition*>(other);
    if (!o || !o->m_part)
        return 0;
    if (column == 1)
        column = 23;
    CKernelTry hold;
    if (hold.Held() && m_part) {
        using nodetext::CompareNum;
        switch (column) {
        case 12: return CompareNum<uint64_t>(m_part->GetTotalSize(), o->m_part->GetTotalSize());
        case 49: return CompareNum<int64_t>(m_part->GetOffset(), o->m_part->GetOffset());
        case 50: return CompareNum<int64_t>(m_part->GetTotalSectors(), o->m_part->GetTotalSectors());
        case 51: return CompareNum<int64_t>(m_part->GetFirstSector(), o->m_part->GetFirstSector());
        case 53: return CompareNum<int64_t>(m_part->GetSegment(), o->m_part->GetSegment());
        default: break;
        }
    }
    return nodetext::CompareNoCase(GetColumnText(column), o->GetColumnText(column));
}

void CNodePartition::InsertChildItems()
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i) {
        CNode* c = m_children.GetAt(i);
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
    const bool ready = hold.Held() && IsReady();
    if (!ready) {
        for (const sNodeCommand& c : kPartitionCommands)
            ui.UIEnable(static_cast<uint32_t>(c.command), false);
    } else {
        ui.UIEnable(ID_CREATE_VIRTUAL_COPY, !IsExtended() && !IsUnallocated());
    }
    ui.UIEnable(ID_PROPERTIES, true);
    ui.UIUpdateToolBar(true);
}

void CNodePartition::BuildContextMenu(INodeMenu& menu)
{
    CKernelTry hold;
    const bool known = hold.Held();
    const uint8_t media = m_device ? m_device->GetMediaType() : kKindUnknown;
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
