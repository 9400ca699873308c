// Creating and deleting partitions of a GPT disk.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/GptGuid.h"
#include "kernel/devices/GptRecords.h"
#include "kernel/devices/GptTable.h"
#include "kernel/devices/GptTypes.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/PartitionLetters.h"

#include <memory>
#include <vector>

namespace {

// Shared gate for creating and deleting: an empty device is not ready, and one with a negative
// header position or a sector size the transfer code does not take is not supported.
uint8_t CheckGptDevice(const CKDevice& device)
{
    if (device.GetTotalSectors() <= 0)
        return PartResult::NotReady;
    if (device.GetGptHeaderPosition() < 0 || !IsTransferSectorSize(device.GetBytesPerSector()))
        return PartResult::NotSupported;
    return PartResult::Done;
}

void SetEntryName(sGptEntry& entry, const char16_t* name)
{
    // The caller's entry starts uninitialised, so the whole field is cleared first. A name that
    // fills it completely has no terminating zero, and a longer one is cut.
    for (uint32_t i = 0; i < gpt::kNameUnits; ++i)
        entry.name[i] = 0;
    for (uint32_t i = 0; i < gpt::kNameUnits && name[i] != 0; ++i)
        entry.name[i] = name[i];
}

} // namespace

// Checks the request against the shown layout and then against the table read from disk, and
// writes only when both agree. Once WriteGpt succeeds nothing is rolled back: a later wipe,
// refresh or letter failure is returned although the partition exists in the table.
uint8_t CKDevice::CreateGptPartition(int64_t start, int64_t size, bool wipe, uint8_t letter)
{
    const uint8_t check = CheckGptDevice(*this);
    if (check != PartResult::Done)
        return check;
    // Written as a subtraction so that start + size below cannot overflow; a size beyond the
    // device makes the right side negative and is refused too.
    if (start < 0 || size <= 0 || start > m_totalSectors - size)
        return PartResult::NoRoom;
    // end is exclusive while GPT entries store their last sector inclusively. Start 2048 with size
    // 4096 gives end 6144 and lastLba 6143.
    const int64_t end = start + size;
    CKPartition* area = nullptr;
    for (uint32_t i = 0; i < m_partitions.GetCount() && !area; ++i) {
        CKPartition* p = *m_partitions.GetAt(i);
        if (p->GetFileSystem() != FsCode::Extended && p->GetFirstSector() <= start &&
            end <= p->GetFirstSector() + p->GetSize())
            area = p;
    }
    if (!area || area->GetFileSystem() != FsCode::Unallocated)
        return PartResult::NoRoom;

    auto table = std::make_unique<sGptTable>();
    if (!ReadGptForEdit(*table))
        return PartResult::ReadError;
    // Written back, an entry the layout leaves out as damaged would stay a
    // table other tools refuse: the table is left as it is.
    if (HoldsDamagedGptEntry(*table))
        return PartResult::BadArgument;
    if (static_cast<uint64_t>(start) < table->header.firstUsableLba ||
        static_cast<uint64_t>(end - 1) > table->header.lastUsableLba)
        return PartResult::NoRoom;
    // The table read now decides, not the layout shown: when the two
    // headers differ the user may have picked the other one this time.
    for (uint32_t i = 0; i < table->EntryCount(); ++i) {
        if (IsGptEntryUnused(table->Entry(i)))
            continue;
        const sGptEntry e = LoadGptEntry(table->Entry(i));
        // Both entry bounds are inclusive, so an entry covering 2048 to 6143 does not collide with
        // a start of 6144.
        if (e.firstLba < static_cast<uint64_t>(end) && e.lastLba >= static_cast<uint64_t>(start))
            return PartResult::NoRoom;
    }
    uint32_t slot = 0;
    while (slot < table->EntryCount() && !IsGptEntryUnused(table->Entry(slot)))
        ++slot;
    if (slot == table->EntryCount())
        return PartResult::NotFound;
    const sGptTypeRow* basic = GetGptTypeRow(GptType::BasicData);
    sGptEntry entry;
    std::copy(basic->guid.bytes, basic->guid.bytes + 16, entry.typeGuid);
    FillRandomGuid(entry.uniqueGuid);
    entry.firstLba = static_cast<uint64_t>(start);
    entry.lastLba = static_cast<uint64_t>(end - 1);
    entry.attributes = 0;
    SetEntryName(entry, basic->name);
    // Sorting may move the entry, so slot must not be used after it.
    StoreGptEntry(entry, table->Entry(slot));
    SortGptEntries(*table);
    if (!WriteGpt(*table))
        return PartResult::WriteError;

    uint8_t result = PartResult::Done;
    // Only the first sector is zeroed, and only after the table is written, so a refused request
    // leaves the data there untouched.
    if (wipe) {
        const std::vector<uint8_t> zero(m_bytesPerSector, 0);
        if (WriteSectors(start, 1, zero.data()) != 0)
            result = PartResult::WriteError;
    }
    bool lettered = false;
    // Without a refresh no letter is tried, and this code replaces a wipe error. A letter of 26 or
    // more asks for none.
    if (::RefreshPartitionTable(m_id) != 0)
        result = PartResult::RefreshFailed;
    else if (letter < 26) {
        // The system call takes a byte offset: sector 2048 at 512 bytes is 1048576.
        lettered = AssignDriveLetter(m_id, static_cast<uint64_t>(start) * m_bytesPerSector, letter) == 0;
        if (!lettered)
            result = PartResult::LetterFailed;
    }
    // Rereading may replace the partition records, so the letter is set afterwards, found by its
    // start sector.
    ReadPartitionTable(0, 0);
    // The kernel only shows a letter the system really gave.
    if (lettered)
        SetDriveLetter(letter, start);
    return result;
}

