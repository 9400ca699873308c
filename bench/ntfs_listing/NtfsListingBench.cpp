// Lists every entry of an NTFS volume image through the kernel's NTFS
// driver, by folder walk and by the drive scan, reads every file, and prints
// how long each part took. Usage: ntfs_listing_bench IMAGE
#include "bench/support/BenchVolume.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Mounts an NTFS volume on a partition laid over the whole image, then runs up to three parts on
// that one drive, each with its own clock: expanding the entry tree, reading the files under the
// root, and the drive scan. The parts run in this fixed order and share the drive's entries and
// one buffer, so a later part starts from what the earlier ones left in the drive. The exit code
// follows the mount and the errors of the read part; the scan's result is just printed.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    const std::unique_ptr<CKDevice> mapped = bench::MapImage(image, false);
    if (!mapped)
        return 1;
    CKDevice& device = *mapped;
    const int64_t sectors = device.GetTotalSectors();

    const auto start = std::chrono::steady_clock::now();
    // The mount time covers both building the partition and the GetVolume call. The drive pointer
    // comes from the partition and isn't used once that is reset.
    std::unique_ptr<CKPartition> partition(new CKPartition(&device, 0, 0, 0, sectors, FsCode::Ntfs, 0x07, nullptr));
    CKDrive* drive = partition->GetVolume();
    if (drive == nullptr || drive->GetFileSystem() != FsCode::Ntfs) {
        std::fprintf(stderr, "no NTFS volume in %s\n", image.c_str());
        return 1;
    }
    const double mount = bench::Seconds(start);

    // KV_BENCH_PARTS=walk, read or scan runs that part alone (memory per part).
    const char* partsEnv = std::getenv("KV_BENCH_PARTS");
    const std::string parts = partsEnv != nullptr ? partsEnv : "walk,read,scan";
    // Asking for "read" turns the walk on too, so the tree is expanded before the reading clock
    // starts and that cost lands in the walk figure. The names are found as substrings, so
    // "walk,scan" and "walk scan" choose the same parts, and a text with none of the three names
    // runs nothing but the mount.
    const bool doWalk = parts.find("walk") != std::string::npos || parts.find("read") != std::string::npos;
    const bool doRead = parts.find("read") != std::string::npos;
    const bool doScan = parts.find("scan") != std::string::npos;
    const auto listing = std::chrono::steady_clock::now();
    bool stop = false;
    uint32_t entries = 0;
    if (doWalk)
        drive->GetEntry(0)->ExpandChildren(&stop, true, &entries, nullptr, nullptr, nullptr, nullptr, nullptr);
    const double list = bench::Seconds(listing);

    const auto reading = std::chrono::steady_clock::now();
    bench::sTotals totals;
    std::vector<uint8_t> buffer(1 << 20);
    if (doRead)
        bench::ReadTree(drive->GetEntry(0), buffer, totals, true);
    const double read = bench::Seconds(reading);

    const auto scanning = std::chrono::steady_clock::now();
    const uint8_t scan = doScan ? drive->Scan(2) : 0;
    bench::sTotals scanned;
    // Goes over the root again after the scan to count the files and folders now under it; this
    // pass is part of the scan time. Its totals are kept apart from those of the read part.
    if (doScan)
        bench::ReadTree(drive->GetEntry(0), buffer, scanned, false);
    const double scanTime = bench::Seconds(scanning);

    std::printf("mount %.3f s, walk %u entries %.3f s, read %llu files (%llu bytes, %llu errors) in %llu folders "
                "%.3f s, scan %u entries (%llu files, %llu folders, result %u) %.3f s\n",
                mount, entries, list, static_cast<unsigned long long>(totals.files),
                static_cast<unsigned long long>(totals.bytes), static_cast<unsigned long long>(totals.errors),
                static_cast<unsigned long long>(totals.folders), read, drive->GetEntryCount(),
                static_cast<unsigned long long>(scanned.files), static_cast<unsigned long long>(scanned.folders), scan,
                scanTime);
    // The partition goes before the map is unloaded; the device it was built on lives until main
    // returns.
    partition.reset();
    DeviceMap::Unload();
    return totals.errors == 0 ? 0 : 1;
}
