#pragma once
// On-disk layouts read by the boot-sector and volume-descriptor parsers. All
// members are byte arrays read through le::, so the records have no padding
// and no alignment of their own; a sector is copied into them with memcpy.
#include <cstddef>
#include <cstdint>

namespace bootsec {

// BIOS parameter block shared by FAT and NTFS boot sectors (bytes 0-35).
struct sBiosParameterBlock {
    uint8_t jump[3];
    uint8_t oemName[8];
    uint8_t bytesPerSector[2];
    uint8_t sectorsPerCluster;
    uint8_t reservedSectors[2];
    uint8_t fatCount;
    uint8_t rootEntries[2];
    uint8_t totalSectors16[2];
    uint8_t media;
    uint8_t sectorsPerFat16[2];
    uint8_t sectorsPerTrack[2];
    uint8_t heads[2];
    uint8_t hiddenSectors[4];
    uint8_t totalSectors32[4];
};
static_assert(sizeof(sBiosParameterBlock) == 36);
static_assert(offsetof(sBiosParameterBlock, bytesPerSector) == 11);
static_assert(offsetof(sBiosParameterBlock, fatCount) == 16);
static_assert(offsetof(sBiosParameterBlock, media) == 21);
static_assert(offsetof(sBiosParameterBlock, hiddenSectors) == 28);

// FAT12/16 extended parameter block (bytes 36-61).
struct sFat16Extension {
    uint8_t driveNumber;
    uint8_t reserved;
    uint8_t bootSignature;
    uint8_t serial[4];
    uint8_t label[11];
    uint8_t typeText[8];
};
static_assert(sizeof(sFat16Extension) == 26);
static_assert(offsetof(sFat16Extension, serial) == 39 - 36);
static_assert(offsetof(sFat16Extension, label) == 43 - 36);
static_assert(offsetof(sFat16Extension, typeText) == 54 - 36);

// FAT32 extended parameter block (bytes 36-89).
struct sFat32Extension {
    uint8_t sectorsPerFat32[4];
    uint8_t flags[2];
    uint8_t version[2];
    uint8_t rootCluster[4];
    uint8_t fsInfoSector[2];
    uint8_t backupBootSector[2];
    uint8_t reserved[12];
    uint8_t driveNumber;
    uint8_t reserved1;
    uint8_t bootSignature;
    uint8_t serial[4];
    uint8_t label[11];
    uint8_t typeText[8];
};
static_assert(sizeof(sFat32Extension) == 54);
static_assert(offsetof(sFat32Extension, rootCluster) == 44 - 36);
static_assert(offsetof(sFat32Extension, serial) == 67 - 36);
static_assert(offsetof(sFat32Extension, label) == 71 - 36);
static_assert(offsetof(sFat32Extension, typeText) == 82 - 36);

// NTFS extended parameter block (bytes 36-83).
struct sNtfsExtension {
    uint8_t reserved[4];
    uint8_t totalSectors[8];
    uint8_t mftCluster[8];
    uint8_t mirrorCluster[8];
    uint8_t clustersPerRecord; // signed: -n means 2^n bytes
    uint8_t reserved1[3];
    uint8_t clustersPerIndex;  // signed, as above
    uint8_t reserved2[3];
    uint8_t serial[8];
    uint8_t checksum[4];
};
static_assert(sizeof(sNtfsExtension) == 48);
static_assert(offsetof(sNtfsExtension, totalSectors) == 40 - 36);
static_assert(offsetof(sNtfsExtension, mftCluster) == 48 - 36);
static_assert(offsetof(sNtfsExtension, mirrorCluster) == 56 - 36);
static_assert(offsetof(sNtfsExtension, clustersPerRecord) == 64 - 36);
static_assert(offsetof(sNtfsExtension, clustersPerIndex) == 68 - 36);
static_assert(offsetof(sNtfsExtension, serial) == 72 - 36);

// One entry of a partition table.
struct sPartitionEntry {
    uint8_t status;
    uint8_t chsFirst[3];
    uint8_t type;
    uint8_t chsLast[3];
    uint8_t firstLba[4];
    uint8_t sectorCount[4];
};
static_assert(sizeof(sPartitionEntry) == 16);

// A whole 512-byte boot or partition-table sector.
struct sBootSector {
    sBiosParameterBlock bpb;
    uint8_t extension[54]; // sFat16Extension, sFat32Extension or sNtfsExtension
    uint8_t bootCode[350];
    uint8_t diskSignature[4];
    uint8_t reserved[2];
    sPartitionEntry entries[4];
    uint8_t mark[2];       // 0x55 0xAA
};
static_assert(sizeof(sBootSector) == 512);
static_assert(offsetof(sBootSector, extension) == 36);
static_assert(offsetof(sBootSector, diskSignature) == 440);
static_assert(offsetof(sBootSector, entries) == 446);
static_assert(offsetof(sBootSector, mark) == 510);

// ISO 9660 directory record (the fixed part; the name follows).
struct sIsoDirectoryRecord {
    uint8_t length;
    uint8_t extendedLength;
    uint8_t extent[8];     // both-endian: little-endian half first
    uint8_t dataLength[8]; // both-endian
    uint8_t date[7];
    uint8_t flags;
    uint8_t unitSize;
    uint8_t gapSize;
    uint8_t sequence[4];
    uint8_t nameLength;
    uint8_t name[1];
};
static_assert(sizeof(sIsoDirectoryRecord) == 34);
static_assert(offsetof(sIsoDirectoryRecord, dataLength) == 10);

// The head of an ISO 9660 primary or supplementary volume descriptor, up to
// and including the root directory record.
struct sIsoVolumeDescriptor {
    uint8_t type;
    uint8_t identifier[5]; // "CD001"
    uint8_t version;
    uint8_t flags;
    uint8_t systemId[32];
    uint8_t volumeId[32];  // ANSI, or big-endian UTF-16 in a supplementary one
    uint8_t unused[8];
    uint8_t volumeSpaceSize[8];
    uint8_t escapes[32];
    uint8_t volumeSetSize[4];
    uint8_t sequenceNumber[4];
    uint8_t logicalBlockSize[4];
    uint8_t pathTableSize[8];
    uint8_t pathTables[16];
    sIsoDirectoryRecord root;
};
static_assert(sizeof(sIsoVolumeDescriptor) == 190);
static_assert(offsetof(sIsoVolumeDescriptor, volumeId) == 40);
static_assert(offsetof(sIsoVolumeDescriptor, volumeSpaceSize) == 80);
static_assert(offsetof(sIsoVolumeDescriptor, logicalBlockSize) == 128);
static_assert(offsetof(sIsoVolumeDescriptor, root) == 156);

} // namespace bootsec
