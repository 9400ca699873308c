#pragma once
// What must hold before a FAT volume is written: the reserved area holds
// the boot sector and the sectors its fields name (FAT32: the FSInfo
// sector and the boot sector's copy), and every FAT copy begins, where the
// boot sector places it, with the two reserved entries (the media entry
// and an end-of-chain mark). A boot sector whose fields were damaged puts
// the FAT over the reserved sectors or over the real FAT; a write then
// lands on sectors that hold something else. Likewise a FAT that calls the
// clusters of a live file or folder free would hand them out again, and
// one that gives a cluster to two chains would free it with either. A
// volume read from its boot sector's copy is judged by that copy, but not
// written while its own boot sector is gone or says otherwise. Reading
// does not depend on any of it.
#include <cstdint>

namespace fat {

enum class LayoutFault : uint8_t {
    None,
    FatOverBootSector, // 0 reserved sectors: the first FAT lies over the boot sector
    FsInfoOutside,     // FAT32: the FSInfo sector lies outside the reserved sectors
    BackupOutside,     // FAT32: the boot sector's copy lies outside the reserved sectors
    BackupOnFsInfo,    // FAT32: the copy and the FSInfo sector are one sector
    NoFat,             // the boot sector gives no FAT copy
    RootPartSector,    // FAT12/16: the root folder's entries end inside a sector
    MediaEntry,        // a copy's first entry is not a media entry
    EndEntry,          // a copy's second entry is not an end-of-chain mark
    FatUnreadable,     // a copy's first sector cannot be read
    LiveClusterFree,   // a cluster of a live file's or folder's chain is one the FAT calls free
    SharedCluster,     // two live chains (or one, twice) reach the same cluster
    BootSectorGone,    // sector 0 holds no FAT boot sector (the volume was read from values found elsewhere)
    BootSectorGoneCopyUsed, // the same, and the volume was read from the boot sector's copy
    BootSectorDiffers, // sector 0 gives the volume another layout than the one it was read with
};

// The reserved area as the boot sector (its first 512 bytes) describes it,
// for a volume of code (2, 4, 8); and FAT12/16's root folder, whose
// entries must fill whole sectors: where they do not, the FAT format puts
// the data behind the last sector they reach into, mtools a sector
// earlier (fsck.fat does not check such a volume), so that a write would
// land where another tool reads a file.
LayoutFault CheckReservedArea(const uint8_t* boot, uint8_t code);

// The first entries of a FAT copy (from its first 512 bytes); media is the
// boot sector's media byte.
LayoutFault CheckFatStart(const uint8_t* fat, uint8_t code, uint8_t media);

// What is wrong, as the log says it ("its first FAT does not begin with
// ..."); empty for None.
const char16_t* LayoutFaultText(LayoutFault fault);

} // namespace fat
