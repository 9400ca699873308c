/*
 * Times three stages over one volume image: mounting it, expanding its entry tree and reading its
 * files. Each stage has its own stopwatch and runs on what the stage before it left, so their
 * order matters to the figures. The results go out as one line, after which the partition and the
 * device map are taken down.
 */
#include "bench/support/ListingRun.h"

#include "bench/support/BenchVolume.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

int RunListing(const std::string& image, bool cdrom, uint8_t fileSystem, uint8_t partitionType,
               const char* volumeKind)
{
    const std::unique_ptr<CKDevice> mapped = MapImage(image, cdrom);
    if (!mapped)
        return 1;
    CKDevice& device = *mapped;

    // Started after MapImage, so the mount time covers building the partition and finding its
    // volume, not loading the device map.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CKPartition> partition(
        new CKPartition(&device, 0, 0, 0, device.GetTotalSectors(), fileSystem, partitionType, nullptr));
    CKDrive* drive = partition->GetVolume();
    if (drive == nullptr) {
        std::fprintf(stderr, "no %s volume in %s\n", volumeKind, image.c_str());
        return 1;
    }
    const double mount = Seconds(start);

    const auto listing = std::chrono::steady_clock::now();
    bool stop = false;
    uint32_t entries = 0;
    drive->GetEntry(0)->ExpandChildren(&stop, true, &entries, nullptr, nullptr, nullptr, nullptr, nullptr);
    const double list = Seconds(listing);

    const auto reading = std::chrono::steady_clock::now();
    sTotals totals;
    std::vector<uint8_t> buffer(1 << 20);
    ReadTree(drive->GetEntry(0), buffer, totals);
    const double read = Seconds(reading);

    std::printf("%s: code %d, mount %.3f s, list %u entries %.3f s, read %llu files (%llu bytes, %llu errors) in "
                "%llu folders %.3f s\n",
                image.c_str(), drive->GetFileSystem(), mount, entries, list,
                static_cast<unsigned long long>(totals.files), static_cast<unsigned long long>(totals.bytes),
                static_cast<unsigned long long>(totals.errors), static_cast<unsigned long long>(totals.folders), read);
    // The figures are printed before this because drive was obtained from the partition. The
    // partition in turn goes before the map behind its device is unloaded.
    partition.reset();
    DeviceMap::Unload();
    return totals.errors == 0 ? 0 : 1;
}

} // namespace bench
