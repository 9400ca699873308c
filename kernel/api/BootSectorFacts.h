#pragma once
// The facts of a boot sector that code outside the kernel reads (the hex
// editor's navigate-to places, the restore's comparison of a boot sector
// with the kernel's template): the kernel's boot-sector parser behind the
// api boundary, answering a plain value.
#include <cstddef>
#include <cstdint>

struct sBootSectorFacts {
    uint8_t fileSystem = 255; // 255 unknown, 1 partition table, 2/4/8 FAT, 16 NTFS
    int64_t totalSectors = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    uint32_t hiddenSectors = 0;
    uint16_t bytesPerSector = 0;
    uint16_t rootEntries = 0;
    uint16_t reservedSectors = 0;
    uint8_t fatCount = 0;
    uint32_t sectorsPerFat = 0;
    uint8_t sectorsPerCluster = 0;
    int64_t mftCluster = 0;    // NTFS $MFT
    int64_t mirrorCluster = 0; // NTFS $MFTMirr
    uint32_t recordSize = 0;   // NTFS file record, sectors
    uint32_t indexSize = 0;    // NTFS index block, sectors
};

// Parses a sector (at least 512 bytes, else "unknown") as the kernel does.
sBootSectorFacts ReadBootSectorFacts(const uint8_t* sector, size_t length);
