/*
 * Opens an image file as a device and walks a mounted volume's entries to count them and read
 * their data. MapImage comes first: it checks that the file opens, loads a device map naming it,
 * and builds a CKDevice whose size is taken from the file. ReadTree works later on the entries of
 * a volume and adds to totals the caller owns, so one sTotals can span several calls.
 */
#include "bench/support/BenchVolume.h"

#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace bench {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<CKDevice> MapImage(const std::string& image, bool cdrom)
{
    std::ifstream f(image, std::ios::binary | std::ios::ate);
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", image.c_str());
        return nullptr;
    }
    const uint32_t bytesPerSector = cdrom ? 2048 : 512;
    const std::string line = (cdrom ? "cdrom 0 \"" : "disk 0 \"") + image + "\"\n";
    if (!DeviceMap::LoadText(line, u"/")) {
        std::fprintf(stderr, "device map: %s\n", DeviceMap::LastError().c_str());
        return nullptr;
    }
    sDeviceInformation info;
    info.deviceId = cdrom ? 127 : 128;
    info.kind = cdrom ? kKindCdrom : kKindFixedDisk;
    info.bytesPerSector = bytesPerSector;
    if (cdrom) {
        info.heads = 1;
        info.sectorsPerTrack = 1;
    }
    // The division rounds down, so a tail shorter than a sector is left out: 1,000,000 bytes give
    // 1,953 sectors of 512 bytes or 488 of 2,048.
    info.totalSectors = static_cast<int64_t>(f.tellg()) / bytesPerSector;
    return std::make_unique<CKDevice>(info);
}

void ReadTree(CKEntry* folder, std::vector<uint8_t>& buffer, sTotals& totals, bool read)
{
    // An empty buffer would make the read loop below advance by 0 bytes and never end.
    if (buffer.empty())
        buffer.resize(1 << 20);
    for (uint32_t i = 0; CKEntry* child = folder->GetChild(true, i); ++i) {
        ++totals.folders;
        ReadTree(child, buffer, totals, read);
    }
    for (uint32_t i = 0; CKEntry* child = folder->GetChild(false, i); ++i) {
        ++totals.files;
        if (!read)
            continue;
        std::unique_ptr<CKHandle> handle(child->OpenHandle(0));
        if (!handle) {
            ++totals.errors;
            continue;
        }
        // In pieces of the buffer: some streams (an NTFS $MFT) are large.
        const uint64_t length = handle->GetLength();
        for (uint64_t at = 0; at < length; at += buffer.size()) {
            // The last piece is cut to what is left: 2.5 MiB through a 1 MiB buffer is read as 1,
            // 1 and 0.5 MiB.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), length - at));
            if (handle->Read(at, n, buffer.data()) != 0) {
                ++totals.errors;
                break;
            }
        }
        totals.bytes += length;
    }
}

} // namespace bench
