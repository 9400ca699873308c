/*
 * Turns the LDM records of a dynamic disk group into partitions on its disks and virtual arrays
 * over them. ReadDatabase runs once per disk: it loads the group's records into four lists while
 * no disk record is held, and ties the matching disk record to the device. BuildDynamicVolumes or
 * AddDynamicPartitions then indexes the records by parent id and places the partitions; the former
 * goes on to build one array per volume. Both end in Reset, so they must follow the ReadDatabase
 * calls whose records they need. The link from a partition record to its placed partition carries
 * the result from PlacePartitions to BuildVolume.
 */
#include "kernel/devices/CKDynamicDatabase.h"

#include "kernel/devices/ArrayFactory.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDeviceMirror.h"
#include "kernel/devices/CKDeviceRaid5.h"
#include "kernel/devices/CKDeviceSpan.h"
#include "kernel/devices/CKDeviceStripe.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/VirtualDeviceIds.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

using namespace DynamicVolumes;

namespace {

// Component types as the database stores them; a mirror is ours.
constexpr uint8_t kMirror = 0;
constexpr uint8_t kStripe = 1;
constexpr uint8_t kSpan = 2;
// Also the highest type BuildVolume accepts, so a new type must be handled there too.
constexpr uint8_t kRaid5 = 3;
// Windows gives its database 2048 sectors. A damaged header may claim a
// whole disk; the search for the VMDB and the record slots stop this far
// into the area, so a terabyte of sectors is never read for it.
constexpr int64_t kMaxDatabaseSectors = 32768;

template <class T>
void DeleteAll(tVECTOR<T*>& records)
{
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        delete *records.GetAt(i);
    records.RemoveAll();
}

// The list owns the copy and DeleteAll frees it. If memory or the append fails, this one record is
// left out and loading goes on.
template <class T>
void KeepCopy(tVECTOR<T*>& records, const T& record)
{
    T* copy = new (std::nothrow) T(record);
    if (copy && !records.Add(copy))
        delete copy;
}

CKString Decimal(uint64_t value)
{
    CKString text(u"%d");
    text.FormatDec(static_cast<int64_t>(value));
    return text;
}

} // namespace

CKDynamicDatabase::~CKDynamicDatabase() { Reset(); }

// Frees the records and forgets the group. With m_disks empty, the next valid header loads its
// database afresh.
void CKDynamicDatabase::Reset()
{
    DeleteAll(m_disks);
    DeleteAll(m_partitions);
    DeleteAll(m_components);
    DeleteAll(m_volumes);
    m_ids.clear();
    m_groupId = CKString();
    m_lastDisk = 0;
    m_diskMatched = false;
}

uint16_t CKDynamicDatabase::ReadDatabase(CKDevice* device, int64_t lba)
{
    // The stack buffer below holds exactly one sector of this size, so a device with larger
    // sectors would overrun it. Such a device is passed over without an error.
    if (!device || device->GetBytesPerSector() != ldm::kSectorBytes)
        return 0;
    uint8_t sector[ldm::kSectorBytes];
    if (const uint16_t error = device->ReadSectors(lba, 1, sector))
        return error;
    // A sector without the mark is no header: it must not drop the group
    // another disk loaded.
    ldm::sPrivateHeader header;
    if (!ldm::ParsePrivateHeader(sector, header))
        return 0;
    // The id must be stored after this call, because Reset clears it.
    if (!m_groupId.IsEqual(header.groupId.c_str()))
        Reset();
    m_groupId = header.groupId;
    // If one disk's database gave no disk records, the next disk of the group is tried in its
    // place.
    if (m_disks.GetCount() == 0)
        LoadRecords(device, header);
    // Runs for every disk with a valid header, also when the records came from another disk.
    MatchDisk(device, header);
    return 0;
}

