// Quick-formats a whole image file as NTFS through the kernel's formatter
// and prints how long it took. Usage: ntfs_format_bench IMAGE
#include "kernel/devices/CKDevice.h"
#include "kernel/fs/ntfs/format/NtfsFormat.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

// Maps the image as disk 0, describes it to the kernel by a geometry filled in by hand and times
// one FormatNtfsVolume call over its whole length. Mapping the image and building the device lie
// outside the two clock reads. The exit code is 0 for a format result of 0, 1 for a refused map or
// any other result, and 2 for wrong usage.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    if (!DeviceMap::LoadText("disk 0 " + image + "\n", u"/")) {
        std::fprintf(stderr, "device map: %s\n", DeviceMap::LastError().c_str());
        return 1;
    }
    std::ifstream f(image, std::ios::binary | std::ios::ate);
    sDeviceInformation info;
    info.deviceId = 128;
    info.kind = kKindFixedDisk;
    info.heads = 255;
    info.sectorsPerTrack = 63;
    info.bytesPerSector = 512;
    // The stream was opened at its end, so tellg is the file's length; a last partial sector is
    // dropped (1,000,000 bytes give 1953 sectors).
    info.totalSectors = f.good() ? static_cast<uint64_t>(f.tellg()) / 512 : 0;
    info.system_name = CKString(u"80h");
    uint8_t result = 0;
    double seconds = 0;
    {
        std::unique_ptr<CKDevice> device(new CKDevice(info));
        const auto start = std::chrono::steady_clock::now();
        result = FormatNtfsVolume(device.get(), 0, static_cast<uint64_t>(info.totalSectors), 0, 0, CKString(u"Bench"),
                                  true);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    DeviceMap::Unload();
    std::printf("quick format: result %u, %.3f s\n", result, seconds);
    return result == 0 ? 0 : 1;
}
