// Writes small files (folders of 100, 100 to 8,000 bytes each) into a FAT
// volume image through the kernel's FAT driver, as the file layer writes
// them (created empty, then written in one piece), and prints how long the
// mount, the first file (the volume is checked before its first write:
// every folder read, every live chain walked) and the rest took, beside
// one listing of the same volume (a mount of its own, every folder
// listed). Usage: fat_write_bench IMAGE [FILES]  (default 2,000)
#include "bench/support/BenchVolume.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

CKString Wide(const std::string& s) { return CKString(std::u16string(s.begin(), s.end()).c_str()); }

uint16_t WriteOne(CKDrive* d, const std::string& path, const std::vector<uint8_t>& data, uint32_t size)
{
    CKDateTime when;
    when.Set(2024, 1, 2, 3, 4, 6);
    uint16_t error = d->CreateFile(Wide(path), 0, 0x20, when, when, when);
    if (error != 0)
        return error;
    KDriveFileHandle h = nullptr;
    if ((error = d->OpenFile(Wide(path), h)) != 0)
        return error;
    error = d->WriteFile(h, size, data.data());
    const uint16_t closed = d->CloseFile(h);
    return error != 0 ? error : closed;
}

// The image as one FAT32 partition over the whole mapped disk; null (the
// reason printed) when it holds no such volume.
CKDrive* Mount(const char* image, std::unique_ptr<CKDevice>& device, std::unique_ptr<CKPartition>& partition)
{
    device = bench::MapImage(image, false);
    if (!device)
        return nullptr;
    partition.reset(new CKPartition(device.get(), 0, 0, 0, device->GetTotalSectors(), FsCode::Fat32, 0x0C, nullptr));
    CKDrive* d = partition->GetVolume();
    if (d == nullptr)
        std::fprintf(stderr, "no FAT volume in %s\n", image);
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [FILES]\n", argv[0]);
        return 2;
    }
    const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
    // One listing: mounted on its own, every folder listed.
    auto t0 = std::chrono::steady_clock::now();
    bench::sTotals totals;
    {
        std::unique_ptr<CKDevice> device;
        std::unique_ptr<CKPartition> partition;
        CKDrive* d = Mount(argv[1], device, partition);
        if (d == nullptr)
            return 1;
        std::vector<uint8_t> buffer;
        bench::ReadTree(d->GetEntry(0), buffer, totals, false);
        partition.reset();
        device.reset();
        DeviceMap::Unload();
        // The handle the platform keeps of the mapped disk goes with it.
        Platform().Reset();
    }
    const double listing = bench::Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    std::unique_ptr<CKDevice> device;
    std::unique_ptr<CKPartition> partition;
    CKDrive* d = Mount(argv[1], device, partition);
    if (d == nullptr)
        return 1;
    const double mount = bench::Seconds(t0);
    std::vector<uint8_t> data(8000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    CKDateTime when;
    when.Set(2024, 1, 2, 3, 4, 6);
    double first = 0;
    t0 = std::chrono::steady_clock::now();
    d->BeginWrite();
    for (int i = 0; i < files; ++i) {
        const std::string folder = "X:\\written " + std::to_string(i / 100);
        if (i % 100 == 0 && d->CreateFile(Wide(folder), 0, 0x10, when, when, when) != 0) {
            std::fprintf(stderr, "cannot make %s\n", folder.c_str());
            return 1;
        }
        const uint32_t size = 100 + static_cast<uint32_t>(i * 977 % 7901);
        const std::string path = folder + "\\small file " + std::to_string(i) + ".bin";
        if (const uint16_t error = WriteOne(d, path, data, size)) {
            std::fprintf(stderr, "%s: error %u\n", path.c_str(), error);
            return 1;
        }
        if (i == 0)
            first = bench::Seconds(t0);
    }
    d->EndWrite();
    const double all = bench::Seconds(t0);
    partition.reset();
    device.reset();
    DeviceMap::Unload();
    std::printf("listing (mount, %llu folders and %llu files) %.3f s\n", static_cast<unsigned long long>(totals.folders),
                static_cast<unsigned long long>(totals.files), listing);
    std::printf("mount %.3f s, first file %.3f s (%.2f of the listing), %d files %.3f s (%.3f ms a file after the "
                "first)\n",
                mount, first, listing > 0 ? first / listing : 0.0, files, all,
                files > 1 ? (all - first) * 1000 / (files - 1) : 0.0);
    return 0;
}
