// Writes a tree of 10,000 files (100 folders of 100, sizes from a few bytes
// to 1 MiB) into an NTFS volume image through the kernel's NTFS driver and
// prints how long it took. With --tree DIR it writes the same tree as
// ordinary files into DIR instead (for cp -r). Usage:
//   ntfs_write_bench IMAGE | ntfs_write_bench --tree DIR
#include "kernel/base/FileSystemCodes.h"
#include "bench/support/BenchVolume.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

uint32_t SizeOf(int i)
{
    static const uint32_t sizes[] = {0, 37, 600, 3000, 4096, 17000, 65536, 130000, 300000, 1048576};
    return sizes[(i * 7 + i / 10) % 10];
}

std::string FolderName(int f) { return "folder " + std::to_string(f); }
std::string FileName(int i) { return "file number " + std::to_string(i) + ".bin"; }

CKString Wide(const std::string& s) { return CKString(std::u16string(s.begin(), s.end()).c_str()); }

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint8_t> data(1048576);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + i / 4093);
    if (argc == 3 && std::string(argv[1]) == "--tree") {
        const std::string dir = argv[2];
        for (int f = 0; f < kFolders; ++f) {
            const std::string folder = dir + "/" + FolderName(f);
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const int n = f * kFilesPerFolder + i;
                std::ofstream(folder + "/" + FileName(n), std::ios::binary)
                    .write(reinterpret_cast<const char*>(data.data()), SizeOf(n));
            }
        }
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE | --tree DIR\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    const std::unique_ptr<CKDevice> mapped = bench::MapImage(image, false);
    if (!mapped)
        return 1;
    CKDevice& device = *mapped;
    const int64_t sectors = device.GetTotalSectors();
    std::unique_ptr<CKPartition> partition(new CKPartition(&device, 0, 0, 0, sectors, FsCode::Ntfs, 0x07, nullptr));
    CKDrive* drive = partition->GetVolume();
    if (drive == nullptr || drive->GetFileSystem() != FsCode::Ntfs) {
        std::fprintf(stderr, "no NTFS volume in %s\n", image.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    drive->BeginWrite();
    uint64_t bytes = 0;
    int errors = 0;
    const CKDateTime now;
    for (int d = 0; d < kFolders; ++d) {
        const CKString folder = Wide("1:\\" + FolderName(d));
        if (drive->CreateFile(folder, 0, 0x10, now, now, now) != 0)
            ++errors;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const int n = d * kFilesPerFolder + i;
            const CKString path = folder + u"\\" + Wide(FileName(n));
            KDriveFileHandle h = nullptr;
            if (drive->CreateFile(path, 0, 0x20, now, now, now) != 0 || drive->OpenFile(path, h) != 0) {
                ++errors;
                continue;
            }
            if (SizeOf(n) != 0 && drive->WriteFile(h, SizeOf(n), data.data()) != 0)
                ++errors;
            drive->CloseFile(h);
            bytes += SizeOf(n);
        }
    }
    drive->EndWrite();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("wrote %d files (%llu bytes) in %d folders: %.3f s, %d errors\n", kFolders * kFilesPerFolder,
                static_cast<unsigned long long>(bytes), kFolders, seconds, errors);
    partition.reset();
    DeviceMap::Unload();
    return errors == 0 ? 0 : 1;
}
