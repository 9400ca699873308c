/*
 * Builds the tree of places the hex view can jump to: partition tables, boot sectors and their
 * copies, FATs and the NTFS file tables. BuildTree takes the kernel, resets the context's root and
 * starts at the device, partition or drive level according to the context's type. The device level
 * calls the partition level, which calls itself for logical partitions and ends in
 * BuildVolumeEntries. A base sector is passed down the whole way, so that targets count from the
 * start of the view. CBuilder checks each target and gives out the command ids that FindEntry
 * later looks up.
 */
#include "ui/hexedit/NavigateTree.h"

#include "app/ExternalLib.h"
#include "kernel/api/BootSectorFacts.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Part.h"
#include "nodes/NodeKernel.h"
#include "ui/hexedit/ViewContextKinds.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace navigate {
namespace {

// Codes compared with Part::GetFileSystem and with the file system read from the boot sector
// itself.
constexpr uint8_t kFsFree = 0;
constexpr uint8_t kFsExtended = 1;
constexpr uint8_t kFsFat12 = 2;
constexpr uint8_t kFsFat16 = 4;
constexpr uint8_t kFsFat32 = 8;
constexpr uint8_t kFsNtfs = 16;
constexpr uint8_t kFsDynamic = 0x80;
constexpr uint8_t kFsUnknown = 0xFF;
// Selects which partitions GetPartitionCount and GetPartition deal with; the same value must go to
// both, or the index would not fit the count.
constexpr uint8_t kPrimaryRecords = 1;
constexpr uint8_t kLogicalRecords = 2;

std::u16string WithNumber(const std::u16string& text, int64_t number)
{
    const size_t at = text.find(u"%I64d");
    if (at == std::u16string::npos)
        return text;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
    std::u16string shown;
    for (const char* c = digits; *c; ++c)
        shown += static_cast<char16_t>(*c);
    // The placeholder is five characters long. Only the first one is replaced, and a text without
    // one comes back unchanged.
    return text.substr(0, at) + shown + text.substr(at + 5);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

std::u16string HeadingText(Part& part)
{
    std::u16string size;
    GetExternalLib().FormatByteSize(static_cast<int64_t>(part.GetTotalSize()), size, true);
    return nodetext::Of(part.GetDisplayName()) + u" [" + size + u"]";
}

} // namespace

// Appends a selectable entry. The returned reference points into parent.children, so use it before
// adding a sibling, as the callers here do.
sNavigateEntry& CBuilder::Add(sNavigateEntry& parent, const std::u16string& text, int64_t target, uint32_t kind)
{
    sNavigateEntry entry;
    // A place outside the view is no place.
    if (target < 0 || target >= m_viewUnits)
        target = -1;
    entry.target = target;
    entry.kind = kind;
    // Uses the target after the range check, so a place outside the view shows -1 as its number.
    entry.text = WithNumber(text, target);
    if (m_nextId <= kLastId)
        entry.command = m_nextId++;
    else
        entry.target = -1; // no id left: shown, greyed
    parent.children.push_back(std::move(entry));
    return parent.children.back();
}

sNavigateEntry& CBuilder::Heading(sNavigateEntry& parent, const std::u16string& text)
{
    sNavigateEntry entry;
    entry.text = text;
    entry.kind = kGoTo;
    // Command 0 marks a heading as not selectable; FindEntry refuses to search for 0.
    entry.command = 0;
    parent.children.push_back(std::move(entry));
    return parent.children.back();
}

void CBuilder::Separator(sNavigateEntry& parent)
{
    sNavigateEntry entry;
    entry.kind = kSeparator;
    parent.children.push_back(std::move(entry));
}

// The fileSystem argument is the partition's code, while facts holds what the sector says about
// itself. The sector may be null or short: the boot sector entry and its template are added even
// then, but fields read directly from it need raw.
void BuildVolumeEntries(const uint8_t* sector, size_t length, uint8_t fileSystem, int64_t base, CBuilder& builder,
                        sNavigateEntry& parent)
{
    builder.Add(parent, u"Boot Sector (%I64d)", base, kGoTo);
    const sBootSectorFacts facts = ReadBootSectorFacts(sector, length);
    const bool raw = sector && length >= 512;
    // The copy: FAT32's backup sector field counts only inside the reserved
    // area (0 means none); NTFS keeps its copy in the volume's last sector.
    int64_t copy = -1;
    if (facts.fileSystem == kFsFat32 && raw) {
        const uint16_t backup = Le16(sector + 50);
        // A backup at 6 with 32 reserved sectors is accepted; with base 2048 the copy is at 2054.
        if (backup > 0 && backup < facts.reservedSectors)
            copy = backup;
    } else if (facts.fileSystem == kFsNtfs && facts.totalSectors > 0) {
        copy = facts.totalSectors - 1;
    }
    if (copy >= 0)
        builder.Add(parent, u"Boot Sector Copy (%I64d)", base + copy, kGoTo);
    builder.Add(parent, u"Boot Sector (Template)", base, kBootSectorEditor);

    const bool fat = fileSystem == kFsFat12 || fileSystem == kFsFat16 || fileSystem == kFsFat32;
    if (fat && raw) {
        const int64_t reserved = Le16(sector + 14);
        // FAT32 has its FAT size in a 32-bit field at 36, FAT12 and FAT16 in a 16-bit one at 22.
        // With base 2048, 32 reserved sectors and a size of 1000, FAT1 is at 2080 and FAT2 at
        // 3080.
        const int64_t fatSize = fileSystem == kFsFat32 ? Le32(sector + 36) : Le16(sector + 22);
        builder.Separator(parent);
        builder.Add(parent, u"FAT1 (%I64d)", base + reserved, kGoTo);
        if (facts.fatCount == 2)
            builder.Add(parent, u"FAT2 (%I64d)", base + reserved + fatSize, kGoTo);
    } else if (fileSystem == kFsNtfs && facts.fileSystem == kFsNtfs) {
        const int64_t spc = facts.sectorsPerCluster;
        builder.Separator(parent);
        // Cluster numbers become sectors before the base is added: cluster 786432 at 8 sectors
        // each, with base 2048, gives 6293504.
        builder.Add(parent, u"$MFT (%I64d)", base + facts.mftCluster * spc, kGoTo);
        builder.Add(parent, u"$MFT Mirror (%I64d)", base + facts.mirrorCluster * spc, kGoTo);
    }
}

// The base is the partition's first sector as the view counts: its place on the disk in a device
// view, 0 when the view shows the partition or drive itself.
void BuildPartitionEntries(Part* part, int64_t base, sNavigateEntry* parent, CBuilder& builder)
{
    if (!part || !parent)
        return;
    std::unique_ptr<Drive> drive(part->GetDrive());
    const uint8_t code = part->GetFileSystem();
    // Without a drive, only free, dynamic and unknown areas get entries; other codes get none.
    if (!drive && code != kFsExtended) {
        if (code == kFsFree || code == kFsDynamic || code == kFsUnknown) {
            builder.Add(*parent, u"Boot Sector (%I64d)", base, kGoTo);
            sNavigateEntry& tmpl = builder.Add(*parent, u"Boot Sector (Template)", base, kBootSectorEditor);
            // The template line stays visible but leads nowhere, as there is no known volume to
            // edit.
            tmpl.target = -1;
        }
        return;
    }
    if (code == kFsExtended) {
        builder.Add(*parent, u"Partition Table (%I64d)", base, kGoTo);
        builder.Add(*parent, u"Partition Table (Template)", base, kPartitionTableEditor);
        builder.Separator(*parent);
        if (drive)
            return;
        std::unique_ptr<Device> device(part->GetDevice());
        if (!device)
            return;
        const int64_t extendedFirst = part->GetFirstSector();
        const uint32_t count = device->GetPartitionCount(kLogicalRecords);
        for (uint32_t i = 0; i < count; ++i) {
            std::unique_ptr<Part> logical(device->GetPartition(i, kLogicalRecords));
            if (!logical)
                continue;
            sNavigateEntry& heading = builder.Heading(*parent, HeadingText(*logical));
            // Taking the distance from the extended partition's start works for either kind of
            // base. With the extended one at 1000000 and a logical one at 1002048, a device view
            // gets 1002048 and a partition view 2048.
            BuildPartitionEntries(logical.get(), base + (logical->GetFirstSector() - extendedFirst), &heading, builder);
        }
        return;
    }
    tVECTOR<uint8_t> read;
    std::vector<uint8_t> sector;
    // A failed read leaves the sector empty, and BuildVolumeEntries is then given a null pointer
    // and length 0.
    if (part->ReadSector(0, read) == 0)
        for (uint32_t i = 0; i < read.GetCount(); ++i)
            sector.push_back(*read.GetAt(i));
    BuildVolumeEntries(sector.empty() ? nullptr : sector.data(), sector.size(), code, base, builder, *parent);
}

void BuildDeviceEntries(Device* device, sNavigateEntry& root, CBuilder& builder)
{
    if (!device)
        return;
    if (device->HasMbr()) {
        builder.Add(root, u"Partition Table", 0, kGoTo);
        builder.Add(root, u"Partition Table (Template)", 0, kPartitionTableEditor);
    }
    const uint32_t count = device->GetPartitionCount(kPrimaryRecords);
    if (count != 0)
        builder.Separator(root);
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<Part> part(device->GetPartition(i, kPrimaryRecords));
        // A partition that cannot be fetched is left out, and the rest are still listed.
        if (!part)
            continue;
        sNavigateEntry& heading = builder.Heading(root, HeadingText(*part));
        BuildPartitionEntries(part.get(), part->GetFirstSector(), &heading, builder);
    }
}

