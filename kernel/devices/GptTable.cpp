/*
 * Reads a GUID partition table from either of its two places, sorts it, and writes both places
 * back. A read checks both headers first, settles which to trust, and only then loads an entry
 * array, falling back to the copy when the primary's array fails and the copy is still eligible.
 * The checks on sector size and entry count come before any arithmetic that depends on them, and
 * they also keep every entry array within the fixed buffer of sGptTable. Sorting changes the entry
 * bytes, so the writer computes the array checksum afresh and derives both headers from the one in
 * the table.
 */
#include "kernel/devices/GptTable.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Crc32.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/KernelSort.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/TableMessages.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Entries and sectors are counted in the disk's own sector size: a table
// of 128 entries takes 32 sectors of 512 bytes and 4 of 4096.
uint32_t EntriesPerSector(uint32_t bytesPerSector) { return bytesPerSector / gpt::kEntryBytes; }

// The division drops a remainder, so the count must be a multiple of the entries per sector;
// CheckGptHeader and WriteGptTable refuse other counts before they get here.
uint32_t EntrySectors(uint32_t entryCount, uint32_t bytesPerSector)
{
    return entryCount / EntriesPerSector(bytesPerSector);
}

// The sector sizes a table is read and written in.
bool IsTableSectorSize(uint32_t bytesPerSector)
{
    return bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096;
}

// Asks which header to use; true for the primary.
bool AskUsePrimary(const CKString& deviceName)
{
    CKString text(GetKernelMessage(KernelMsg::GptHeadersDiffer));
    text.FormatStr(deviceName);
    // The question is built on a copy, because the plain text is used again below to record which
    // header was chosen.
    CKString question(text);
    question += GetKernelMessage(KernelMsg::AskGptHeader);
    // Any answer other than Yes selects the copy.
    const bool primary =
        GetKernelProgress().Ask(ConfirmKind::SafeDefault, question, ConfirmAnswer::Yes | ConfirmAnswer::No) ==
        ConfirmAnswer::Yes;
    text += GetKernelMessage(primary ? KernelMsg::PrimaryGptUsed : KernelMsg::CopyGptUsed);
    GetKernelProgress().Message(MessageClass::ChoiceMade, text);
    return primary;
}

// Reads and checks the entry array a sound header points to.
uint16_t ReadEntries(ISectorIo& io, const sGptHeader& header, sGptTable& table)
{
    // Clears what an earlier failed attempt may have left, so the slots beyond entryCount stay
    // zero.
    std::memset(table.entries, 0, sizeof(table.entries));
    // CheckGptHeader has capped the count at 128 entries, so the read is at most 16384 bytes and
    // fits the array.
    const uint16_t error = io.ReadSectors(static_cast<int64_t>(header.entryArrayLba),
                                          EntrySectors(header.entryCount, io.GetBytesPerSector()), table.entries);
    if (error != 0)
        return error;
    const uint32_t bytes = header.entryCount * gpt::kEntryBytes;
    // The narrowing cast loses nothing: the largest array is 128 x 128 = 16384 bytes.
    if (Crc32(table.entries, static_cast<uint16_t>(bytes)) != header.entryArrayCrc)
        return kDataError;
    return 0;
}

// Compares the first LBAs, which lie at byte 32 of an entry. Zero counts as larger than any other
// value, so starts of 0, 2048 and 34 sort as 34, 2048, 0 and the empty slots gather at the end.
int16_t CompareEntries(void* container, int32_t i, int32_t j)
{
    const sGptTable& t = *static_cast<const sGptTable*>(container);
    const uint64_t a = le::Load64(t.Entry(static_cast<uint32_t>(i)) + 32);
    const uint64_t b = le::Load64(t.Entry(static_cast<uint32_t>(j)) + 32);
    if (a == b)
        return 0;
    if (a == 0)
        return 1;
    if (b == 0)
        return -1;
    return a < b ? -1 : 1;
}

void SwapEntries(void* container, int32_t i, int32_t j)
{
    sGptTable& t = *static_cast<sGptTable*>(container);
    uint8_t tmp[gpt::kEntryBytes];
    std::memcpy(tmp, t.Entry(static_cast<uint32_t>(i)), sizeof(tmp));
    std::memcpy(t.Entry(static_cast<uint32_t>(i)), t.Entry(static_cast<uint32_t>(j)), sizeof(tmp));
    std::memcpy(t.Entry(static_cast<uint32_t>(j)), tmp, sizeof(tmp));
}

} // namespace

