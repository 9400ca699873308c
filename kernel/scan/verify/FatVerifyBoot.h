#pragma once
// The boot-sector part of the FAT plausibility check: field tests and the
// comparison of a FAT32 boot sector with its backup copy.
#include <cstdint>

// The fields the later stages of the check work from.
struct sFatVerifyGeometry {
    uint8_t code = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntries = 0;
    uint8_t media = 0;
    uint64_t sectorsPerFat = 0;
    uint64_t totalSectors = 0;
    uint64_t rootCluster = 0;
};

// Bits 0x1-0x1000000 of the FAT mask for the 512-byte boot sector.
uint64_t ScoreFatBootSector(const uint8_t* boot, uint8_t code, int64_t first, int64_t available,
                            uint32_t deviceSectorsPerTrack, uint32_t deviceHeads, sFatVerifyGeometry& g,
                            uint32_t deviceBytesPerSector = 512);
// 0xE000000, 0xC000000, 0x8000000 or 0 for a FAT32 backup copy (null: unreadable).
uint64_t ScoreFat32Copy(const uint8_t* boot, const uint8_t* copy);
