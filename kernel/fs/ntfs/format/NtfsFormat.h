#pragma once
// Writing a new, empty NTFS 3.1 file system into a range of a device's
// sectors, and the boot sector it starts with.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;

namespace NtfsFormatResult {
constexpr uint8_t Done = 0;
constexpr uint8_t Stopped = 1;
constexpr uint8_t NoRoom = 6;
constexpr uint8_t Failed = 10;
} // namespace NtfsFormatResult

// firstSector and sectorCount: the range on the device (its last sector
// keeps the boot-sector copy); hiddenSectors: the range's start as its
// partition table counts it; sectorsPerCluster 0 for the default. Every
// parameter is checked before anything is written; the boot sectors go
// last, so a format that fails leaves the old boot sector in place.
uint8_t FormatNtfsVolume(CKDevice* device, uint64_t firstSector, uint64_t sectorCount, uint64_t hiddenSectors,
                         uint8_t sectorsPerCluster, const CKString& label, bool quick);

// The 8192-byte boot area of a volume (jump, "NTFS    ", the parameter
// block, zero boot code and the 0xAA55 mark) into buffer.
bool BuildNtfsBootSector(uint8_t* buffer, uint16_t bytesPerSector, uint8_t sectorsPerCluster, uint8_t media,
                         uint16_t sectorsPerTrack, uint16_t heads, uint32_t hiddenSectors, uint64_t totalSectors,
                         uint64_t mftCluster, uint64_t mirrorCluster, uint32_t sectorsPerRecord,
                         uint32_t sectorsPerIndexBlock, uint64_t serial);
constexpr uint32_t kNtfsBootAreaBytes = 8192;

// A 64-bit volume serial from a 32-bit value (the DOS date and time).
uint64_t MakeVolumeSerial(uint32_t value);
