// Editing MBR disks: creating, deleting and retyping partitions, the
// active flag, the extended container's size and its chain of EBRs.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/DeviceSectorIo.h"
#include "kernel/devices/ExtendedChain.h"
#include "kernel/devices/MbrEntries.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/PartitionLetters.h"
#include "kernel/base/SectorBuffer.h"
#include "kernel/os/SectorTransfer.h"

#include <cstring>
#include <vector>

namespace {

// The type of the entry that covers a GPT disk in sector 0 (PutProtectiveEntry writes it).
// CreatePartition and SetPartitionType refuse it, as an ordinary partition carrying it would make
// the disk look like a GPT one.
constexpr uint8_t kProtectiveType = 0xEE;
// ResizeExtendedPartition gives the container this type whatever its entry held before; the links
// inside the chain use 0x05 instead.
constexpr uint8_t kLbaExtendedType = 0x0F;

bool IsPlainDisk(const CKDevice& d)
{
    return d.GetKind() == kKindFixedDisk || d.GetKind() == kKindRemovableDisk;
}

// What every editor asks of the device; gptToo lets a GPT disk through
// (the caller hands it to the GPT editors).
uint8_t CheckEditable(const CKDevice& d, bool gptToo)
{
    if (d.GetTotalSectors() <= 0)
        return PartResult::NotReady;
    if (!IsTransferSectorSize(d.GetBytesPerSector()) || !d.HasMbr() || !d.IsInitialized() || !IsPlainDisk(d))
        return PartResult::NotSupported;
    if (!gptToo && d.GetGptHeaderPosition() >= 0)
        return PartResult::NotSupported;
    return PartResult::Done;
}

// A disk without signature gets one before its table changes (and a fresh
// sector 0 when it had no table mark).
uint8_t SignDisk(CKDevice& d)
{
    if (d.GetDiskSignature() != 0)
        return PartResult::Done;
    SectorBuffer sector(d.GetBytesPerSector());
    if (d.ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;
    // With the mark in place, boot code and table stay and just the signature is added. Without
    // it, the 64 table bytes mean nothing, so boot code is written and the table cleared in the
    // same step. The -1 asks for a random signature.
    const bool marked = sector[510] == 0x55 && sector[511] == 0xAA;
    return d.InitializeDisk(!marked, !marked, true, -1, nullptr, false);
}

// A GPT disk comes back with Done but unsigned, so a caller passing gptToo must test the header
// position itself before it touches MBR entries. Signing re-reads the partition table, which is
// why the editors look up their partitions after this call and not before.
uint8_t Prepare(CKDevice& d, bool gptToo)
{
    const uint8_t check = CheckEditable(d, gptToo);
    if (check != PartResult::Done || d.GetGptHeaderPosition() >= 0)
        return check;
    return SignDisk(d);
}

// A partition's segment is the sector of the table that describes it: 0 for an entry in sector 0,
// the EBR's sector for a logical drive. Returns null when the disk has no container.
CKPartition* FindContainer(const CKDevice& d)
{
    for (uint32_t i = 0; CKPartition* p = d.GetPartition(i, PartFilter::All); ++i)
        if (p->GetSegment() == 0 && p->GetFileSystem() == FsCode::Extended)
            return p;
    return nullptr;
}

// Needs the exact first sector; a sector inside a partition does not match, and free areas are
// passed over.
CKPartition* FindUsedAt(const CKDevice& d, int64_t start)
{
    for (uint32_t i = 0; CKPartition* p = d.GetPartition(i, PartFilter::All); ++i)
        if (p->GetFirstSector() == start && p->GetFileSystem() != FsCode::Unallocated)
            return p;
    return nullptr;
}

// The range must fit the disk and the table's 32-bit fields.
uint8_t CheckRange(const CKDevice& d, int64_t start, int64_t size)
{
    if (start < 0 || size <= 0)
        return PartResult::BadArgument;
    // Subtracting the size keeps the first test free of overflow, and the sum after it is formed
    // only once it is known to lie within the disk. With 1000 sectors and size 200, start 800
    // passes (it ends exactly at the disk's end) and 801 fails.
    if (start > d.GetTotalSectors() - size || start + size > mbr::kLimit)
        return PartResult::BeyondEnd;
    return PartResult::Done;
}

// The end is the first sector after the partition. With 63 sectors per track and 255 heads a
// cylinder has 16065 sectors: 63 to 16065 is aligned, while a start of 2048 is not, as 2048 % 63
// is 32.
bool Aligned(const CKDevice& d, int64_t start, int64_t end)
{
    const int64_t track = d.GetSectorsPerTrack();
    const int64_t cylinder = track * d.GetHeads();
    return start % track == 0 && end % cylinder == 0;
}

// The chain of the container as it is on the disk.
uint8_t WalkContainer(CKDevice& d, const CKPartition& container, sChainWalk& walk)
{
    // Editors rebuild the chain from this walk and not from the kernel's partition list, so what
    // they write back starts from what the EBRs say now.
    CKDeviceSectorIo io(d);
    return WalkExtendedChain(io, container.GetFirstSector(), container.GetSize(), walk);
}

// After the table sectors: wipe, the system's re-read, the letter through
// the system, the kernel's re-read and the kernel's letter (only one the
// system really gave).
uint8_t Finish(CKDevice& d, int64_t start, bool wipe, uint8_t letter)
{
    // One result has to stand for several steps: a failed re-read replaces anything before it,
    // while a failed letter is reported only if nothing else went wrong. A failed wipe does not
    // stop the later steps, because the table is already on the disk.
    uint8_t result = PartResult::Done;
    if (wipe) {
        SectorBuffer zero(d.GetBytesPerSector());
        if (d.WriteSectors(start, 1, zero) != 0)
            result = PartResult::WriteError;
    }
    bool lettered = false;
    if (::RefreshPartitionTable(d.GetId()) != 0) {
        result = PartResult::RefreshFailed;
    } else if (letter < 26) {
        // The system finds the partition by its byte offset: sector 2048 with 512-byte sectors is
        // 1048576.
        lettered = AssignDriveLetter(d.GetId(), static_cast<uint64_t>(start) * d.GetBytesPerSector(), letter) == 0;
        if (!lettered && result == PartResult::Done)
            result = PartResult::LetterFailed;
    }
    // This must come before SetDriveLetter, which searches the kernel's list for a partition at
    // this start; a new one gets there through this read.
    d.ReadPartitionTable(0, 0);
    if (lettered)
        d.SetDriveLetter(letter, start);
    return result;
}

// After a delete: the letter is gone first; a failed re-read wins.
uint8_t FinishRemoval(CKDevice& d, CKPartition* removed)
{
    // The letter is taken while the pointer still belongs to the current list, so before
    // ReadPartitionTable. A null partition counts as nothing to remove.
    const uint8_t letter = removed ? RemovePartitionLetter(removed) : PartResult::Done;
    const uint16_t refresh = ::RefreshPartitionTable(d.GetId());
    d.ReadPartitionTable(0, 0);
    return refresh != 0 ? PartResult::RefreshFailed : letter;
}

// The kernel reads the table even when the system's refresh failed, so its own list follows the
// disk in either case.
uint8_t RefreshAndRead(CKDevice& d)
{
    const uint16_t refresh = ::RefreshPartitionTable(d.GetId());
    d.ReadPartitionTable(0, 0);
    return refresh != 0 ? PartResult::RefreshFailed : PartResult::Done;
}

} // namespace

// Writes the whole chain anew and returns 1, or 0 on failure. The plan yields one EBR sector per
// drive in list order, so both share an index. A failed plan writes nothing; a failed write stops
// the loop with the sectors before it already replaced.
uint32_t CKDevice::WriteExtendedChain(int64_t containerStart, const tVECTOR<_part_info>& list)
{
    std::vector<int64_t> ebrs;
    if (!PlanExtendedChain(containerStart, m_sectorsPerTrack, list, ebrs) ||
        (!ebrs.empty() && ebrs.back() >= m_totalSectors))
        return 0;
    // A chain whose first drive keeps its EBR further in starts with a
    // sector that only links to it.
    std::vector<int64_t> sectors;
    // Runs parallel to sectors: the drive's index in the list, or -1 for a sector without a drive.
    // Container 2048 with its first EBR at 6144 gives sectors {2048, 6144} and items {-1, 0}. An
    // empty list gives {2048} and {-1}, a single EBR without entries, which is how an empty
    // container is written.
    std::vector<int> items;
    if (ebrs.empty() || ebrs.front() != containerStart) {
        sectors.push_back(containerStart);
        items.push_back(-1);
    }
    for (size_t i = 0; i < ebrs.size(); ++i) {
        sectors.push_back(ebrs[i]);
        items.push_back(static_cast<int>(i));
    }
    for (size_t k = 0; k < sectors.size(); ++k) {
        SectorBuffer sector(m_bytesPerSector);
        sector[510] = 0x55;
        sector[511] = 0xAA;
        // The drive's own entry takes slot 0 and the link slot 1; in a sector that only links, the
        // link moves up to slot 0.
        int slot = 0;
        if (items[k] >= 0) {
            const _part_info& r = *list.GetAt(static_cast<uint32_t>(items[k]));
            // A type of 0 would mark the entry as empty and the drive would drop out of the chain,
            // so it is stored as 1.
            const uint8_t type = r.partitionType != 0 ? r.partitionType : 1;
            // A drive's start counts from its own EBR: EBR 2048 and drive 2111 store 63.
            // SetPartitionType relies on this when it adds the segment back.
            mbr::StoreEntry(*this, mbr::Entry(sector, slot++), r.active != 0 ? 0x80 : 0, type, PartInfoFirst(r),
                            PartInfoEnd(r) - 1, static_cast<uint32_t>(PartInfoFirst(r) - sectors[k]),
                            static_cast<uint32_t>(r.size));
        }
        if (k + 1 < sectors.size()) {
            // A link's start counts from the container, not from this EBR, and its size runs from
            // the next EBR to the end of that EBR's drive. With the container at 2048, the next
            // EBR at 206848 and its drive ending before 309248, the link stores start 204800 and
            // size 102400.
            const int64_t next = sectors[k + 1];
            const _part_info& r = *list.GetAt(static_cast<uint32_t>(items[k + 1]));
            const int64_t end = PartInfoEnd(r);
            mbr::StoreEntry(*this, mbr::Entry(sector, slot), 0, 0x05, next, end - 1,
                            static_cast<uint32_t>(next - containerStart), static_cast<uint32_t>(end - next));
        }
        if (WriteSectors(sectors[k], 1, sector) != 0)
            return 0;
    }
    return 1;
}

// The free area around the range decides what is made: one inside the container gives a logical
// drive and a rewritten chain, one outside gives an entry in sector 0. The file system serves to
// derive a type when partitionType is 0 and to ask for a container; nothing is formatted here.
uint8_t CKDevice::CreatePartition(int64_t start, int64_t size, uint8_t fileSystem, uint8_t partitionType,
                                  bool ignoreAlignment, bool wipe, uint8_t letter)
{
    uint8_t result = Prepare(*this, true);
    if (result != PartResult::Done)
        return result;
    // The file system, the type and the alignment flag are not handed on to the GPT editor.
    if (m_gptHeader >= 0)
        return CreateGptPartition(start, size, wipe, letter);
    result = CheckRange(*this, start, size);
    if (result != PartResult::Done)
        return result;
    const int64_t end = start + size;
    if (!ignoreAlignment && !Aligned(*this, start, end))
        return PartResult::BadArgument;
    if (fileSystem == FsCode::Unallocated)
        return PartResult::BadArgument;

    CKPartition* container = FindContainer(*this);
    CKPartition* area = nullptr;
    // The container is skipped because its range also covers the drives and free areas inside it
    // and would hide them. The whole range must lie in one area: a range that crosses a border
    // finds none and ends as NoRoom, like one inside a used partition.
    for (uint32_t i = 0; CKPartition* p = GetPartition(i, PartFilter::All); ++i)
        if (p != container && p->GetFirstSector() <= start && end <= p->GetFirstSector() + p->GetSize()) {
            area = p;
            break;
        }
    if (!area || area->GetFileSystem() != FsCode::Unallocated)
        return PartResult::NoRoom;

    if (area->GetSegment() != 0) {
        // A logical drive: never a container, never a protective entry.
        uint8_t type = partitionType;
        if (type == 0) {
            const std::optional<uint8_t> own = FsCodeToPartitionType(fileSystem, false);
            type = own ? *own : 0;
        }
        if (fileSystem == FsCode::Extended || type == 0 || IsContainerType(type) || type == kProtectiveType)
            return PartResult::BadArgument;
        if (!container)
            return PartResult::NoExtended;
        const int64_t containerEnd = container->GetFirstSector() + container->GetSize();
        if (end > containerEnd)
            return PartResult::NoRoom;
        sChainWalk walk;
        result = WalkContainer(*this, *container, walk);
        if (result != PartResult::Done)
            return result;
        // The new drive joins a copy of the drives found on the disk, and the list is sorted
        // before planning, since each EBR links to the drive that follows it in the list.
        PartInfoList list;
        list.Copy(walk.logicals);
        AddLayoutRecord(list, 0, 0, start, size, fileSystem, type);
        SortPartInfo(list);
        // WriteExtendedChain plans again by itself, but it returns 0 for a bad plan and a failed
        // write alike. Planning here first lets a lack of space be told as NoRoom before any EBR
        // is written.
        std::vector<int64_t> ebrs;
        if (!PlanExtendedChain(container->GetFirstSector(), m_sectorsPerTrack, list, ebrs))
            return PartResult::NoRoom;
        if (!WriteExtendedChain(container->GetFirstSector(), list))
            return PartResult::WriteError;
        // Sector 0 needs no change for a logical drive, as the container's entry keeps its place
        // and size.
        return Finish(*this, start, wipe, letter);
    }

    uint8_t type = partitionType;
    if (type == 0) {
        const std::optional<uint8_t> own = FsCodeToPartitionType(fileSystem, true);
        type = own ? *own : 0;
    }
    // A container is one the kernel's own reader walks; nothing else may
    // carry a type that some tool walks as one.
    const bool newContainer = fileSystem == FsCode::Extended;
    if (type == 0 || type == kProtectiveType ||
        (newContainer ? PartitionTypeToFsCode(type) != FsCode::Extended : IsContainerType(type)))
        return PartResult::BadArgument;
    if (newContainer && container)
        return PartResult::ExtendedExists;
    SectorBuffer sector(m_bytesPerSector);
    if (ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;
    // Negative when all four entries are taken, even if the disk still has free space.
    const int slot = mbr::FindEmptyEntry(sector);
    if (slot < 0)
        return PartResult::NotFound;
    // The table on the disk decides: an entry there may cover the range
    // even when the layout shown does not.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = mbr::Entry(sector, i);
        if (e[4] == 0)
            continue;
        const int64_t first = mbr::EntryStart(e);
        // Both ranges exclude their end, so neighbours may touch: an entry at 2048 with 1000
        // sectors allows a new start of 3048 but refuses 3047.
        if (first < end && start < first + mbr::EntrySize(e))
            return PartResult::NoRoom;
    }
    mbr::StoreEntry(*this, mbr::Entry(sector, slot), 0, type, start, end - 1, static_cast<uint32_t>(start),
                    static_cast<uint32_t>(size));
    // Sorting can move entries, so slot must not be used after this.
    mbr::SortEntries(sector);
    if (newContainer) {
        // Its first EBR goes first: a container in sector 0 always finds
        // an empty chain, never what the sector held before.
        tVECTOR<_part_info> none;
        if (!WriteExtendedChain(start, none))
            return PartResult::WriteError;
    }
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    // A container's first sector is its (new) first EBR: it is not wiped.
    return Finish(*this, start, wipe && !newContainer, letter);
}

// A logical drive goes by rewriting the chain without it, a primary by removing its entry in
// sector 0. The sectors of the partition itself are not erased in either case.
uint8_t CKDevice::DeletePartition(int64_t start)
{
    uint8_t result = Prepare(*this, true);
    if (result != PartResult::Done)
        return result;
    if (m_gptHeader >= 0)
        return DeleteGptPartition(start);
    CKPartition* partition = FindUsedAt(*this, start);
    if (!partition)
        return PartResult::NotFound;
    // Passing false makes this fail with NoRoom while the container still holds drives; removing
    // them along with it takes a direct call with true.
    if (partition->GetSegment() == 0 && partition->GetFileSystem() == FsCode::Extended)
        return DeleteExtendedPartition(false);

    CKPartition* container = FindContainer(*this);
    if (partition->GetSegment() != 0) {
        if (!container)
            return PartResult::NotFound;
        sChainWalk walk;
        result = WalkContainer(*this, *container, walk);
        if (result != PartResult::Done)
            return result;
        // The remaining drives are copied and chained anew. If the last drive goes, the list is
        // empty and the container stays with one empty EBR.
        PartInfoList rest;
        bool found = false;
        for (uint32_t i = 0; i < walk.logicals.GetCount(); ++i) {
            const _part_info& r = *walk.logicals.GetAt(i);
            if (PartInfoFirst(r) == start)
                found = true;
            else
                rest.Add(r);
        }
        // The kernel's list showed the drive but the chain on the disk does not hold it, so
        // nothing is written.
        if (!found)
            return PartResult::NotFound;
        if (!WriteExtendedChain(container->GetFirstSector(), rest))
            return PartResult::WriteError;
        return FinishRemoval(*this, partition);
    }

    if (start >= mbr::kLimit)
        return PartResult::NotFound;
    SectorBuffer sector(m_bytesPerSector);
    if (ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; ++i) {
        const uint8_t* e = mbr::Entry(sector, i);
        // Container entries are excluded here, so one cannot be removed without the check for
        // logical drives in DeleteExtendedPartition.
        if (e[4] != 0 && mbr::EntryStart(e) == static_cast<uint64_t>(start) && !IsContainerType(e[4]))
            slot = i;
    }
    if (slot < 0)
        return PartResult::NotFound;
    mbr::RemoveEntry(sector, slot);
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    return FinishRemoval(*this, partition);
}

// Finds the container by its type in sector 0, so it does not depend on the layout showing one.
// The EBRs are left on the disk; without the entry nothing leads to them.
uint8_t CKDevice::DeleteExtendedPartition(bool deleteLogicals)
{
    uint8_t result = Prepare(*this, false);
    if (result != PartResult::Done)
        return result;
    SectorBuffer sector(m_bytesPerSector);
    if (ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; ++i)
        if (IsContainerType(mbr::Entry(sector, i)[4]))
            slot = i;
    if (slot < 0)
        return PartResult::NotFound;
    // The drives are gathered before any letter is removed, so the NoRoom refusal leaves every
    // letter in place.
    std::vector<CKPartition*> logicals;
    for (uint32_t i = 0; CKPartition* p = GetPartition(i, PartFilter::Logical | PartFilter::Used); ++i)
        logicals.push_back(p);
    if (!logicals.empty() && !deleteLogicals)
        return PartResult::NoRoom;
    uint8_t letters = PartResult::Done;
    // A letter that cannot be removed does not stop the deletion; it is reported at the end,
    // unless the write or the re-read fails.
    for (CKPartition* p : logicals)
        if (RemovePartitionLetter(p) != PartResult::Done)
            letters = PartResult::LetterFailed;
    mbr::RemoveEntry(sector, slot);
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    result = RefreshAndRead(*this);
    return result != PartResult::Done ? result : letters;
}

// Works for primaries and logical drives alike, because the segment names the table sector to
// change. It does its own checks instead of calling Prepare, so a disk without a signature does
// not get one here.
uint8_t CKDevice::SetPartitionType(int64_t start, uint8_t fileSystem, uint8_t partitionType)
{
    if (m_totalSectors <= 0)
        return PartResult::NotReady;
    if (!IsTransferSectorSize(m_bytesPerSector) || !IsPlainDisk(*this) || m_gptHeader >= 0)
        return PartResult::NotSupported;
    if (start == 0 || m_partitions.GetCount() == 0)
        return PartResult::NotFound;
    CKPartition* partition = FindUsedAt(*this, start);
    if (!partition)
        return PartResult::NotFound;
    const int64_t segment = partition->GetSegment();
    uint8_t type = partitionType;
    if (type == 0) {
        const std::optional<uint8_t> own = FsCodeToPartitionType(fileSystem, segment == 0);
        type = own ? *own : 0;
    }
    // A container's type stays (its drives would be orphaned), no data
    // partition becomes one (its boot sector would be walked as an EBR),
    // and no entry becomes a protective GPT entry.
    if (type == 0 || partition->GetFileSystem() == FsCode::Extended || IsContainerType(type) ||
        type == kProtectiveType)
        return PartResult::BadArgument;
    SectorBuffer sector(m_bytesPerSector);
    if (ReadSectors(segment, 1, sector) != 0)
        return PartResult::ReadError;
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; ++i) {
        const uint8_t* e = mbr::Entry(sector, i);
        // The entry's start is relative to its table: EBR 206848 plus 63 is the drive at 206911,
        // and with segment 0 the stored start is already the disk's sector. Links are skipped
        // since theirs counts from the container and the sum would point elsewhere.
        if (e[4] != 0 && !IsContainerType(e[4]) && segment + mbr::EntryStart(e) == start)
            slot = i;
    }
    if (slot < 0)
        return PartResult::NotFound;
    // One byte changes; the start, size and active flag stay as they were.
    mbr::Entry(sector, slot)[4] = type;
    if (WriteSectors(segment, 1, sector) != 0)
        return PartResult::WriteError;
    return RefreshAndRead(*this);
}

