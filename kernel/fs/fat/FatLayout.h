#pragma once
// On-disk records of the FAT file systems that the driver and the formatter
// read and write: the 32-byte folder slot in its two forms (short 8.3 entry
// and long-name piece) and the FAT32 information sector. All members are
// byte arrays read and written through le::, so the records have neither
// padding nor alignment of their own; slots are copied in and out with
// memcpy.
#include "kernel/base/LittleEndian.h"

#include <cstddef>
#include <cstdint>

namespace fat {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSlotBytes = 32;
constexpr uint32_t kSlotsPerSector = kSectorBytes / kSlotBytes;

// Attribute bits of a folder slot.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrFolder = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongName = 0x0F; // the whole byte, on a long-name piece

// First byte of a slot.
constexpr uint8_t kSlotEnd = 0x00;     // this slot and all after it are unused
constexpr uint8_t kSlotDeleted = 0xE5;
constexpr uint8_t kSlotE5Stand = 0x05; // a name that really begins with 0xE5

// Bits of the byte at 12 that Windows NT and later use to show an 8.3 name
// in lower case without long-name slots.
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExt = 0x10;

// Long-name pieces: 13 UTF-16 characters each, the last piece's ordinal
// carries 0x40, and a name takes at most 20 pieces (255 characters).
constexpr uint32_t kCharsPerPiece = 13;
constexpr uint8_t kLastPieceFlag = 0x40;
constexpr uint32_t kMaxLongNameLength = 255;

// Cluster numbers: data clusters start at 2; a FAT entry keeps 28 bits.
constexpr uint32_t kFirstDataCluster = 2;
constexpr uint32_t kEntryMask = 0x0FFFFFFF;

// The short (8.3) entry of a file, folder or volume label.
struct sFatDirEntry {
    uint8_t name[8];
    uint8_t extension[3];
    uint8_t attributes;
    uint8_t caseFlags;
    uint8_t createdTenths;
    uint8_t createdTime[2];
    uint8_t createdDate[2];
    uint8_t accessedDate[2];
    uint8_t clusterHigh[2];
    uint8_t modifiedTime[2];
    uint8_t modifiedDate[2];
    uint8_t clusterLow[2];
    uint8_t size[4];
};
static_assert(sizeof(sFatDirEntry) == kSlotBytes);
static_assert(offsetof(sFatDirEntry, attributes) == 11);
static_assert(offsetof(sFatDirEntry, createdTime) == 14);
static_assert(offsetof(sFatDirEntry, accessedDate) == 18);
static_assert(offsetof(sFatDirEntry, clusterHigh) == 20);
static_assert(offsetof(sFatDirEntry, modifiedTime) == 22);
static_assert(offsetof(sFatDirEntry, clusterLow) == 26);
static_assert(offsetof(sFatDirEntry, size) == 28);

// One piece of a long name, stored in front of its short entry, last piece
// first.
struct sFatLongNameSlot {
    uint8_t ordinal;
    uint8_t chars1[10]; // characters 1-5
    uint8_t attributes; // kAttrLongName
    uint8_t type;       // 0
    uint8_t checksum;   // of the short entry's 11 name bytes
    uint8_t chars2[12]; // characters 6-11
    uint8_t cluster[2]; // 0
    uint8_t chars3[4];  // characters 12-13
};
static_assert(sizeof(sFatLongNameSlot) == kSlotBytes);
static_assert(offsetof(sFatLongNameSlot, chars1) == 1);
static_assert(offsetof(sFatLongNameSlot, attributes) == 11);
static_assert(offsetof(sFatLongNameSlot, checksum) == 13);
static_assert(offsetof(sFatLongNameSlot, chars2) == 14);
static_assert(offsetof(sFatLongNameSlot, chars3) == 28);

// The FAT32 information sector: free-cluster count and next-free hint.
struct sFatFsInfo {
    uint8_t leadSignature[4];   // 0x41615252
    uint8_t reserved[480];
    uint8_t structSignature[4]; // 0x61417272
    uint8_t freeCount[4];
    uint8_t nextFree[4];
    uint8_t reserved2[12];
    uint8_t trailSignature[4];  // 0xAA550000
};
static_assert(sizeof(sFatFsInfo) == kSectorBytes);
static_assert(offsetof(sFatFsInfo, structSignature) == 484);
static_assert(offsetof(sFatFsInfo, freeCount) == 488);
static_assert(offsetof(sFatFsInfo, nextFree) == 492);
static_assert(offsetof(sFatFsInfo, trailSignature) == 508);

constexpr uint32_t kFsInfoLead = 0x41615252;
constexpr uint32_t kFsInfoStruct = 0x61417272;
constexpr uint32_t kFsInfoTrail = 0xAA550000;

inline bool IsValidFsInfo(const sFatFsInfo& info)
{
    return le::Load32(info.leadSignature) == kFsInfoLead && le::Load32(info.structSignature) == kFsInfoStruct &&
           le::Load32(info.trailSignature) == kFsInfoTrail;
}

// The cluster a short entry starts at (high word 0 on FAT12/16 volumes).
inline uint32_t StartCluster(const sFatDirEntry& e)
{
    return (static_cast<uint32_t>(le::Load16(e.clusterHigh)) << 16) | le::Load16(e.clusterLow);
}

inline void SetStartCluster(sFatDirEntry& e, uint32_t cluster)
{
    le::Store16(e.clusterHigh, static_cast<uint16_t>(cluster >> 16));
    le::Store16(e.clusterLow, static_cast<uint16_t>(cluster));
}

// DOS date and time words as one packed value: date high, time low.
inline uint32_t PackDosDateTime(const uint8_t* date, const uint8_t* time)
{
    return (static_cast<uint32_t>(le::Load16(date)) << 16) | (time != nullptr ? le::Load16(time) : 0u);
}

inline void StoreDosDateTime(uint8_t* date, uint8_t* time, uint32_t packed)
{
    le::Store16(date, static_cast<uint16_t>(packed >> 16));
    if (time != nullptr)
        le::Store16(time, static_cast<uint16_t>(packed));
}

// The FAT type that a volume's cluster count makes it, as the FAT format
// defines it (and as fsck.fat reads it; the boot-sector parser also takes
// FAT16 volumes of 65525 and 65526 clusters): below 4085 clusters FAT12,
// below 65525 FAT16, else FAT32. Returns the file-system code (2, 4, 8).
constexpr uint32_t kFat12ClusterLimit = 4085;
constexpr uint32_t kFat16ClusterLimit = 65525;
// The largest cluster count a FAT32 volume may hold (entries 0x0FFFFFF6 and
// up are reserved, bad and end-of-chain values).
constexpr uint32_t kFat32ClusterLimit = 0x0FFFFFF5;

inline uint8_t FatTypeForClusters(uint64_t clusters)
{
    return clusters < kFat12ClusterLimit ? 2 : (clusters < kFat16ClusterLimit ? 4 : 8);
}

// Bits of one FAT entry for a file-system code.
inline uint32_t FatEntryBits(uint8_t code)
{
    return code == 2 ? 12 : (code == 4 ? 16 : 32);
}

} // namespace fat