void CKDynamicDatabase::LoadRecords(CKDevice* device, const ldm::sPrivateHeader& header)
{
    // Every sector read lies inside the database area and the device.
    const int64_t total = device->GetTotalSectors();
    if (header.databaseSize <= 0 || header.databaseStart < 0 || header.databaseStart >= total)
        return;
    int64_t size = header.databaseSize < kMaxDatabaseSectors ? header.databaseSize : kMaxDatabaseSectors;
    // A header claiming 2048 sectors from sector 1000 on a device of 2500 is cut to 1500, so end
    // is 2500. The check above ensures at least one sector remains.
    if (size > total - header.databaseStart)
        size = total - header.databaseStart;
    const int64_t end = header.databaseStart + size;
    uint8_t sector[ldm::kSectorBytes];
    int64_t vmdb = header.databaseStart;
    uint32_t slotCount = 0;
    uint32_t firstSlotSectors = 0;
    for (;; ++vmdb) {
        if (vmdb >= end)
            return;
        // A sector that can't be read is passed over like one that doesn't parse, and the search
        // goes on to the next.
        if (device->ReadSectors(vmdb, 1, sector) == 0 && ldm::ParseVmdb(sector, slotCount, firstSlotSectors))
            break;
    }
    // The first slot's distance is counted from the VMDB sector, not from the start of the
    // database area.
    const int64_t first = vmdb + firstSlotSectors;
    ldm::sSlotRecord record;
    for (uint32_t k = 0; k < slotCount; ++k) {
        // Four slots share a sector: with first = 100, slot 6 lies in sector 101 at position 2. A
        // damaged slotCount does no harm to the bounds, as the loop stops at end.
        const int64_t at = first + k / 4;
        if (at >= end)
            break;
        // Read once for each group of four slots. After a failed read the buffer is cleared, or
        // the previous sector's slots would be parsed a second time.
        if (k % 4 == 0 && device->ReadSectors(at, 1, sector) != 0)
            std::memset(sector, 0, sizeof(sector));
        ldm::ParseSlot(sector + (k % 4) * ldm::kSlotBytes, record);
        Keep(record);
    }
}

// Stores one parsed slot in the list for its type; other types are dropped. The id is picked first
// so that a single set can cover all four types, whichever list the record goes to.
void CKDynamicDatabase::Keep(const ldm::sSlotRecord& record)
{
    uint64_t id = 0;
    switch (record.type) {
    case 0x32:
        id = record.component.id;
        break;
    case 0x33:
        id = record.partition.id;
        break;
    case 0x34:
        id = record.disk.id;
        break;
    case 0x51:
        id = record.volume.id;
        break;
    default:
        return;
    }
    try {
        // The first record with an id wins; a later one is ignored even if its type differs.
        if (!m_ids.insert(id).second)
            return;
    } catch (const std::bad_alloc&) {
        return;
    }
    switch (record.type) {
    case 0x32:
        KeepCopy(m_components, record.component);
        break;
    case 0x33:
        KeepCopy(m_partitions, record.partition);
        break;
    case 0x34:
        KeepCopy(m_disks, record.disk);
        break;
    case 0x51:
        KeepCopy(m_volumes, record.volume);
        break;
    default:
        break;
    }
}

void CKDynamicDatabase::MatchDisk(CKDevice* device, const ldm::sPrivateHeader& header)
{
    for (uint32_t i = 0; i < m_disks.GetCount(); ++i) {
        _ldm_34_device& disk = **m_disks.GetAt(i);
        // The record's kind decides how ids are compared: as GUIDs if it holds one, otherwise as
        // plain text.
        const bool same = disk.guidRecord ? ldm::SameGuidText(disk.diskId, header.diskId)
                                          : disk.diskId.IsEqual(header.diskId.c_str());
        if (!same)
            continue;
        // The start comes from the disk's own header, and PlacePartitions adds it to each
        // partition's start. A non-null device is what marks the disk as present from here on.
        disk.logicalStart = header.logicalStart;
        disk.device = device;
        // Remembered for AddDynamicPartitions, which handles just the disk matched last.
        m_lastDisk = disk.id;
        m_diskMatched = true;
        return;
    }
}

// The index stores positions in the lists, not pointers, so the lists must not change while it is
// in use. False means memory ran out, and the callers then build nothing.
bool CKDynamicDatabase::BuildIndex(sIndex& index) const
{
    try {
        for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
            const _ldm_33_partition& p = **m_partitions.GetAt(i);
            index.partitionsOfDisk[p.disk].push_back(i);
            index.partitionsOfComponent[p.parent].push_back(i);
        }
        for (uint32_t i = 0; i < m_components.GetCount(); ++i)
            index.componentsOfVolume[(*m_components.GetAt(i))->parent].push_back(i);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

// An unknown id gives a shared empty list, so callers can loop without a check; a damaged database
// may well name parents that don't exist.
const std::vector<uint32_t>& Indexed(const std::unordered_map<uint64_t, std::vector<uint32_t>>& map, uint64_t id)
{
    static const std::vector<uint32_t> none;
    const auto it = map.find(id);
    return it == map.end() ? none : it->second;
}

} // namespace

