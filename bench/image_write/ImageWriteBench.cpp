// Writes an image of a whole disk image file through the kernel's image
// writer and prints how long it took, how large the image is and how many
// threads the writer uses (it takes one per processor of its affinity, so
// taskset sets it).
// Usage: image_write_bench DISK OUTPUT LEVEL   (LEVEL 0: raw, 1-9: zlib)
#include "kernel/devices/CKDevice.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/Processors.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/ImageWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// A Linux path as the kernel's file layer takes it on the host ("Z:\...").
CKString KernelPath(const std::string& path)
{
    std::u16string p = u"Z:";
    for (char c : path)
        p += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return CKString(p.c_str());
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DISK OUTPUT LEVEL\n", argv[0]);
        return 2;
    }
    const std::string disk = argv[1], output = argv[2];
    const int level = std::atoi(argv[3]);
    const int64_t sectors = static_cast<int64_t>(FileSize(disk) / 512);
    if (sectors == 0 || !DeviceMap::LoadText("disk 0 " + disk + "\n", u"/")) {
        std::fprintf(stderr, "cannot map %s: %s\n", disk.c_str(), DeviceMap::LastError().c_str());
        return 1;
    }
    sDeviceInformation info;
    info.deviceId = 128;
    info.kind = kKindFixedDisk;
    info.bytesPerSector = 512;
    info.heads = 255;
    info.sectorsPerTrack = 255; // 127-sector blocks, the largest
    info.totalSectors = sectors;
    CKDevice device(info);

    sImageRequest request;
    request.name = u"bench";
    request.descriptorPath = KernelPath(output);
    request.ratio = static_cast<uint8_t>(level);
    request.count = sectors;
    const auto start = std::chrono::steady_clock::now();
    const uint8_t result = device.CreateImage(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t bytes = FileSize(output + ".001");
    const uint32_t processors = UsableProcessorCount();
    std::printf("level %d: result %d, %.3f s, %llu bytes, %u processors\n", level, result, seconds,
                static_cast<unsigned long long>(bytes), processors);
    DeviceMap::Unload();
    return result == 0 ? 0 : 1;
}
