/*
 * Puts an image behind disk 0 and builds the matching device object by hand. MapImageAsDisk0
 * resets the platform, loads the map and collects the drives before it makes the device;
 * UnmapDisk0 undoes this at the end.
 */
#include "tests/support/MappedDisk.h"

#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kvtest {

sDeviceInformation Disk0Info(int64_t totalSectors, uint32_t sectorsPerTrack, uint32_t bytesPerSector)
{
    sDeviceInformation info;
    info.deviceId = 128;
    info.kind = kKindFixedDisk;
    info.heads = 255;
    info.sectorsPerTrack = sectorsPerTrack;
    info.bytesPerSector = bytesPerSector;
    info.totalSectors = totalSectors;
    info.system_name = CKString(u"80h");
    return info;
}

std::unique_ptr<CKDevice> MapImageAsDisk0(const std::string& image, const std::string& fixture,
                                          uint32_t bytesPerSector, const std::string& options,
                                          const std::string& lines)
{
    Platform().Reset();
    // The disk line ends with a newline, so the extra lines start on their own.
    const std::string map = "disk 0 " + image + (options.empty() ? "" : " " + options) + "\n" + lines;
    EXPECT_TRUE(DeviceMap::LoadText(map, NativePathU16(FixtureDir(fixture)).c_str())) << DeviceMap::LastError();
    Platform().CollectDriveInformation(true);
    // Opened at its end, so tellg gives the size.
    std::ifstream f(NativePath(image), std::ios::binary | std::ios::ate);
    EXPECT_TRUE(f.good()) << image;
    const uint64_t bytes = f.good() ? static_cast<uint64_t>(f.tellg()) : 0;
    // The division drops a partial last sector: 1000 bytes at 512 give 1 sector. An image that
    // cannot be opened fails the test and gives 0.
    return std::make_unique<CKDevice>(Disk0Info(static_cast<int64_t>(bytes / bytesPerSector), 63, bytesPerSector));
}

void UnmapDisk0()
{
    DeviceMap::Unload();
    Platform().Reset();
}

} // namespace kvtest
