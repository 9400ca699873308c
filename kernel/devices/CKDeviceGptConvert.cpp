// Turning an MBR disk into a GPT disk and back, keeping the partitions.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/GptGuid.h"
#include "kernel/devices/GptTable.h"
#include "kernel/devices/GptTypes.h"
#include "kernel/devices/SectorZero.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/base/SectorBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int64_t kFirstUsable = 34;                  // after sector 0, the header and 32 entry sectors
constexpr int64_t kTrailer = 33;                      // the copy's 32 entry sectors and its header
constexpr int64_t kReservedFirst = 34;
constexpr int64_t kReservedLast = 65569;              // a 32 MiB Microsoft reserved partition
constexpr uint64_t kMbrLimit = 0x100000000ull;        // MBR entries hold 32-bit sectors

bool IsPlainDisk(const CKDevice& d)
{
    return d.GetBytesPerSector() == 512 && (d.GetKind() == kKindFixedDisk || d.GetKind() == kKindRemovableDisk);
}

void FillEntry(uint8_t* raw, uint8_t typeIndex, int64_t first, int64_t last)
{
    const sGptTypeRow* row = GetGptTypeRow(typeIndex);
    sGptEntry e;
    std::copy(row->guid.bytes, row->guid.bytes + 16, e.typeGuid);
    FillRandomGuid(e.uniqueGuid);
    e.firstLba = static_cast<uint64_t>(first);
    e.lastLba = static_cast<uint64_t>(last);
    for (uint32_t i = 0; i < gpt::kNameUnits && row->name[i] != 0; ++i)
        e.name[i] = row->name[i];
    StoreGptEntry(e, raw);
}

bool IsGptBasicDataCode(uint8_t code)
{
    return code == FsCode::Fat12 || code == FsCode::Fat16 || code == FsCode::Fat32 || code == FsCode::Ntfs ||
           code == FsCode::Udf || code == FsCode::Unknown;
}

bool IsMbrDataCode(uint8_t code)
{
    return code == FsCode::Fat12 || code == FsCode::Fat16 || code == FsCode::Fat32 || code == FsCode::Ntfs ||
           code == FsCode::Udf;
}

} // namespace

uint8_t CKDevice::InitializeGptDisk(bool reservedPartition, bool bootCode, bool setSignature, int32_t signature)
{
    if (m_totalSectors <= 0)
        return PartResult::NotReady;
    if (!IsPlainDisk(*this) || !HasMbr() || m_gptHeader >= 0)
        return PartResult::NotSupported;
    // Both copies of the table and at least one usable sector (the whole
    // reserved partition when one is asked for) must fit.
    const int64_t lastUsable = m_totalSectors - 1 - kTrailer;
    if (lastUsable < kFirstUsable || (reservedPartition && lastUsable < kReservedLast))
        return PartResult::NoRoom;

    // Everything is checked before anything changes: no letter is removed
    // and nothing written for a layout that cannot be converted.
    auto table = std::make_unique<sGptTable>();
    uint32_t used = 0;
    if (reservedPartition)
        FillEntry(table->Entry(used++), GptType::Reserved, kReservedFirst, kReservedLast);
    const int64_t lowest = reservedPartition ? kReservedLast + 1 : kFirstUsable;
    int64_t previousEnd = lowest;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        const CKPartition* p = *m_partitions.GetAt(i);
        const uint8_t code = p->GetFileSystem();
        if (code == FsCode::Unallocated || code == FsCode::Extended || p->GetSize() <= 0)
            continue;
        if (!IsGptBasicDataCode(code))
            return PartResult::BadArgument;
        const int64_t first = p->GetFirstSector();
        const int64_t end = first + p->GetSize();
        if (first < previousEnd || end - 1 > lastUsable || used == gpt::kMaxEntries)
            return PartResult::NoRoom;
        FillEntry(table->Entry(used++), GptType::BasicData, first, end - 1);
        previousEnd = end;
    }
    sGptHeader& h = table->header;
    h.signatureOk = true;
    h.revision = gpt::kRevision;
    h.headerSize = gpt::kHeaderBytes;
    h.myLba = 1;
    h.alternateLba = static_cast<uint64_t>(m_totalSectors - 1);
    h.firstUsableLba = kFirstUsable;
    h.lastUsableLba = static_cast<uint64_t>(lastUsable);
    FillRandomGuid(h.diskGuid);
    h.entryArrayLba = 2;
    h.entryCount = gpt::kMaxEntries;
    h.entrySize = gpt::kEntryBytes;

    SectorBuffer sector(m_bytesPerSector);
    const uint8_t prepared = BuildSectorZero(*this, bootCode, true, setSignature, signature, sector);
    if (prepared != PartResult::Done)
        return prepared;
    PutProtectiveEntry(sector);
    // The table first: until sector 0 changes the disk still reads as before.
    if (!WriteGpt(*table) || WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    const uint16_t refresh = ::RefreshPartitionTable(m_id);
    ReadPartitionTable(0, 0);
    return refresh != 0 ? PartResult::RefreshFailed : PartResult::Done;
}

