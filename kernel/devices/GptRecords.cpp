/*
 * Turns a sorted GPT table into layout records: used entries become partitions, and the space a
 * running cursor finds between them becomes unallocated records. One range test serves both the
 * builder, which reports and skips failing entries, and HoldsDamagedGptEntry, which tells a caller
 * that such entries exist. Building sorts the caller's table in place, so entry indexes taken
 * earlier no longer hold.
 */
#include "kernel/devices/GptRecords.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/GptTypes.h"
#include "kernel/base/TableMessages.h"

bool IsGptEntryInRange(const sGptEntry& e, const sGptHeader& h)
{
    return e.firstLba >= h.firstUsableLba && e.lastLba <= h.lastUsableLba && e.firstLba <= e.lastLba;
}

bool HoldsDamagedGptEntry(const sGptTable& table)
{
    for (uint32_t i = 0; i < table.EntryCount(); ++i)
        if (!IsGptEntryUnused(table.Entry(i)) && !IsGptEntryInRange(LoadGptEntry(table.Entry(i)), table.header))
            return true;
    return false;
}

uint32_t BuildGptRecords(sGptTable& table, PartInfoList& records, sGptLdmInfo& ldm, const CKString& deviceName)
{
    // The gap search below needs ascending first LBAs; unsorted entries would hide gaps or
    // misplace them.
    SortGptEntries(table);
    const sGptHeader& h = table.header;
    uint32_t partitions = 0;
    // First sector not yet accounted for. With a usable range of 34 to 1000 and one partition at
    // 100 to 199, the leading gap starts at 34 with size 66, the cursor moves to 200, and the
    // closing gap has size 801.
    uint64_t cursor = h.firstUsableLba;
    for (uint32_t i = 0; i < table.EntryCount(); ++i) {
        const uint8_t* raw = table.Entry(i);
        if (IsGptEntryUnused(raw))
            continue;
        const sGptEntry e = LoadGptEntry(raw);
        if (!IsGptEntryInRange(e, h)) {
            ReportTableSectorError(kInvalidData, static_cast<int64_t>(h.entryArrayLba + i / 4), deviceName);
            continue;
        }
        const int64_t first = static_cast<int64_t>(e.firstLba);
        const int64_t size = static_cast<int64_t>(e.lastLba - e.firstLba + 1);
        if (e.firstLba > cursor)
            AddLayoutRecord(records, 0, 0, static_cast<int64_t>(cursor), static_cast<int64_t>(e.firstLba - cursor),
                        FsCode::Unallocated, 0);
        switch (GetGptTypeIndex(raw)) {
        case GptType::Reserved:
            // No record is added, but the cursor still moves past the entry, so its sectors do not
            // show up as free space.
            break;
        case GptType::BasicData:
            // The call yields false when the list cannot grow, so only partitions that were really
            // appended are counted.
            partitions += AddLayoutRecord(records, 0, 0, first, size, FsCode::Ntfs, 0);
            break;
        case GptType::Efi:
            partitions += AddLayoutRecord(records, 1, 0, first, size, FsCode::Ntfs, 0);
            break;
        case GptType::LdmMetadata:
            ldm.metadataStart = first;
            ldm.metadataSize = size;
            break;
        case GptType::LdmData:
            ldm.dataStart = first;
            ldm.dataSize = size;
            break;
        default:
            partitions += AddLayoutRecord(records, 0, 0, first, size, FsCode::Unknown, 0);
            break;
        }
        // Overlapping entries never move the cursor back, so no gap can
        // lie inside a partition.
        if (e.lastLba + 1 > cursor)
            cursor = e.lastLba + 1;
    }
    if (cursor <= h.lastUsableLba)
        AddLayoutRecord(records, 0, 0, static_cast<int64_t>(cursor), static_cast<int64_t>(h.lastUsableLba - cursor + 1),
                    FsCode::Unallocated, 0);
    return partitions;
}
