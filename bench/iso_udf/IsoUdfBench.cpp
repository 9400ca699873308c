// Lists every entry and reads every file of a disc image (ISO 9660 or UDF,
// whichever the image holds) through the kernel's drivers, with the image
// as a CD/DVD drive of the device map, and prints how long each part took.
// Usage: iso_udf_bench IMAGE
#include "kernel/base/FileSystemCodes.h"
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

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct sTotals {
    uint64_t folders = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
};

void ReadTree(CKEntry* folder, std::vector<uint8_t>& buffer, sTotals& totals)
{
    for (uint32_t i = 0; CKEntry* child = folder->GetChild(true, i); ++i) {
        ++totals.folders;
        ReadTree(child, buffer, totals);
    }
    for (uint32_t i = 0; CKEntry* child = folder->GetChild(false, i); ++i) {
        ++totals.files;
        std::unique_ptr<CKHandle> handle(child->OpenHandle(0));
        if (!handle) {
            ++totals.errors;
            continue;
        }
        const uint64_t length = child->size;
        if (buffer.size() < length)
            buffer.resize(length);
        if (length != 0 && handle->Read(0, static_cast<uint32_t>(length), buffer.data()) != 0)
            ++totals.errors;
        totals.bytes += length;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    std::ifstream f(image, std::ios::binary | std::ios::ate);
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", image.c_str());
        return 1;
    }
    const int64_t sectors = static_cast<int64_t>(f.tellg()) / 2048;
    if (!DeviceMap::LoadText("cdrom 0 \"" + image + "\"\n", u"/")) {
        std::fprintf(stderr, "device map: %s\n", DeviceMap::LastError().c_str());
        return 1;
    }
    sDeviceInformation info;
    info.deviceId = 127;
    info.kind = kKindCdrom;
    info.bytesPerSector = 2048;
    info.heads = 1;
    info.sectorsPerTrack = 1;
    info.totalSectors = sectors;
    CKDevice device(info);

    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CKPartition> partition(new CKPartition(&device, 0, 0, 0, sectors, FsCode::Cdfs, 0, nullptr));
    CKDrive* drive = partition->GetVolume();
    if (drive == nullptr) {
        std::fprintf(stderr, "no ISO 9660 or UDF volume in %s\n", image.c_str());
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
    partition.reset();
    DeviceMap::Unload();
    return totals.errors == 0 ? 0 : 1;
}
