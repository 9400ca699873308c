#pragma once
// The header that begins a partitioning backup, a drive scan data file and
// a device-scan session: which device (its identification text and
// geometry) and when. Little-endian, packed.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;

namespace devfile {
constexpr uint32_t kBackupMagic = 0x24081957;
constexpr uint32_t kScanDataMagic = 0x080A07AF;
// A device-scan session keeps its mode in the top four bits.
constexpr uint32_t kMagicMask = 0x0FFFFFFF;
constexpr uint32_t kIdentificationBytes = 128;
} // namespace devfile

struct sDeviceFileHeader {
    uint8_t magic[4];
    char identification[devfile::kIdentificationBytes]; // ANSI, zero-terminated
    uint8_t firstDate[8];                                // year (16-bit), month, day, hour, minute, second, 0
    uint8_t secondDate[8];
    uint8_t bytesPerSector[4];
    uint8_t sectorsPerTrack[4];                          // at most 63
    uint8_t totalSectors[8];
};
static_assert(sizeof(sDeviceFileHeader) == 164, "sDeviceFileHeader is 164 bytes");

// The device's identification and geometry, the magic, first date now and
// second date 1970-01-01 00:00:00.
void BuildDeviceFileHeader(const CKDevice& device, uint32_t magic, sDeviceFileHeader& header);
uint32_t DeviceFileMagic(const sDeviceFileHeader& header);
CKDateTime DeviceFileDate(const uint8_t (&date)[8]);
void StoreDeviceFileDate(uint8_t (&date)[8], const CKDateTime& value);
// The identification up to its terminator (all 128 bytes without one).
CKString DeviceFileText(const sDeviceFileHeader& header);
// Bytes per sector and total sectors equal the device's; sectors per track
// equal too, or the device has more than 63 and the file 63.
bool DeviceFileGeometryMatches(const CKDevice& device, const sDeviceFileHeader& header);
