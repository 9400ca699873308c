// Writes a tree of 10,000 files (100 folders of 100, sizes from a few bytes
// to 1 MiB) into an NTFS volume image through the kernel's NTFS driver and
// prints how long it took. With --tree DIR it writes the same tree as
// ordinary files into DIR instead (for cp -r). With --pieces it writes one
// 2 MiB file in pieces of 512 bytes, 4 KiB and 64 KiB through an open file
// (WriteFile after WriteFile, as the file layer does) and prints, for each
// piece size, the time and the sectors read per write; --source FILE
// writes the 2 MiB (for cp). With --fill it writes 8,000 files of 5,000
// bytes (file N: byte i is (N * 7 + i) % 251) into one folder "fill", as
// a file layer copies them: created empty, then written. With --first it
// times, on a volume of many files (bench/ntfs_listing/make-image.sh), the
// first change of a mount (a file of 5,000 bytes created and written,
// which has the volume checked before anything is written) and the 200
// changes after it, each in a write session of its own as the file layer
// makes them (first.sh sets them beside one listing of the volume).
// Usage:
//   ntfs_write_bench IMAGE | ntfs_write_bench --tree DIR
//   ntfs_write_bench --pieces IMAGE | ntfs_write_bench --source FILE
//   ntfs_write_bench --fill IMAGE | ntfs_write_bench --first IMAGE
#include "kernel/base/FileSystemCodes.h"
#include "bench/support/BenchVolume.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"

#include <algorithm>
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

constexpr uint32_t kPiecesFileBytes = 2 << 20;

// Sectors the device map was asked to read since the last ClearCalls.
uint64_t SectorsRead()
{
    uint64_t bytes = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        if (c.function == "ReadFile" && c.error == 0)
            bytes += c.length;
    return bytes / 512;
}

// The volume on the device's own partition when the device found one (as
// the program mounts it: the device then tells the volume of every write),
// else on a partition over the whole image.
CKDrive* MountVolume(CKDevice& device, std::unique_ptr<CKPartition>& own)
{
    if (device.GetPartitionCount(0) > 0)
        if (CKPartition* p = device.GetPartition(0, 0); p != nullptr && p->GetVolume() != nullptr &&
                                                         p->GetVolume()->GetFileSystem() == FsCode::Ntfs)
            return p->GetVolume();
    own.reset(new CKPartition(&device, 0, 0, 0, device.GetTotalSectors(), FsCode::Ntfs, 0x07, nullptr));
    return own->GetVolume();
}

// The NTFS volume of an image mounted as MountVolume does; null (said on
// stderr) when there is none.
CKDrive* MountImage(const std::string& image, std::unique_ptr<CKDevice>& mapped,
                    std::unique_ptr<CKPartition>& partition)
{
    mapped = bench::MapImage(image, false);
    if (!mapped)
        return nullptr;
    CKDrive* drive = MountVolume(*mapped, partition);
    if (drive == nullptr || drive->GetFileSystem() != FsCode::Ntfs) {
        std::fprintf(stderr, "no NTFS volume in %s\n", image.c_str());
        return nullptr;
    }
    return drive;
}

int WritePieces(const std::string& image, const std::vector<uint8_t>& data)
{
    std::unique_ptr<CKDevice> mapped;
    std::unique_ptr<CKPartition> partition;
    CKDrive* drive = MountImage(image, mapped, partition);
    if (drive == nullptr)
        return 1;
    std::printf("volume mounted on %s\n", partition ? "a partition over the whole image (no device reports)"
                                                  : "the device's own partition (writes reported back)");
    int errors = 0;
    const CKDateTime now;
    std::printf("%-10s %8s %10s %14s %16s\n", "piece", "writes", "seconds", "reads/write", "most in a write");
    for (const uint32_t piece : {512u, 4096u, 65536u}) {
        const CKString path = Wide("1:\\pieces " + std::to_string(piece) + ".bin");
        drive->BeginWrite();
        KDriveFileHandle h = nullptr;
        if (drive->CreateFile(path, 0, 0x20, now, now, now) != 0 || drive->OpenFile(path, h) != 0) {
            ++errors;
            drive->EndWrite();
            continue;
        }
        uint64_t reads = 0, most = 0;
        double seconds = 0;
        const uint32_t writes = kPiecesFileBytes / piece;
        for (uint32_t i = 0; i < writes; ++i) {
            DeviceMap::ClearCalls();
            const auto start = std::chrono::steady_clock::now();
            if (drive->WriteFile(h, piece, data.data() + static_cast<size_t>(i) * piece) != 0)
                ++errors;
            seconds += bench::Seconds(start);
            const uint64_t n = SectorsRead();
            reads += n;
            most = std::max(most, n);
        }
        drive->CloseFile(h);
        drive->EndWrite();
        std::printf("%-10u %8u %10.3f %14.2f %16llu\n", piece, writes, seconds,
                    static_cast<double>(reads) / writes, static_cast<unsigned long long>(most));
    }
    partition.reset();
    DeviceMap::Unload();
    return errors == 0 ? 0 : 1;
}

