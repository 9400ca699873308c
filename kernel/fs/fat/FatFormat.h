#pragma once
// Formatting a range of a device's sectors as a new FAT12, FAT16 or FAT32
// volume: boot sector (FAT32: information sector, backup and extended boot
// code), empty FATs with their reserved entries, an empty root folder with
// the label entry, and for a full format zeros over the rest.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;

namespace FatFormatResult {
constexpr uint8_t Done = 0;
constexpr uint8_t Stopped = 1;
constexpr uint8_t WriteErrorSkipped = 5;
constexpr uint8_t Refused = 10;
} // namespace FatFormatResult

// firstSector and sectorCount: the range on the device; hiddenSectors: the
// volume's start as its partition table counts it; fileSystem 2, 4 or 8;
// sectorsPerCluster 0 for the default. Parameters that cannot make a volume
// of that type (sector size, cluster size, a size the type cannot hold or
// whose cluster count would read as another type, geometry or counts too
// large for their fields, a range past the device's end) are refused (10)
// before anything is written.
uint8_t FormatFat(CKDevice* device, uint64_t firstSector, uint64_t sectorCount, uint64_t hiddenSectors,
                  uint8_t fileSystem, uint8_t sectorsPerCluster, const CKString& label, bool quick);
