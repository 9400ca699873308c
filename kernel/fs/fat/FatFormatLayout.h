#pragma once
// Where the formatter puts a new FAT volume's structures: reserved sectors,
// the two FATs, the fixed root folder (FAT12/16) and the data clusters, for
// a file-system code, a size and a cluster size.
#include <cstdint>

struct sFatFormatLayout {
    uint8_t code = 0;              // 2 FAT12, 4 FAT16, 8 FAT32
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t rootSectors = 0;      // 0 on FAT32
    uint32_t rootEntries = 0;      // 16 per root sector
    uint64_t sectorsPerFat = 0;
    uint64_t clusters = 0;         // data clusters
    uint64_t totalSectors = 0;

    // Reserved sectors, both FATs and the fixed root folder.
    uint64_t SystemSectors() const { return reservedSectors + 2 * sectorsPerFat + rootSectors; }
};

// The layout for exactly this cluster size. False when the size leaves no
// data cluster, or when the resulting cluster count would make the volume
// another FAT type than code (a FAT12 volume of 4085 clusters or more reads
// as FAT16, a FAT16 one below 4085 as FAT12 and from 65525 on as FAT32; a
// FAT32 volume needs 65525 clusters and at most 0x0FFFFFF5). The FATs are
// sized to hold an entry for every cluster.
bool ComputeFatLayout(uint8_t code, uint64_t totalSectors, uint32_t sectorsPerCluster, sFatFormatLayout& out);

// The cluster size and layout the formatter uses. requested is the caller's
// sectors per cluster (0: the default of the cluster-size table). Refused
// (false): a code other than 2, 4, 8; a requested size that is no power of
// two from 1 to 128 or that the table does not allow for this volume size; a
// volume size the table has no default for; and a layout whose cluster count
// disagrees with its type. With the default, the other allowed sizes are
// tried in turn before the format is refused, so that the type and the
// cluster count agree.
bool ChooseFatLayout(uint8_t code, uint64_t totalSectors, uint32_t requested, sFatFormatLayout& out);
