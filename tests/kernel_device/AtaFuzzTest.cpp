// Mutation campaign over the readers of IDENTIFY blocks and S.M.A.R.T.
// pages: well-formed blocks with random words, bytes and runs changed, read
// by every reader; values stay within what the words can mean, and a
// watchdog ends a case that hangs.
#include "kernel/base/LittleEndian.h"
#include "kernel/os/AtaIdentify.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Each case builds a nearly empty IDENTIFY block and a data and threshold page with matching ids,
// damages all three here, and hands them to the readers, whose results are then checked against
// fixed bounds. One generator serves the whole campaign, so the input of a case depends on the
// seed and on the draws of the cases before it. A change in the number or order of draws therefore
// changes the later cases too.
void Mutate(std::mt19937& rng, uint8_t* block)
{
    const uint32_t changes = 1 + rng() % 12;
    for (uint32_t i = 0; i < changes; ++i) {
        switch (rng() % 4) {
        case 0: // one word anywhere
            le::Store16(block + 2 * (rng() % 256), static_cast<uint16_t>(rng()));
            break;
        case 1: // one of the words the readers look at
        {
            static const uint32_t words[] = {49, 60, 61, 80, 81, 83, 85, 87, 100, 101, 102, 103, 106, 117, 118};
            le::Store16(block + 2 * words[rng() % (sizeof(words) / sizeof(words[0]))],
                        static_cast<uint16_t>(rng() % 3 == 0 ? 0xFFFF : rng()));
            break;
        }
        case 2: // a run of one byte value
        {
            const uint32_t at = rng() % 512, n = rng() % 64;
            const uint8_t v = static_cast<uint8_t>(rng() % 2 ? 0xFF : rng());
            // The first bound clips a run at the block's end: at 500 with n 63 it fills only bytes
            // 500 to 511. With n 0 nothing changes.
            for (uint32_t k = at; k < 512 && k < at + n; ++k)
                block[k] = v;
            break;
        }
        default:
            block[rng() % 512] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
    }
}

} // namespace

TEST(AtaFuzz, MutatedBlocksAreReadWithinTheirMeaning)
{
    const uint32_t cases = kvtest::FuzzCases(3000);
    std::mt19937 rng(kvtest::FuzzSeed(2812));
    kvtest::CaseWatchdog dog("ATA campaign", std::chrono::seconds(20));
    uint32_t failures = 0;
    for (uint32_t n = 0; n < cases && failures < 5; ++n) {
        dog.Start(n + 1);
        uint8_t identify[512] = {}, page[512] = {}, thresholds[512] = {};
        // Byte 98 is word 49 with its LBA bit, byte 166 is word 83 announcing 48-bit addressing,
        // so the readers start on their longer paths.
        le::Store16(identify + 98, 0x0200);
        le::Store16(identify + 166, 0x4400);
        for (uint32_t i = 0; i < 30; ++i) {
            // About three slots in four stay empty, and both pages agree on the ids until they are
            // mutated.
            page[2 + 12 * i] = static_cast<uint8_t>(rng() % 4 ? 0 : rng());
            thresholds[2 + 12 * i] = page[2 + 12 * i];
        }
        Mutate(rng, identify);
        Mutate(rng, page);
        Mutate(rng, thresholds);

        sAtaIdentifyInfo info;
        ParseAtaIdentify(identify, info);
        bool needsStatus = false;
        const uint8_t support = SmartSupportFromIdentify(identify, needsStatus);
        ParseSmartCapabilities(page, info);
        uint8_t ids[kSmartSlots];
        const uint32_t count = SmartAttributeIds(page, ids);
        bool ok = info.model.GetLength() <= 40 && info.serial.GetLength() <= 20 && info.firmware.GetLength() <= 8 &&
                  info.sectors < (1ull << 48) && info.sectorBytes >= 512 &&
                  info.capacity == info.sectors * info.sectorBytes &&
                  info.capacity <= static_cast<uint64_t>(INT64_MAX) && (support == 1 || support == 3) &&
                  count <= kSmartSlots;
        for (uint32_t i = 0; i < count && ok; ++i) {
            // An id taken from the list must be found again in the same page; the loop stops
            // before a bad slot number could index the pages.
            const int32_t slot = FindSmartSlot(page, ids[i]);
            ok = slot >= 0 && slot < static_cast<int32_t>(kSmartSlots);
            if (!ok)
                break;
            sSmartAttribute a;
            ReadSmartSlot(page, thresholds, slot, a);
            // Raw values have six bytes, but those of ids 194 and 3 must fit 16 bits.
            ok = a.status <= 2 && a.raw < (1ull << 48) && (ids[i] != 194 || a.raw <= 0xFFFF) &&
                 (ids[i] != 3 || a.raw <= 0xFFFF);
        }
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "case " << n << " gave values the words cannot mean";
        }
    }
}