constexpr int kFillFiles = 8000;
constexpr uint32_t kFillBytes = 5000;

int WriteFill(const std::string& image)
{
    std::unique_ptr<CKDevice> mapped;
    std::unique_ptr<CKPartition> partition;
    CKDrive* drive = MountImage(image, mapped, partition);
    if (drive == nullptr)
        return 1;
    const CKDateTime now;
    std::vector<uint8_t> bytes(kFillBytes);
    int written = 0;
    uint16_t error = 0;
    const auto start = std::chrono::steady_clock::now();
    drive->BeginWrite();
    error = drive->CreateFile(Wide("1:\\fill"), 0, 0x10, now, now, now);
    for (int n = 0; n < kFillFiles && error == 0; ++n) {
        for (uint32_t i = 0; i < kFillBytes; ++i)
            bytes[i] = static_cast<uint8_t>((n * 7 + i) % 251);
        const CKString path = Wide("1:\\fill\\file " + std::to_string(n) + ".bin");
        KDriveFileHandle h = nullptr;
        if ((error = drive->CreateFile(path, 0, 0x20, now, now, now)) != 0 || (error = drive->OpenFile(path, h)) != 0)
            break;
        error = drive->WriteFile(h, kFillBytes, bytes.data());
        drive->CloseFile(h);
        if (error == 0)
            ++written;
    }
    drive->EndWrite();
    std::printf("wrote %d of %d files of %u bytes: %.3f s, error %u\n", written, kFillFiles, kFillBytes,
                bench::Seconds(start), error);
    partition.reset();
    DeviceMap::Unload();
    return written == kFillFiles ? 0 : 1;
}

constexpr int kLaterWrites = 200;

int FirstWrite(const std::string& image)
{
    std::unique_ptr<CKDevice> mapped;
    std::unique_ptr<CKPartition> partition;
    const auto start = std::chrono::steady_clock::now();
    CKDrive* drive = MountImage(image, mapped, partition);
    if (drive == nullptr)
        return 1;
    const double mount = bench::Seconds(start);
    const CKDateTime now;
    std::vector<uint8_t> bytes(kFillBytes, 'w');
    int errors = 0;
    auto writeOne = [&](int n) {
        const auto began = std::chrono::steady_clock::now();
        const CKString path = Wide("1:\\first write " + std::to_string(n) + ".bin");
        KDriveFileHandle h = nullptr;
        drive->BeginWrite();
        if (drive->CreateFile(path, 0, 0x20, now, now, now) != 0 || drive->OpenFile(path, h) != 0) {
            ++errors;
        } else {
            errors += drive->WriteFile(h, kFillBytes, bytes.data()) != 0 ? 1 : 0;
            drive->CloseFile(h);
        }
        drive->EndWrite();
        return bench::Seconds(began);
    };
    const double first = writeOne(0);
    double later = 0, slowest = 0;
    for (int n = 1; n <= kLaterWrites; ++n) {
        const double t = writeOne(n);
        later += t;
        slowest = std::max(slowest, t);
    }
    std::printf("writes: mount %.3f s, first write %.3f s, %d later writes %.4f s each (slowest %.4f s), %d errors\n",
                mount, first, kLaterWrites, later / kLaterWrites, slowest, errors);
    partition.reset();
    DeviceMap::Unload();
    return errors == 0 ? 0 : 1;
}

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
    if (argc == 3 && std::string(argv[1]) == "--source") {
        std::vector<uint8_t> file(kPiecesFileBytes);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = data[i % data.size()];
        std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--pieces") {
        std::vector<uint8_t> file(kPiecesFileBytes);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = data[i % data.size()];
        return WritePieces(argv[2], file);
    }
    if (argc == 3 && std::string(argv[1]) == "--fill")
        return WriteFill(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--first")
        return FirstWrite(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE | --tree DIR | --pieces IMAGE | --source FILE | --fill IMAGE | --first IMAGE\n",
                     argv[0]);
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