// start must be the exact first sector of a used partition, both in the shown layout and in the
// table read from disk; a sector inside it is not enough.
uint8_t CKDevice::DeleteGptPartition(int64_t start)
{
    const uint8_t check = CheckGptDevice(*this);
    if (check != PartResult::Done)
        return check;
    CKPartition* partition = nullptr;
    for (uint32_t i = 0; i < m_partitions.GetCount() && !partition; ++i) {
        CKPartition* p = *m_partitions.GetAt(i);
        if (p->GetFirstSector() == start && p->GetFileSystem() != FsCode::Unallocated)
            partition = p;
    }
    if (!partition)
        return PartResult::NotFound;

    auto table = std::make_unique<sGptTable>();
    if (!ReadGptForEdit(*table))
        return PartResult::ReadError;
    if (HoldsDamagedGptEntry(*table))
        return PartResult::BadArgument;
    // Every used entry is searched: other tools leave unused entries
    // between used ones.
    uint32_t slot = 0;
    while (slot < table->EntryCount() &&
           (IsGptEntryUnused(table->Entry(slot)) ||
            LoadGptEntry(table->Entry(slot)).firstLba != static_cast<uint64_t>(start)))
        ++slot;
    if (slot == table->EntryCount())
        return PartResult::NotFound;
    // A zero type GUID marks a GPT entry as unused, so clearing the whole entry frees its slot.
    std::fill(table->Entry(slot), table->Entry(slot) + gpt::kEntryBytes, 0);
    SortGptEntries(*table);
    if (!WriteGpt(*table))
        return PartResult::WriteError;

    // partition points into the current layout, so its letter has to go before ReadPartitionTable
    // rebuilds that.
    const uint8_t letterResult = RemovePartitionLetter(partition);
    const uint16_t refresh = ::RefreshPartitionTable(m_id);
    ReadPartitionTable(0, 0);
    // A refresh failure outranks the letter result, and the layout has been reread in either case.
    return refresh != 0 ? PartResult::RefreshFailed : letterResult;
}
