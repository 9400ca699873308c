/*
 * Fills, reads and compares the header that ties a saved file to a device. Numbers go through the
 * little-endian helpers into byte arrays, so the layout does not depend on the host.
 * BuildDeviceFileHeader caps the sectors per track, and DeviceFileGeometryMatches allows for the
 * same cap; the two must change together.
 */
#include "kernel/devices/DeviceFileHeader.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxSectorsPerTrack = 63;

} // namespace

void StoreDeviceFileDate(uint8_t (&date)[8], const CKDateTime& value)
{
    // The year takes bytes 0 and 1, low byte first: 2024 is stored as E8 07.
    le::Store16(date, value.year);
    date[2] = value.month;
    date[3] = value.day;
    date[4] = value.hour;
    date[5] = value.minute;
    date[6] = value.second;
    date[7] = 0;
}

CKDateTime DeviceFileDate(const uint8_t (&date)[8])
{
    CKDateTime value;
    value.Set(le::Load16(date), date[2], date[3], date[4], date[5], date[6]);
    return value;
}

void BuildDeviceFileHeader(const CKDevice& device, uint32_t magic, sDeviceFileHeader& header)
{
    std::memset(&header, 0, sizeof(header));
    le::Store32(header.magic, magic);
    device.GetBiosInfo(0).ToAnsi(header.identification, devfile::kIdentificationBytes);
    CKDateTime now;
    now.SetNow();
    StoreDeviceFileDate(header.firstDate, now);
    CKDateTime epoch;
    epoch.Set(1970, 1, 1, 0, 0, 0);
    StoreDeviceFileDate(header.secondDate, epoch);
    le::Store32(header.bytesPerSector, device.GetBytesPerSector());
    const uint32_t spt = device.GetSectorsPerTrack();
    le::Store32(header.sectorsPerTrack, spt > kMaxSectorsPerTrack ? kMaxSectorsPerTrack : spt);
    le::Store64(header.totalSectors, static_cast<uint64_t>(device.GetTotalSectors()));
}

uint32_t DeviceFileMagic(const sDeviceFileHeader& header) { return le::Load32(header.magic); }

CKString DeviceFileText(const sDeviceFileHeader& header)
{
    uint32_t n = 0;
    // The limit is tested before the byte, so a text without a terminator is not read past its
    // field.
    while (n < devfile::kIdentificationBytes && header.identification[n] != 0)
        ++n;
    CKString text;
    text.AppendAnsiN(header.identification, n);
    return text;
}

bool DeviceFileGeometryMatches(const CKDevice& device, const sDeviceFileHeader& header)
{
    // A device with 240 sectors per track is stored as 63 and still matches, while one with 32
    // matches only 32.
    const uint32_t spt = le::Load32(header.sectorsPerTrack);
    const uint32_t own = device.GetSectorsPerTrack();
    return le::Load32(header.bytesPerSector) == device.GetBytesPerSector() &&
           le::Load64(header.totalSectors) == static_cast<uint64_t>(device.GetTotalSectors()) &&
           (spt == own || (own > kMaxSectorsPerTrack && spt == kMaxSectorsPerTrack));
}
