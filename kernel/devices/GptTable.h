#pragma once
// Reading, checking, sorting and writing a GUID partition table: the two
// headers (the primary at LBA 1, its copy on the last sector) and the entry
// array each of them points to.
//
// Table bytes come from disks that may be damaged or hostile: a header is
// used only when its fields are in range (at most 128 entries of exactly
// 128 bytes, every LBA inside the disk) and its checksums match.
#include "kernel/devices/GptLayout.h"
#include "kernel/os/SectorIo.h"

#include <cstdint>

// The table a reader hands out and a writer takes: the header in use and
// its entries (entryCount x 128 bytes; the rest of the array stays zero).
struct sGptTable {
    sGptHeader header;
    int64_t headerLba = -1; // where the header in use was read
    uint8_t entries[gpt::kEntryArrayBytes] = {};

    uint32_t EntryCount() const { return header.entryCount <= gpt::kMaxEntries ? header.entryCount : 0; }
    uint8_t* Entry(uint32_t i) { return entries + i * gpt::kEntryBytes; }
    const uint8_t* Entry(uint32_t i) const { return entries + i * gpt::kEntryBytes; }
};

// 0 when the header sector is usable on a disk of totalSectors sectors of
// bytesPerSector (512, 1024, 2048 or 4096; 122 for any other); 23 when only
// its header CRC is wrong; 13 for any other fault.
uint16_t CheckGptHeader(const uint8_t* sector, int64_t totalSectors, uint32_t bytesPerSector = gpt::kSectorBytes);

// True when a primary header and its copy describe the same table: same
// revision, crossing my/alternate LBAs, usable range, disk GUID, entry
// count and entry array CRC.
bool SameGptConfiguration(const sGptHeader& primary, const sGptHeader& copy);

// Tables are read and written in the device's sector size (512 to 4096
// bytes). Reads the header at headerLba and the copy on the last sector, chooses
// one (asking the user when both are sound but differ) and reads its entry
// array. Faults are reported as messages. On success headerLba names the
// header in use (the last sector when it is the copy).
bool ReadGptTable(ISectorIo& io, int64_t& headerLba, sGptTable& table);

// Ascending by first LBA, entries whose first LBA is 0 last.
void SortGptEntries(sGptTable& table);

// Writes both copies of the table from the header in use: the primary
// header at LBA 1 with its entries from LBA 2, the copy on the last sector
// with its entries just before it. Refuses (false, nothing written) an
// entry array beyond 128 entries of 128 bytes, and a usable range that
// would overlap either entry array. False when a write fails.
bool WriteGptTable(ISectorIo& io, const sGptTable& table);
