#include "ui/partitions/ViewCommands.h"

#include "app/Resource.h"

namespace partview {

namespace {
// Media types of the kernel (Device::GetMediaType).
constexpr uint8_t kLocalDisk = 0, kHardDisk = 2, kRemovable = 3, kCdRom = 4, kRemote = 5, kVirtual = 11;

class MenuBuilder {
public:
    void Item(uint32_t command, const char16_t* text, bool enabled = true) { rows.push_back({command, text, enabled}); }
    // A line only between items: never first, never two in a row.
    void Separator()
    {
        if (!rows.empty() && rows.back().command != 0)
            rows.push_back({0, u"", true});
    }
    void Properties()
    {
        Separator();
        Item(ID_PARTVIEW_PROPERTIES, u"Properties");
    }
    std::vector<sMenuRow> rows;
};

void PartitionMenu(const sSelectionFacts& f, MenuBuilder& m)
{
    if (!f.sectorsTaken)
        return;
    // A disk without a table: its space can only be looked at, never
    // written to, until the user initialises it.
    if (!f.deviceInitialized) {
        if (f.unallocated)
            m.Item(ID_SCAN_DELETED_PARTITIONS, u"Scan for Deleted Partitions");
        return;
    }
    if (f.extended) {
        m.Item(ID_PARTITION_TABLE, u"Edit Partition Table...");
        return;
    }
    if (f.unallocated) {
        if (!f.logical) {
            m.Item(ID_PARTITION_CREATE, u"New Partition...", CanCreatePrimary(f));
        } else {
            m.Item(ID_PARTITION_CREATE, u"New Logical Drive...");
            if (f.containerAllFree) {
                m.Separator();
                m.Item(ID_PARTITION_DELETE, u"Delete Partition");
            }
        }
        m.Item(ID_SCAN_DELETED_PARTITIONS, u"Scan for Deleted Partitions");
        return;
    }
    // The active mark is a flag of the MBR's own entries: a logical drive's
    // record and a GPT entry have none.
    if (!f.unrecognized && !f.logical && !f.gpt) {
        if (f.active)
            m.Item(ID_PARTITION_MARK_INACTIVE, u"Mark Partition as Not Active");
        else
            m.Item(ID_PARTITION_MARK_ACTIVE, u"Mark Partition as Active");
        m.Separator();
    }
    if (!f.unrecognized)
        m.Item(ID_PARTITION_ATTRIBUTES, u"Change Drive Attributes...");
    if (CanFormatOn(f.mediaType)) {
        m.Item(ID_MODIFY_BOOT_RECORDS, u"Edit Boot...");
        m.Item(ID_PARTITION_FORMAT, u"Format...");
        m.Separator();
    }
    if (CanDeleteOn(f.mediaType))
        m.Item(ID_PARTITION_DELETE, f.logical ? u"Delete Logical Drive" : u"Delete Partition");
}

void DeviceMenu(const sSelectionFacts& f, MenuBuilder& m)
{
    // A disk the kernel cannot read: no table to edit, nothing to write.
    if (!f.sectorsTaken)
        return;
    if (f.mediaType == kRemovable)
        m.Item(ID_PARTITION_ATTRIBUTES, f.deviceReady ? u"Change Drive Attributes..." : u"Change Drive Letter...");
    m.Item(ID_PARTITION_TABLE, u"Edit Partition Table...");
    if (!f.deviceInitialized) {
        // Looking for what was there comes before writing a new table.
        m.Item(ID_SCAN_DELETED_PARTITIONS, u"Scan for Deleted Partitions");
        m.Item(ID_DISK_INITIALIZE, u"Initialize Disk");
        m.Separator();
    }
}

bool Has(const std::vector<sMenuRow>& rows, uint32_t command)
{
    for (const sMenuRow& r : rows)
        if (r.command == command && r.enabled)
            return true;
    return false;
}
} // namespace

bool CanCreatePrimary(const sSelectionFacts& facts)
{
    return facts.gpt || facts.usedPrimaries < 4;
}

bool CanFormatOn(uint8_t mediaType)
{
    return mediaType != kCdRom && mediaType != kRemote && mediaType != kVirtual;
}

bool CanDeleteOn(uint8_t mediaType)
{
    return mediaType == kLocalDisk || mediaType == kHardDisk || mediaType == kRemovable;
}

std::vector<sMenuRow> BuildViewMenu(const sSelectionFacts& f)
{
    MenuBuilder m;
    switch (f.kind) {
    case SelectionKind::None:
        return {};
    case SelectionKind::FoundPartition:
        m.Item(ID_MODIFY_BOOT_RECORDS, u"Edit Boot...");
        m.Item(ID_RESTORE_PARTITION, u"Restore Partition", f.restorable);
        break;
    case SelectionKind::Device:
        DeviceMenu(f, m);
        break;
    case SelectionKind::Partition:
        PartitionMenu(f, m);
        break;
    case SelectionKind::VirtualPartition:
    case SelectionKind::Other:
        break;
    }
    m.Properties();
    return m.rows;
}

sViewButtons ViewButtons(const sSelectionFacts& f)
{
    sViewButtons b;
    if (f.kind == SelectionKind::None)
        return b;
    const std::vector<sMenuRow> menu = BuildViewMenu(f);
    b.create = Has(menu, ID_PARTITION_CREATE);
    b.remove = Has(menu, ID_PARTITION_DELETE);
    b.format = Has(menu, ID_PARTITION_FORMAT);
    b.attributes = Has(menu, ID_PARTITION_ATTRIBUTES);
    b.hexEditor = true;
    b.properties = true;
    return b;
}

} // namespace partview
