// Scans an image as disk 0 of the device map and prints the time, the
// throughput and what was found.
// Usage: device_scan_bench IMAGE MODE [SIGNATURES]   (MODE 0 full, 1 boot
// sectors, 2 skipping; SIGNATURES: the signature-type mask of the full
// scan, e.g. 0x1FFFFFFFFFFFFFF for every type)
// With KV_BENCH_FOUND set, each partition found follows on a line of its
// own: "found FIRST COUNT CODE".
#include "kernel/api/CIDevice.h"
#include "kernel/api/CIScanner.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/volumes/CKDrive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE MODE [SIGNATURES]\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    const int mode = std::atoi(argv[2]);
    // Base 0 lets strtoull take decimal as well as 0x-prefixed hexadecimal. Without the argument
    // the mask is 0.
    const uint64_t signatures = argc == 4 ? std::strtoull(argv[3], nullptr, 0) : 0;
    std::ifstream f(image, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so tellg gives the file size. The division drops an
    // incomplete last sector: 1,300 bytes count as 2 sectors. An image that cannot be opened
    // counts as 0.
    const int64_t sectors = f.good() ? static_cast<int64_t>(f.tellg()) / 512 : 0;
    if (!DeviceMap::LoadText("disk 0 " + image + "\n", u"/")) {
        std::fprintf(stderr, "device map: %s\n", DeviceMap::LastError().c_str());
        return 1;
    }
    Platform().CollectDriveInformation(true);
    sDeviceInformation info;
    // 128 is 80h, the same number that the system name below spells out.
    info.deviceId = 128;
    info.kind = kKindFixedDisk;
    info.heads = 255;
    info.sectorsPerTrack = 63;
    info.bytesPerSector = 512;
    info.totalSectors = sectors;
    info.system_name = CKString(u"80h");
    int found = 0, files = 0;
    uint32_t records = 0;
    double listSeconds = 0;
    uint32_t entries = 0;
    double seconds = 0;
    // Collected inside the block but printed after the summary line, so the found lines come last
    // in the output.
    std::string foundLines;
    {
        // The block sets the lifetimes: scanner, facade and device are destroyed in that order at
        // its end, before the device map is unloaded.
        CKDevice device(info);
        CIDevice facade(&device);
        std::unique_ptr<Scanner> scanner(facade.CreateScanner());
        scanner->SetParameters(static_cast<uint8_t>(mode), 0, 0, 0, 0x1E, signatures, 1);
        // The clock covers Run alone; creating the scanner and reading its results stay out of the
        // throughput.
        const auto start = std::chrono::steady_clock::now();
        const uint8_t flags = scanner->Run();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        found = static_cast<int>(scanner->GetFoundPartitionCount());
        if (std::getenv("KV_BENCH_FOUND")) {
            // The cast is unchecked, so it depends on CreateScanner returning a CIScanner. A null
            // engine is allowed for and ends the loop below before its first pass.
            CKScanner* engine = static_cast<CIScanner*>(scanner.get())->GetEngine();
            for (uint32_t i = 0; engine && i < engine->GetFoundPartitionCount(); ++i) {
                int64_t first = 0, count = 0;
                uint8_t code = 0;
                if (engine->GetFoundPartitionPlace(i, first, count, code))
                    foundLines += "found " + std::to_string(first) + " " + std::to_string(count) + " " +
                                  std::to_string(code) + "\n";
            }
        }
        files = static_cast<int>(scanner->GetFoundFileCount());
        // The full scan's NTFS finder: records kept, and the best NTFS
        // volume rebuilt from them with its lost-item listing.
        CKScanner* engine = static_cast<CIScanner*>(scanner.get())->GetEngine();
        if (mode == 0 && engine) {
            records = engine->GetMftFinder()->GetRecordCount();
            int32_t best = -1;
            // Starting from 0 with a strict comparison means that a partition of quality 0 is not
            // chosen and that the earliest of equals wins. With code 16 and qualities 0, 3, 3 the
            // choice is index 1.
            uint8_t bestQuality = 0;
            for (uint32_t i = 0; i < engine->GetFoundPartitionCount(); ++i) {
                int64_t first = 0, count = 0;
                uint8_t code = 0, quality = 0;
                engine->GetFoundPartitionPlace(i, first, count, code);
                engine->GetFoundPartitionFlags(i, quality);
                if (code == 16 && quality > bestQuality) {
                    best = static_cast<int32_t>(i);
                    bestQuality = quality;
                }
            }
            if (best >= 0) {
                // This second clock covers both getting the volume from the engine and scanning
                // it, and its time is not part of the scan's seconds. If the volume is null or
                // Scan returns nonzero, entries stays 0 while the time is still reported.
                const auto t0 = std::chrono::steady_clock::now();
                CKDrive* drive = engine->GetFoundPartition(static_cast<uint32_t>(best));
                if (drive && drive->Scan(2) == 0)
                    entries = drive->GetEntryCount();
                listSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }
        }
        // A stopped scan is only noted on stderr; its partial figures are still printed and the
        // exit code stays 0.
        if (flags & ScanResult::Stop)
            std::fprintf(stderr, "stopped\n");
    }
    DeviceMap::Unload();
    // 2,048 sectors make one MiB, so 4,194,304 sectors are 2,048 MiB, and a scan of 4 s prints as
    // 512 MiB/s.
    const double mib = static_cast<double>(sectors) * 512 / 1048576.0;
    std::printf("mode %d: %.3f s, %.0f MiB/s, %d partitions and %d files found", mode, seconds, mib / seconds, found,
                files);
    if (mode == 0)
        std::printf(", %u MFT records kept (%zu bytes each), rebuilt NTFS listing %.2f s for %u entries", records,
                    sizeof(sVirtualMFTRec), listSeconds, entries);
    std::printf("\n%s", foundLines.c_str());
    return 0;
}