void CKDynamicDatabase::PlacePartitions(_ldm_34_device& disk, const sIndex& index)
{
    CKDevice* device = disk.device;
    if (!device)
        return;
    const int64_t total = device->GetTotalSectors();
    for (uint32_t i : Indexed(index.partitionsOfDisk, disk.id)) {
        _ldm_33_partition& p = **m_partitions.GetAt(i);
        // Already placed, so a second disk record with the same partitions can't add them twice.
        if (p.partition)
            continue;
        // Only partitions that lie on the disk.
        if (disk.logicalStart < 0 || p.size == 0 || p.start >= static_cast<uint64_t>(total) ||
            p.size > static_cast<uint64_t>(total) ||
            p.start + static_cast<uint64_t>(disk.logicalStart) > static_cast<uint64_t>(total) - p.size)
            continue;
        // The checks above bound both terms, so the sum can't overflow. With a total of 1000, a
        // logical start of 63 and a size of 200, a partition start of 737 ends exactly at the
        // disk's end and passes; 738 is refused.
        const int64_t start = static_cast<int64_t>(p.start) + disk.logicalStart;
        CKPartition* partition = new (std::nothrow)
            CKPartition(device, 0, 0, start, static_cast<int64_t>(p.size), FsCode::Dynamic, 0, nullptr);
        if (!partition)
            continue;
        partition->SetName(p.name);
        // Linked only once the device has accepted it. A record left without a partition counts as
        // missing in BuildVolume.
        if (device->AddDynamicPartition(partition))
            p.partition = partition;
    }
}

void CKDynamicDatabase::BuildDynamicVolumes(CKDevices& devices)
{
    sIndex index;
    // Without disks, volumes or an index nothing is built, but the Reset at the end still runs.
    if (m_disks.GetCount() > 0 && m_volumes.GetCount() > 0 && BuildIndex(index)) {
        bool absent = false;
        for (uint32_t i = 0; i < m_disks.GetCount(); ++i) {
            // All disks are done before the first volume, since a volume's members may lie on
            // several disks and BuildVolume looks only at partitions already placed.
            if ((*m_disks.GetAt(i))->device)
                PlacePartitions(**m_disks.GetAt(i), index);
            else
                absent = true;
        }
        if (absent)
            GetKernelProgress().Message(MessageClass::MissingDisks,
                                        CKString(GetKernelMessage(KernelMsg::NotAllDynamicDisks)));
        for (uint32_t i = 0; i < m_volumes.GetCount(); ++i)
            if (CKDevice* array = BuildVolume(**m_volumes.GetAt(i), index))
                devices.AddDevice(array);
    }
    Reset();
}

void CKDynamicDatabase::AddDynamicPartitions(CKDevice* device)
{
    sIndex index;
    if (m_disks.GetCount() > 0 && m_volumes.GetCount() > 0 && m_diskMatched && BuildIndex(index)) {
        for (uint32_t i = 0; i < m_disks.GetCount(); ++i) {
            _ldm_34_device& disk = **m_disks.GetAt(i);
            // The id must be that of the last match and the device the one given, so records tied
            // to another device are left alone.
            if (disk.id == m_lastDisk && disk.device == device) {
                PlacePartitions(disk, index);
                break;
            }
        }
    }
    Reset();
}