uint8_t CKDevice::ConvertGptToMbr(bool bootCode, bool setSignature, int32_t signature)
{
    if (m_totalSectors <= 0)
        return PartResult::NotReady;
    if (!IsPlainDisk(*this) || m_gptHeader < 0)
        return PartResult::NotSupported;

    uint8_t entries[64] = {};
    uint8_t letters[4] = {255, 255, 255, 255};
    int64_t starts[4] = {};
    uint32_t used = 0;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        const CKPartition* p = *m_partitions.GetAt(i);
        const uint8_t code = p->GetFileSystem();
        if (code == FsCode::Unallocated)
            continue;
        if (!IsMbrDataCode(code))
            return PartResult::BadArgument;
        if (used == 4)
            return PartResult::NoRoom;
        const int64_t first = p->GetFirstSector();
        const int64_t size = p->GetSize();
        const std::optional<uint8_t> type = FsCodeToPartitionType(code, true);
        if (!type || size <= 0 || static_cast<uint64_t>(first) >= kMbrLimit || static_cast<uint64_t>(size) >= kMbrLimit)
            return PartResult::BadArgument;
        uint8_t* e = entries + 16 * used;
        uint8_t head = 0;
        uint16_t sectorCylinder = 0;
        LbaToChs(first, head, sectorCylinder);
        e[1] = head;
        le::Store16(e + 2, sectorCylinder);
        e[4] = *type;
        LbaToChs(first + size - 1, head, sectorCylinder);
        e[5] = head;
        le::Store16(e + 6, sectorCylinder);
        le::Store32(e + 8, static_cast<uint32_t>(first));
        le::Store32(e + 12, static_cast<uint32_t>(size));
        letters[used] = p->GetLetter();
        starts[used] = first;
        ++used;
    }

    // The table may hold partitions the layout does not show: the
    // dynamic-disk database and its volumes, entries left out as damaged.
    // An MBR without them would lose them; only the reserved partition,
    // which holds no data, may stay behind.
    auto table = std::make_unique<sGptTable>();
    if (!ReadGptForEdit(*table))
        return PartResult::ReadError;
    uint32_t entriesInUse = 0;
    for (uint32_t i = 0; i < table->EntryCount(); ++i)
        if (!IsGptEntryUnused(table->Entry(i)) && GetGptTypeIndex(table->Entry(i)) != GptType::Reserved)
            ++entriesInUse;
    if (entriesInUse != used)
        return PartResult::BadArgument;

    SectorBuffer sector(m_bytesPerSector);
    const uint8_t prepared = BuildSectorZero(*this, bootCode, true, setSignature, signature, sector);
    if (prepared != PartResult::Done && prepared != PartResult::LetterFailed)
        return prepared;
    PutTableEntries(sector, entries);
    if (WriteSectors(0, 1, sector) != 0)
        return PartResult::WriteError;
    // The new MBR is in place; now no tool may find a GPT any more (a
    // leftover one would still win over the MBR), so both headers go.
    uint8_t result = prepared;
    if (ClearGptHeaders(*this) != PartResult::Done)
        result = PartResult::WriteError;
    const uint16_t refresh = ::RefreshPartitionTable(m_id);
    ReadPartitionTable(0, 0);
    if (refresh != 0)
        return PartResult::RefreshFailed;
    if (result != PartResult::Done)
        return result;
    for (uint32_t i = 0; i < used; ++i) {
        if (letters[i] >= 26)
            continue;
        if (AssignDriveLetter(m_id, static_cast<uint64_t>(starts[i]) * m_bytesPerSector, letters[i]) != 0) {
            result = PartResult::LetterFailed;
            continue;
        }
        ReadPartitionTable(0, 0);
        SetDriveLetter(letters[i], starts[i]);
    }
    return result;
}
