// Lists every entry and reads every file of a disc image (ISO 9660 or UDF,
// whichever the image holds) through the kernel's drivers, with the image
// as a CD/DVD drive of the device map, and prints how long each part took.
// Usage: iso_udf_bench IMAGE
#include "kernel/base/FileSystemCodes.h"
#include "bench/support/BenchVolume.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    const std::unique_ptr<CKDevice> mapped = bench::MapImage(image, true);
    if (!mapped)
        return 1;
    CKDevice& device = *mapped;
    const int64_t sectors = device.GetTotalSectors();

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CKPartition> partition(new CKPartition(&device, 0, 0, 0, sectors, FsCode::Cdfs, 0, nullptr));
    CKDrive* drive = partition->GetVolume();
    if (drive == nullptr) {
        std::fprintf(stderr, "no ISO 9660 or UDF volume in %s\n", image.c_str());
        return 1;
    }
    const double mount = bench::Seconds(start);

    const auto listing = std::chrono::steady_clock::now();
    bool stop = false;
    uint32_t entries = 0;
    drive->GetEntry(0)->ExpandChildren(&stop, true, &entries, nullptr, nullptr, nullptr, nullptr, nullptr);
    const double list = bench::Seconds(listing);

    const auto reading = std::chrono::steady_clock::now();
    bench::sTotals totals;
    std::vector<uint8_t> buffer(1 << 20);
    bench::ReadTree(drive->GetEntry(0), buffer, totals);
    const double read = bench::Seconds(reading);

    std::printf("%s: code %d, mount %.3f s, list %u entries %.3f s, read %llu files (%llu bytes, %llu errors) in "
                "%llu folders %.3f s\n",
                image.c_str(), drive->GetFileSystem(), mount, entries, list,
                static_cast<unsigned long long>(totals.files), static_cast<unsigned long long>(totals.bytes),
                static_cast<unsigned long long>(totals.errors), static_cast<unsigned long long>(totals.folders), read);
    partition.reset();
    DeviceMap::Unload();
    return totals.errors == 0 ? 0 : 1;
}
