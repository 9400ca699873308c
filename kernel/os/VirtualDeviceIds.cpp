/*
 * Hands out device ids from a fixed range and remembers the held ones in one 64-bit mask, bit 0
 * standing for the first id.
 */
#include "kernel/os/VirtualDeviceIds.h"

#include "kernel/os/DriveInformation.h"

namespace {

constexpr uint32_t kRange = kLastVirtualDeviceId - kFirstVirtualDeviceId + 1;
static_assert(kRange <= 64, "the held ids fit one 64-bit mask");

uint64_t g_held = 0;

// The id must lie in the range; otherwise the shift distance would be wrong or undefined. Id 192
// maps to bit 0, 254 to bit 62.
uint64_t Bit(uint8_t id) { return uint64_t{1} << (id - kFirstVirtualDeviceId); }

} // namespace

uint8_t AcquireVirtualDeviceId()
{
    for (uint32_t i = 0; i < kRange; ++i) {
        const uint8_t id = static_cast<uint8_t>(kFirstVirtualDeviceId + i);
        if (!(g_held & Bit(id))) {
            g_held |= Bit(id);
            return id;
        }
    }
    return kNoDevice;
}

void ReleaseVirtualDeviceId(uint8_t id)
{
    // The range test guards the shift in Bit. Releasing a free id changes nothing.
    if (IsVirtualDeviceId(id))
        g_held &= ~Bit(id);
}

bool IsVirtualDeviceId(uint8_t id) { return id >= kFirstVirtualDeviceId && id <= kLastVirtualDeviceId; }

uint32_t GetHeldVirtualDeviceIdCount()
{
    uint32_t n = 0;
    // Clears the lowest set bit each time, so it loops once per held id.
    for (uint64_t m = g_held; m; m &= m - 1)
        ++n;
    return n;
}