bool BuildTree(CViewContext& context)
{
    // Held until the function returns, since building reads sectors and partitions. If the kernel
    // is not available, the function leaves before the root is reset and the earlier tree stays.
    CKernelTry kernel;
    if (!kernel.Held())
        return false;
    sNavigateEntry& root = context.GetNavigateRoot();
    root = sNavigateEntry();
    root.text = u"Disk Access Points";
    CBuilder builder(context.GetBlockCount());
    try {
        // A context of none of these types gets just the titled root, and the result is still
        // true.
        if (auto* device = dynamic_cast<CViewContextDevice*>(&context)) {
            BuildDeviceEntries(device->GetDevice(), root, builder);
        } else if (auto* partition = dynamic_cast<CViewContextPartition*>(&context)) {
            BuildPartitionEntries(partition->GetPartition(), 0, &root, builder);
        } else if (auto* drive = dynamic_cast<CViewContextDrive*>(&context); drive && drive->GetDrive()) {
            // The Part from the drive is owned and freed here, unlike the device and partition
            // pointers above, which are only borrowed from their contexts.
            std::unique_ptr<Part> part(drive->GetDrive()->GetPartition());
            BuildPartitionEntries(part.get(), 0, &root, builder);
        }
    } catch (...) {
        // A tree cut short is still a tree: what was built stays.
    }
    return true;
}

// Searches depth first, the entry itself before its children. The result points into the tree, so
// it must not be kept across another BuildTree, which discards the old entries.
const sNavigateEntry* FindEntry(const sNavigateEntry& entry, uint32_t command)
{
    if (command == 0)
        return nullptr;
    if (entry.command == command)
        return &entry;
    for (const sNavigateEntry& child : entry.children)
        if (const sNavigateEntry* found = FindEntry(child, command))
            return found;
    return nullptr;
}

} // namespace navigate
