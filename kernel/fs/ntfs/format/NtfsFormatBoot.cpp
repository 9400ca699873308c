/*
 * Builds the boot area in memory and derives volume serials, without touching a device. The
 * parameter block and its NTFS extension are filled as separate zeroed structures and copied over
 * a zeroed buffer, so whatever is not set here reads as 0. The buffer must hold
 * kNtfsBootAreaBytes.
 */
#include "kernel/fs/ntfs/format/NtfsFormat.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/devices/BootSectorLayout.h"

#include <cstring>

namespace {

// Clusters per record or index block as the boot sector stores them: the
// cluster count when the unit is at least a cluster, else -log2 of its bytes.
uint8_t ClustersPerUnit(uint32_t unitSectors, uint32_t bytesPerSector, uint32_t sectorsPerCluster)
{
    // With 8-sector clusters of 4096 bytes, an 8-sector index block gives 1, while a 2-sector
    // record has 1024 bytes, log 10, and is stored as -10, or 0xF6.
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
    bootsec::sBiosParameterBlock bpb{};
    bpb.jump[0] = 0xEB;
    bpb.jump[1] = 0x52;
    bpb.jump[2] = 0x90;
    std::memcpy(bpb.oemName, "NTFS    ", 8);
    le::Store16(bpb.bytesPerSector, bytesPerSector);
    bpb.sectorsPerCluster = sectorsPerCluster;
    bpb.media = media;
    le::Store16(bpb.sectorsPerTrack, sectorsPerTrack);
    le::Store16(bpb.heads, heads);
    le::Store32(bpb.hiddenSectors, hiddenSectors);
    bootsec::sNtfsExtension extension{};
    // Drive number 0x80 and signature 0x80, as Windows writes them.
    le::Store32(extension.reserved, 0x00800080);
    le::Store64(extension.totalSectors, totalSectors);
    le::Store64(extension.mftCluster, mftCluster);
    le::Store64(extension.mirrorCluster, mirrorCluster);
    // Keeps the division in ClustersPerUnit from dividing by zero; the stored field keeps the 0.
    const uint32_t spc = sectorsPerCluster == 0 ? 1 : sectorsPerCluster;
    extension.clustersPerRecord = ClustersPerUnit(sectorsPerRecord, bytesPerSector, spc);
    extension.clustersPerIndex = ClustersPerUnit(sectorsPerIndexBlock, bytesPerSector, spc);
    le::Store64(extension.serial, serial);
    le::Store32(extension.checksum, 0);
    std::memcpy(b, &bpb, sizeof(bpb));
    std::memcpy(b + offsetof(bootsec::sBootSector, extension), &extension, sizeof(extension));
    b[offsetof(bootsec::sBootSector, mark)] = 0x55;
    b[offsetof(bootsec::sBootSector, mark) + 1] = 0xAA;
    return true;
}

// Adds byte i of x to x and rotates right by 2, four times, for the high half. The low half is the
// value itself, so different values never share a serial. A value of 1 gives 0x0200000200000001.
uint64_t MakeVolumeSerial(uint32_t value)
{
    uint32_t x = value;
    for (int i = 0; i < 4; ++i) {
        x += (x >> (8 * i)) & 0xFF;
        x = (x >> 2) | (x << 30);
    }
    return (static_cast<uint64_t>(x) << 32) | value;
}