uint16_t CheckGptHeader(const uint8_t* sector, int64_t totalSectors, uint32_t bytesPerSector)
{
    // Must come first: EntriesPerSector would give 0 for a size below 128, and the modulo below
    // would then divide by zero.
    if (!IsTableSectorSize(bytesPerSector))
        return kInsufficientBuffer;
    const sGptHeader h = LoadGptHeader(sector);
    // The count must fill whole sectors: with 4096-byte sectors, which hold 32 entries each, 96
    // passes and 100 does not.
    if (!h.signatureOk || h.headerSize != gpt::kHeaderBytes || h.reserved != 0 || h.entrySize != gpt::kEntryBytes ||
        h.entryCount == 0 || h.entryCount % EntriesPerSector(bytesPerSector) != 0 || h.entryCount > gpt::kMaxEntries)
        return kInvalidData;
    if (ComputeGptHeaderCrc(sector) != h.headerCrc)
        return kDataError;
    // Every place the header names must lie on the disk.
    if (totalSectors <= 0)
        return kInvalidData;
    // The sign was checked just above, so the cast cannot turn a negative total into a huge limit.
    const uint64_t total = static_cast<uint64_t>(totalSectors);
    if (h.myLba == 0 || h.myLba >= total || h.alternateLba == 0 || h.alternateLba >= total || h.myLba == h.alternateLba)
        return kInvalidData;
    if (h.firstUsableLba == 0 || h.firstUsableLba > h.lastUsableLba || h.lastUsableLba >= total)
        return kInvalidData;
    // Subtracting from the total avoids the overflow that adding to a disk-supplied LBA could
    // cause. On 1000 sectors, an array of 32 sectors at LBA 980 is refused because only 20 remain.
    if (h.entryArrayLba == 0 || h.entryArrayLba >= total ||
        total - h.entryArrayLba < EntrySectors(h.entryCount, bytesPerSector))
        return kInvalidData;
    return 0;
}

// The entry array LBAs are not compared, since each header points to its own array; equal array
// CRCs stand for equal entries.
bool SameGptConfiguration(const sGptHeader& p, const sGptHeader& c)
{
    return p.revision == c.revision && p.myLba == c.alternateLba && p.alternateLba == c.myLba &&
           p.firstUsableLba == c.firstUsableLba && p.lastUsableLba == c.lastUsableLba &&
           std::memcmp(p.diskGuid, c.diskGuid, sizeof(p.diskGuid)) == 0 && p.entryCount == c.entryCount &&
           p.entryArrayCrc == c.entryArrayCrc;
}

bool ReadGptTable(ISectorIo& io, int64_t& headerLba, sGptTable& table)
{
    table = sGptTable();
    const CKString name = io.GetSystemName();
    const int64_t total = io.GetTotalSectors();
    const uint32_t bps = io.GetBytesPerSector();
    if (total <= 1)
        return false;
    const int64_t copyLba = total - 1;
    if (!IsTableSectorSize(bps)) {
        ReportTableSectorError(kInsufficientBuffer, headerLba, name);
        return false;
    }

    std::vector<uint8_t> primarySector(bps, 0);
    std::vector<uint8_t> copySector(bps, 0);
    // Starts as a failure, so a headerLba outside the disk counts as a bad primary and leaves only
    // the copy to try.
    uint16_t primaryError = kInvalidData;
    if (headerLba > 0 && headerLba < total) {
        primaryError = io.ReadSectors(headerLba, 1, primarySector.data());
        if (primaryError == 0)
            primaryError = CheckGptHeader(primarySector.data(), total, bps);
    }
    uint16_t copyError = io.ReadSectors(copyLba, 1, copySector.data());
    if (copyError == 0)
        copyError = CheckGptHeader(copySector.data(), total, bps);
    // A bad header is reported even when the other one is sound and the read goes on to succeed.
    if (primaryError != 0)
        ReportTableSectorError(primaryError, headerLba, name);
    if (copyError != 0)
        ReportTableSectorError(copyError, copyLba, name);
    if (primaryError != 0 && copyError != 0)
        return false;

    const sGptHeader primary = LoadGptHeader(primarySector.data());
    const sGptHeader copy = LoadGptHeader(copySector.data());
    bool primaryGood = primaryError == 0;
    bool copyGood = copyError == 0;
    // The losing header is dropped altogether: if the chosen one's entry array then fails, the
    // other is not tried. When both agree, both stay eligible and the copy serves as fallback.
    if (primaryGood && copyGood && !SameGptConfiguration(primary, copy)) {
        if (AskUsePrimary(name))
            copyGood = false;
        else
            primaryGood = false;
    }

    if (primaryGood) {
        const uint16_t error = ReadEntries(io, primary, table);
        if (error == 0) {
            table.header = primary;
            table.headerLba = headerLba;
            return true;
        }
        ReportTableSectorError(error, static_cast<int64_t>(primary.entryArrayLba), name);
    }
    if (copyGood) {
        const uint16_t error = ReadEntries(io, copy, table);
        if (error == 0) {
            table.header = copy;
            table.headerLba = copyLba;
            // The caller's headerLba changes only here, once the copy's entries have been read and
            // checked.
            headerLba = copyLba;
            return true;
        }
        ReportTableSectorError(error, static_cast<int64_t>(copy.entryArrayLba), name);
    }
    // A failed array read may have left bytes behind. The header is still the default one, so
    // EntryCount gives 0.
    std::memset(table.entries, 0, sizeof(table.entries));
    return false;
}

