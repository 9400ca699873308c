// The full scan's read-ahead ring: tracks handed out in place hold the
// device's bytes and stay put while the readers go on, across jumps back and
// forth, limits cut short and unreadable sectors.
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/scanner/ScanReadAhead.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/TestEnv.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace scantest;

namespace {

constexpr uint32_t kTrack = 63;
constexpr int64_t kSectors = 63 * 1300; // about 40 MiB
constexpr uint32_t kBlock = kTrack * 32;

// Every 8 bytes of sector s hold s * 64 + their place in it.
std::string PatternDisk()
{
    const std::string path = kvtest::ScratchDir("kernel_scan_readahead") + "/pattern.img";
    std::ofstream f(kvtest::NativePath(path), std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> sector(64);
    for (int64_t s = 0; s < kSectors; ++s) {
        for (uint64_t i = 0; i < 64; ++i)
            sector[i] = static_cast<uint64_t>(s) * 64 + i;
        f.write(reinterpret_cast<const char*>(sector.data()), 512);
    }
    return path;
}

// The first sector of count at data that does not hold its pattern, or -1.
int64_t Mismatch(const uint8_t* data, int64_t first, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        for (uint64_t i = 0; i < 64; ++i) {
            uint64_t v;
            std::memcpy(&v, data + k * 512 + i * 8, 8);
            if (v != static_cast<uint64_t>(first + k) * 64 + i)
                return first + k;
        }
    return -1;
}

} // namespace

TEST(ScanReadAhead, HeldTracksStayPutAndHoldTheirSectors)
{
    const std::string image = PatternDisk();
    // Without faults, with a bad sector inside a block and with one on a
    // block's first sector: a failed block leaves its later tracks to the
    // caller, and reading goes on when asked past it.
    const char* faults[] = {"", "bad disk0 5000 23\n", "bad disk0 4032 23\nbad disk0 60000 23\n"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        ScanDisk disk(image, "", fault);
        CKDevice& d = *disk.Device();
        std::unique_ptr<ScanReadAhead> ring = ScanReadAhead::Start(
            d.GetId(), 512, d.GetLbaMode(), d.GetHeads(), d.GetSectorsPerTrack(), kBlock);
        ASSERT_TRUE(ring);
        std::mt19937 random(7);
        const int64_t tracks = kSectors / kTrack;
        int64_t track = 0, limit = kSectors;
        const uint8_t* held = nullptr; // track A, kept while B is asked for
        int64_t heldStart = -1;
        int served = 0, asked = 0;
        for (int step = 0; step < 6000; ++step) {
            const uint32_t roll = random() % 1000;
            if (roll < 4) {
                // Anywhere, backwards too, with a limit of its own.
                track = static_cast<int64_t>(random() % static_cast<uint32_t>(tracks - 1));
                limit = std::min<int64_t>(kSectors, (track + 2 + random() % 400) * kTrack);
                held = nullptr;
            } else if (roll < 6) {
                // Just past the current block.
                track = (track * kTrack / kBlock + 1) * kBlock / kTrack;
                held = nullptr;
            }
            if ((track + 2) * kTrack > limit) {
                track = 0;
                limit = kSectors;
                held = nullptr;
            }
            const int64_t a = track * kTrack, b = a + kTrack;
            const uint8_t* pa = ring->Hold(a, kTrack, limit, a);
            const uint8_t* pb = ring->Hold(b, kTrack, limit, a);
            asked += 2;
            for (const auto& t : {std::make_pair(pa, a), std::make_pair(pb, b)}) {
                if (!t.first)
                    continue;
                ++served;
                ASSERT_EQ(-1, Mismatch(t.first, t.second, kTrack)) << "track at " << t.second << " step " << step;
            }
            // A track held before is still in place.
            if (held) {
                ASSERT_EQ(-1, Mismatch(held, heldStart, kTrack)) << "kept track at " << heldStart;
            }
            held = pb;
            heldStart = b;
            ++track;
        }
        // Most tracks come from the ring; the bad sectors' blocks do not.
        EXPECT_GT(served, asked * 9 / 10);
        ring.reset();
    }
}