// A start of -1 clears the flag everywhere: slot stays -1, so the loop below writes 0 into all
// four entries. For any other start a matching entry must exist, otherwise nothing is written.
uint8_t CKDevice::SetActivePartition(int64_t start)
{
    uint8_t result = Prepare(*this, false);
    if (result != PartResult::Done)
        return result;
    SectorBuffer sector(m_bytesPerSector);
    if (ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;
    int slot = -1;
    if (start != -1) {
        for (int i = 0; i < 4 && slot < 0 && start >= 0 && start < mbr::kLimit; ++i) {
            const uint8_t* e = mbr::Entry(sector, i);
            const uint8_t code = PartitionTypeToFsCode(e[4]);
            if (e[4] != 0 && mbr::EntryStart(e) == static_cast<uint64_t>(start) && code != FsCode::Unallocated &&
                code != FsCode::Extended && code != FsCode::Dynamic)
                slot = i;
        }
        if (slot < 0)
            return PartResult::NotFound;
    }
    for (int i = 0; i < 4; ++i)
        mbr::Entry(sector, i)[0] = i == slot ? 0x80 : 0;
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    // The flags are updated in the kernel's list directly, as this method does not re-read the
    // table. Logical drives get 0 too, since the flag is set in sector 0 only.
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        CKPartition* p = *m_partitions.GetAt(i);
        p->SetActive(slot >= 0 && p->GetSegment() == 0 && p->GetFirstSector() == start ? 1 : 0);
    }
    return ::RefreshPartitionTable(m_id) != 0 ? PartResult::RefreshFailed : PartResult::Done;
}

