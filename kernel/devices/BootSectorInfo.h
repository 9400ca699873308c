#pragma once
// What a sector says about the volume that begins there: a FAT or NTFS boot
// sector, a partition-table sector, or an ISO 9660 volume descriptor.
//
// The three parsers are pure: they read nothing but the buffer handed in,
// never past its length, and treat every byte as hostile. A buffer too short
// for the fields a test needs is "not recognised".
#include <cstddef>
#include <cstdint>

// The volume facts parsed from a boot sector or a volume descriptor.
//
// The record is stored as it is held in memory (scan results, drive scan
// data), so its layout is fixed at 136 bytes with explicit padding; the
// offsets are checked below. Drivers reuse members their file system does not
// need (FAT: free-cluster count in recordSize, next-free hint in indexSize).
struct sBootSectorInfo {
    static constexpr uint32_t kLabelUnits = 33; // 32 units and the terminator

    uint8_t fileSystem;            // FsCode: 255 unknown, 1 partition table, 2/4/8 FAT, 16 NTFS, 32 CDFS
    uint8_t reserved1[3];
    uint32_t serial;               // volume serial (NTFS: low half); disk signature of a table
    char16_t label[kLabelUnits];   // blanks trimmed, zero-terminated
    uint8_t media;                 // 2 fixed disk, 3 removable, 4 CD/DVD, 255 other
    uint8_t reserved2;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t hiddenSectors;
    uint8_t reserved3[4];
    int64_t totalSectors;
    uint16_t bytesPerSector;
    uint16_t reservedSectors;
    uint8_t fatCount;              // CDFS: descriptor type (1 primary, 2 supplementary)
    uint8_t reserved4[3];
    uint32_t sectorsPerFat;
    uint16_t rootEntries;
    uint8_t sectorsPerCluster;
    uint8_t reserved5;
    int64_t firstCluster;          // FAT32 root cluster; NTFS $MFT; CDFS root directory block
    int64_t mirrorCluster;         // NTFS $MFTMirr
    uint32_t recordSize;           // NTFS file record in sectors; CDFS root directory in blocks
    uint32_t indexSize;            // NTFS index block in sectors
};

static_assert(sizeof(sBootSectorInfo) == 136, "sBootSectorInfo is a 136-byte record");
static_assert(offsetof(sBootSectorInfo, serial) == 4);
static_assert(offsetof(sBootSectorInfo, label) == 8);
static_assert(offsetof(sBootSectorInfo, media) == 74);
static_assert(offsetof(sBootSectorInfo, sectorsPerTrack) == 76);
static_assert(offsetof(sBootSectorInfo, hiddenSectors) == 80);
static_assert(offsetof(sBootSectorInfo, totalSectors) == 88);
static_assert(offsetof(sBootSectorInfo, bytesPerSector) == 96);
static_assert(offsetof(sBootSectorInfo, fatCount) == 100);
static_assert(offsetof(sBootSectorInfo, sectorsPerFat) == 104);
static_assert(offsetof(sBootSectorInfo, rootEntries) == 108);
static_assert(offsetof(sBootSectorInfo, sectorsPerCluster) == 110);
static_assert(offsetof(sBootSectorInfo, firstCluster) == 112);
static_assert(offsetof(sBootSectorInfo, mirrorCluster) == 120);
static_assert(offsetof(sBootSectorInfo, recordSize) == 128);
static_assert(offsetof(sBootSectorInfo, indexSize) == 132);

// Reads a boot sector or partition-table sector (512 bytes or more; only the
// first 512 are looked at) into info. Without the 0xAA55 mark, or with fewer
// than 512 bytes, info keeps its defaults: code 255, media 255, all else 0.
void ParseBootSector(const uint8_t* sector, size_t length, sBootSectorInfo& info);

// Reads an ISO 9660 primary (type 1) or supplementary (type 2) volume
// descriptor into info (code 32). Anything else leaves code 0, media 255 and
// every other member 0.
void ParseIsoDescriptor(const uint8_t* sector, size_t length, sBootSectorInfo& info);

// The file-system code of the sector when its bit is in mask, else 0. Agrees
// with ParseBootSector on every sector (a code of 255 answers 0); with bit
// 0x20 in the mask an ISO 9660 volume descriptor is recognised first.
uint8_t MatchFileSystem(const uint8_t* sector, size_t length, uint8_t mask);
