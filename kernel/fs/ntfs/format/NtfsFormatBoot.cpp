#include "kernel/fs/ntfs/format/NtfsFormat.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace {

// Clusters per record or index block as the boot sector stores them: the
// cluster count when the unit is at least a cluster, else -log2 of its bytes.
uint8_t ClustersPerUnit(uint32_t unitSectors, uint32_t bytesPerSector, uint32_t sectorsPerCluster)
{
    if (unitSectors >= sectorsPerCluster)
        return static_cast<uint8_t>(unitSectors / sectorsPerCluster);
    uint32_t bytes = unitSectors * bytesPerSector, log = 0;
    while (bytes > 1) {
        bytes >>= 1;
        ++log;
    }
    return static_cast<uint8_t>(-static_cast<int8_t>(log));
}

} // namespace

bool BuildNtfsBootSector(uint8_t* b, uint16_t bytesPerSector, uint8_t sectorsPerCluster, uint8_t media,
                         uint16_t sectorsPerTrack, uint16_t heads, uint32_t hiddenSectors, uint64_t totalSectors,
                         uint64_t mftCluster, uint64_t mirrorCluster, uint32_t sectorsPerRecord,
                         uint32_t sectorsPerIndexBlock, uint64_t serial)
{
    std::memset(b, 0, kNtfsBootAreaBytes);
    b[0] = 0xEB;
    b[1] = 0x52;
    b[2] = 0x90;
    std::memcpy(b + 3, "NTFS    ", 8);
    le::Store16(b + 11, bytesPerSector);
    b[13] = sectorsPerCluster;
    b[21] = media;
    le::Store16(b + 24, sectorsPerTrack);
    le::Store16(b + 26, heads);
    le::Store32(b + 28, hiddenSectors);
    le::Store32(b + 36, 0x00800080);
    le::Store64(b + 40, totalSectors);
    le::Store64(b + 48, mftCluster);
    le::Store64(b + 56, mirrorCluster);
    const uint32_t spc = sectorsPerCluster == 0 ? 1 : sectorsPerCluster;
    b[64] = ClustersPerUnit(sectorsPerRecord, bytesPerSector, spc);
    b[68] = ClustersPerUnit(sectorsPerIndexBlock, bytesPerSector, spc);
    le::Store64(b + 72, serial);
    le::Store32(b + 80, 0);
    b[510] = 0x55;
    b[511] = 0xAA;
    return true;
}

uint64_t MakeVolumeSerial(uint32_t value)
{
    uint32_t x = value;
    for (int i = 0; i < 4; ++i) {
        x += (x >> (8 * i)) & 0xFF;
        x = (x >> 2) | (x << 30);
    }
    return (static_cast<uint64_t>(x) << 32) | value;
}