CKDevice* CKDynamicDatabase::BuildVolume(const _ldm_51_drive& volume, const sIndex& index)
{
    // Several components under one volume are copies of each other, which makes it a mirror
    // whatever type they store; a single component decides by its own type.
    const std::vector<uint32_t>& components = Indexed(index.componentsOfVolume, volume.id);
    if (components.empty())
        return nullptr;
    const _ldm_32_component* first = *m_components.GetAt(components.front());
    const uint8_t type = components.size() > 1 ? kMirror : first->type;
    // The size is unsigned in the record but signed in the device information, so anything above
    // INT64_MAX is refused before the cast.
    if (type > kRaid5 || volume.size == 0 || volume.size > static_cast<uint64_t>(INT64_MAX))
        return nullptr;

    // Members, and for a span their lengths.
    tVECTOR<CKPartition*> members;
    tVECTOR<int64_t> lengths;
    CKString names;
    // Keeps members, lengths and the name list in step, one entry each per call. A null record, or
    // one whose partition wasn't placed, becomes a null member shown as BAD.
    auto add = [&](const _ldm_33_partition* p) {
        if (!names.IsEmpty())
            names += u"+";
        names += u"[";
        names += p && p->partition ? p->name : CKString(u"BAD");
        names += u"]";
        members.Add(p ? p->partition : nullptr);
        lengths.Add(p ? static_cast<int64_t>(p->size) : 0);
    };
    const std::vector<uint32_t>& own = Indexed(index.partitionsOfComponent, first->id);
    if (type == kMirror) {
        for (uint32_t c : components)
            for (uint32_t i : Indexed(index.partitionsOfComponent, (*m_components.GetAt(c))->id))
                add(*m_partitions.GetAt(i));
    } else if (type == kSpan) {
        // Follows the pieces by volume offset, not record order: after a piece of 1000 sectors at
        // offset 0, the next must start at 1000.
        uint64_t offset = 0;
        for (uint32_t child = 0; child < first->children; ++child) {
            const _ldm_33_partition* found = nullptr;
            for (size_t i = 0; i < own.size() && !found; ++i) {
                const _ldm_33_partition* p = *m_partitions.GetAt(own[i]);
                if (p->volumeOffset == offset)
                    found = p;
            }
            // A gap or an absent piece ends the attempt, because everything behind it would be
            // shifted. The last test keeps the running offset from wrapping.
            if (!found || !found->partition || found->size > UINT64_MAX - offset)
                return nullptr;
            add(found);
            offset += found->size;
        }
    } else {
        for (uint32_t column = 0; column < first->children; ++column) {
            const _ldm_33_partition* found = nullptr;
            for (size_t i = 0; i < own.size() && !found; ++i) {
                const _ldm_33_partition* p = *m_partitions.GetAt(own[i]);
                // Columns are added in number order, as a member's position in the list is its
                // column in the array.
                if (p->column == column)
                    found = p;
            }
            // An absent column is added as null and not skipped, or the later columns would move
            // up one place.
            add(found);
        }
    }

    uint32_t missing = 0;
    const CKPartition* present = nullptr;
    uint32_t heads = 0, sectorsPerTrack = 0, bytesPerSector = 0;
    bool headsAgree = true;
    for (uint32_t i = 0; i < members.GetCount(); ++i) {
        const CKPartition* p = *members.GetAt(i);
        if (!p) {
            ++missing;
            continue;
        }
        const CKDevice* d = p->GetDevice();
        if (!present) {
            // The first present member sets the values the others are compared with.
            heads = d->GetHeads();
            sectorsPerTrack = d->GetSectorsPerTrack();
            bytesPerSector = d->GetBytesPerSector();
        } else {
            headsAgree = headsAgree && heads == d->GetHeads() && sectorsPerTrack == d->GetSectorsPerTrack();
            // Differing heads or tracks are tolerated, but the array has one sector size for all
            // members.
            if (bytesPerSector != d->GetBytesPerSector())
                return nullptr;
        }
        present = p;
    }
    // A stripe or span needs every member; a RAID 5 all but one (and 3 or
    // more, with a power-of-two unit); a mirror one.
    const uint8_t kind = type == kMirror  ? ArrayKind::Mirror
                         : type == kSpan  ? (members.GetCount() == 1 ? ArrayKind::Simple : ArrayKind::Span)
                         : type == kStripe ? ArrayKind::Stripe
                                           : ArrayKind::Raid5First;
    if (!present || ((type == kStripe || type == kSpan) && missing > 0) ||
        !IsArrayShapeSound(kind, first->stripeSize, members.GetCount(), missing))
        return nullptr;

    // Taken after all checks, so the only failure left that must release it is that of creating
    // the array.
    const uint8_t id = AcquireVirtualDeviceId();
    if (id == kNoDevice)
        return nullptr;
    sDeviceInformation info;
    info.deviceId = id;
    info.kind = kKindDynamicDisk;
    info.lbaMode = 1;
    // When the disks disagree no common geometry exists, so 1 head and 1 sector per track are
    // used.
    info.heads = headsAgree ? heads : 1;
    info.sectorsPerTrack = headsAgree ? sectorsPerTrack : 1;
    info.bytesPerSector = bytesPerSector;
    // The volume record sets the size, not the sum of its members.
    info.totalSectors = static_cast<int64_t>(volume.size);
    info.system_name = u"Dynamic ";
    info.system_name += type == kMirror  ? u"Mirror "
                        : type == kStripe ? u"Stripe "
                        : type == kRaid5  ? u"Raid5 "
                        : members.GetCount() == 1 ? u"Simple "
                                                  : u"Span ";
    info.system_name += u"#";
    info.system_name += Decimal(volume.id);
    info.bios_name = volume.name;
    info.bios_version = names;
    info.bios_serial = Decimal(volume.id);

    const uint32_t unit = static_cast<uint32_t>(first->stripeSize);
    CKDevice* array = nullptr;
    switch (kind) {
    case ArrayKind::Mirror:
        array = new (std::nothrow) CKDeviceMirror(volume.fileSystem, info, members);
        break;
    case ArrayKind::Stripe:
        array = new (std::nothrow) CKDeviceStripe(volume.fileSystem, info, unit, members);
        break;
    case ArrayKind::Raid5First:
        array = new (std::nothrow) CKDeviceRaid5(ArrayKind::Raid5First, volume.fileSystem, info, unit, members);
        break;
    default:
        // Serves both Simple and Span. Only this kind needs the lengths, to tell where one member
        // ends and the next begins.
        array = new (std::nothrow) CKDeviceSpan(volume.fileSystem, info, members, lengths);
        break;
    }
    if (!array)
        ReleaseVirtualDeviceId(id);
    return array;
}

CKDynamicDatabase& GetDynamicDatabase()
{
    // Created on the first call and kept until the program ends, so records stay loaded between
    // the calls for different disks.
    static CKDynamicDatabase database;
    return database;
}