void SortGptEntries(sGptTable& table)
{
    const uint32_t count = table.EntryCount();
    // The upper bound is the last index, so an empty table must not reach the subtraction, which
    // would wrap.
    if (count > 1)
        QuickSort(&table, 0, static_cast<int32_t>(count - 1), true, &CompareEntries, &SwapEntries);
}

bool WriteGptTable(ISectorIo& io, const sGptTable& table)
{
    const sGptHeader& in = table.header;
    const int64_t total = io.GetTotalSectors();
    const uint32_t bps = io.GetBytesPerSector();
    if (!IsTableSectorSize(bps) || in.entrySize != gpt::kEntryBytes || in.entryCount == 0 ||
        in.entryCount > gpt::kMaxEntries || in.entryCount % EntriesPerSector(bps) != 0)
        return false;
    // For 128 entries in 512-byte sectors this is 32, and the smallest disk accepted is 2 x 33 + 2
    // = 68 sectors. There the primary array ends at LBA 33, the copy's begins at 35, and LBA 34 is
    // the single usable sector.
    const uint32_t entrySectors = EntrySectors(in.entryCount, bps);
    const uint32_t bytes = in.entryCount * gpt::kEntryBytes;
    // Header and entries at the start, entries and header at the end, and
    // the usable range between them.
    if (total < 2 * (1 + static_cast<int64_t>(entrySectors)) + 2)
        return false;
    const uint64_t last = static_cast<uint64_t>(total - 1);
    const uint64_t copyEntries = last - entrySectors;
    if (in.firstUsableLba < 2 + entrySectors || in.lastUsableLba >= copyEntries || in.firstUsableLba > in.lastUsableLba)
        return false;

    sGptHeader primary = in;
    primary.headerSize = gpt::kHeaderBytes;
    primary.reserved = 0;
    // Computed afresh because the entries may have been sorted or edited since the header was
    // read.
    primary.entryArrayCrc = Crc32(table.entries, static_cast<uint16_t>(bytes));
    primary.myLba = 1;
    primary.alternateLba = last;
    primary.entryArrayLba = 2;
    sGptHeader copy = primary;
    copy.myLba = last;
    copy.alternateLba = 1;
    copy.entryArrayLba = copyEntries;

    const size_t run = static_cast<size_t>(entrySectors + 1) * bps;
    std::vector<uint8_t> buffer(run, 0);
    StoreGptHeader(primary, buffer.data());
    std::memcpy(buffer.data() + bps, table.entries, bytes);
    // The primary goes first; if this fails, the function returns before touching the sectors at
    // the end of the disk.
    if (io.WriteSectors(1, entrySectors + 1, buffer.data()) != 0)
        return false;

    // The buffer is reused with the order reversed: entries first, then the header in the last
    // sector. Clearing it removes leftovers of the primary layout.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data(), table.entries, bytes);
    StoreGptHeader(copy, buffer.data() + static_cast<size_t>(entrySectors) * bps);
    return io.WriteSectors(static_cast<int64_t>(copyEntries), entrySectors + 1, buffer.data()) == 0;
}
