/*
 * Reads one descriptor per step and moves a state from 0 to 3 as the begin, NSR and end
 * identifiers appear in that order. A zeroed descriptor header ends the sequence, and the answer
 * is true only if state 3 was reached by then.
 */
#include "kernel/devices/UdfRecognition.h"

#include "kernel/devices/CKDevice.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint64_t kSequenceStart = 32768;
constexpr uint64_t kDescriptorBytes = 2048;
// The sequence is a handful of descriptors; a medium that keeps going past
// this many is not a UDF volume (and a damaged one must not keep us reading).
constexpr uint32_t kMostDescriptors = 64;

bool Is(const uint8_t* d, const char* id) { return std::memcmp(d + 1, id, 5) == 0; }

} // namespace

bool IsUdfVolume(CKDevice* device, uint64_t firstSector)
{
    const uint32_t bps = device ? device->GetBytesPerSector() : 0;
    // Rules out a null device and a zero divisor below.
    if (bps < 8)
        return false;
    std::unique_ptr<uint8_t[]> sector(new (std::nothrow) uint8_t[bps]);
    if (!sector)
        return false;
    uint32_t state = 0;
    for (uint32_t i = 0; i < kMostDescriptors; ++i) {
        const uint64_t offset = kSequenceStart + i * kDescriptorBytes;
        // With 512-byte sectors descriptor 1 lies at byte 34816, sector 68 of the volume; with
        // 4096-byte sectors it is the second half of sector 8.
        const uint64_t lba = firstSector + offset / bps;
        if (lba > static_cast<uint64_t>(INT64_MAX))
            return false;
        std::memset(sector.get(), 0, bps);
        if (device->ReadSectors(static_cast<int64_t>(lba), 1, sector.get()) != 0)
            return false;
        const uint8_t* d = sector.get() + offset % bps;
        const uint8_t type = d[0];
        const uint8_t version = d[6];
        if (type == 0 && version == 0 && std::memcmp(d + 1, "\0\0\0\0\0", 5) == 0)
            return state == 3;
        // These may stand among the UDF descriptors and leave the state alone. They are passed
        // over before the type and version test, which a CD001 descriptor of type 1 would fail.
        if (Is(d, "BOOT2") || Is(d, "CD001") || Is(d, "CDW02"))
            continue;
        if (type != 0 || version != 1)
            return false;
        // A repeated or misplaced identifier matches no branch and ends the search.
        if (Is(d, "BEA01") && state == 0)
            state = 1;
        else if ((Is(d, "NSR02") || Is(d, "NSR03")) && state == 1)
            state = 2;
        else if (Is(d, "TEA01") && state == 2)
            state = 3;
        else
            return false;
    }
    return false;
}