// Moves the borders of the container while its drives stay where they are. The checks on range,
// neighbours and drives come before the table sectors are changed.
uint8_t CKDevice::ResizeExtendedPartition(int64_t start, int64_t size, bool ignoreAlignment)
{
    uint8_t result = Prepare(*this, false);
    if (result != PartResult::Done)
        return result;
    result = CheckRange(*this, start, size);
    if (result != PartResult::Done)
        return result;
    const int64_t end = start + size;
    // The first track holds sector 0.
    if (start < m_sectorsPerTrack)
        return PartResult::BadArgument;
    if (!ignoreAlignment && !Aligned(*this, start, end))
        return PartResult::BadArgument;
    CKPartition* container = FindContainer(*this);
    if (!container || container->GetFirstSector() == 0)
        return PartResult::NotFound;
    const int64_t oldStart = container->GetFirstSector();
    // The container itself is left out, as its new range normally overlaps its old one.
    for (uint32_t i = 0; CKPartition* p = GetPartition(i, PartFilter::Primary | PartFilter::Used); ++i)
        if (p != container && p->GetFirstSector() < end && start < p->GetFirstSector() + p->GetSize())
            return PartResult::NoExtended;
    sChainWalk walk;
    result = WalkContainer(*this, *container, walk);
    if (result != PartResult::Done)
        return result;
    // Every drive keeps its place and its EBR; all must fit the new
    // container, or the chain written for it would leave some behind.
    for (uint32_t i = 0; i < walk.logicals.GetCount(); ++i) {
        const _part_info& r = *walk.logicals.GetAt(i);
        // The EBR counts as well as the drive: with an EBR at 2048 and its drive at 2111, a new
        // start of 2100 is refused although the drive itself would fit.
        if (r.segment < start || PartInfoEnd(r) > end)
            return PartResult::NoExtended;
    }
    std::vector<int64_t> ebrs;
    if (!PlanExtendedChain(start, m_sectorsPerTrack, walk.logicals, ebrs))
        return PartResult::NoExtended;

    SectorBuffer sector(m_bytesPerSector);
    if (ReadSectors(0, 1, sector) != 0)
        return PartResult::ReadError;
    int slot = -1;
    for (int i = 0; i < 4 && slot < 0; ++i) {
        const uint8_t* e = mbr::Entry(sector, i);
        if (IsContainerType(e[4]) && mbr::EntryStart(e) == static_cast<uint64_t>(oldStart))
            slot = i;
    }
    // If sector 0 has no container entry at the old start, the last entry is used, but only when
    // it is empty, so no other partition is overwritten.
    if (slot < 0) {
        if (!mbr::IsEntryEmpty(mbr::Entry(sector, 3)))
            return PartResult::NotFound;
        slot = 3;
    }
    mbr::StoreEntry(*this, mbr::Entry(sector, slot), 0, kLbaExtendedType, start, end - 1,
                    static_cast<uint32_t>(start), static_cast<uint32_t>(size));
    mbr::SortEntries(sector);
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    // The chain is rewritten although no drive moves, because links count from the container's
    // start. When that goes from 2048 to 1024, the link to an EBR at 206848 changes from 204800 to
    // 205824, and sector 1024 becomes a sector that only links to the first drive's EBR.
    if (!WriteExtendedChain(start, walk.logicals))
        return PartResult::WriteError;
    return RefreshAndRead(*this);
}
