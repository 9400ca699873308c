// The placement arithmetic of a partition restore: typed sector numbers,
// ranges inside free areas, the container around the partition and its
// size in whole tracks, at the ends of the 64-bit range.
#include "nodes/RestoreChecks.h"

#include <gtest/gtest.h>

#include <limits>

using namespace restorecheck;

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
}

TEST(RestoreChecks, TypedSectorNumbers)
{
    const struct {
        std::u16string text;
        std::optional<int64_t> value;
    } cases[] = {
        {u"0", 0},
        {u" 2048 ", 2048},
        {u"9223372036854775807", kMax},
        {u"9223372036854775808", std::nullopt}, // 19 digits past the range
        {u"18446744073709551617", std::nullopt}, // 20 digits
        {u"99999999999999999999", std::nullopt},
        {u"-1", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"12a", std::nullopt},
        {u"1 2", std::nullopt},
        {u"C:", std::nullopt},
        {u"\uFF11", std::nullopt}, // a full-width digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSectors(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(RestoreChecks, RangesAndContainers)
{
    // Partition at 2048 of 81920 sectors, 63 sectors a track.
    const struct {
        const char* what;
        int64_t first, count;
        bool holds;
    } containers[] = {
        {"one track before, to the end", 2048 - 63, 81920 + 63, true},
        {"at the partition's first sector", 2048, 81920, false},
        {"less than a track before", 2000, 81920 + 48, false},
        {"ending one sector short", 2048 - 63, 81920 + 62, false},
        {"well before and past it", 0, 200000, true},
        {"after the partition", 90000, 1000, false},
        {"a count of 0", 1985, 0, false},
        {"a negative count", 1985, -5, false},
        {"a negative first", -63, 100000, false},
        // Compared without adding: a count whose end wraps still holds the
        // partition (no free area holds it, RangeInside below).
        {"an end past the 64-bit range", 1985, kMax, true},
        {"a first near the top", kMax - 10, kMax, false},
    };
    for (const auto& c : containers)
        EXPECT_EQ(ContainerHolds(c.first, c.count, 2048, 81920, 63), c.holds) << c.what;
    // A partition inside its first track has no room for a container.
    EXPECT_FALSE(ContainerHolds(0, 100000, 32, 1000, 63));

    EXPECT_TRUE(RangeInside(2048, 81920, 2048, 81920));
    EXPECT_TRUE(RangeInside(4096, 100, 2048, 81920));
    EXPECT_FALSE(RangeInside(2047, 10, 2048, 81920));
    EXPECT_FALSE(RangeInside(2048, 81921, 2048, 81920));
    EXPECT_FALSE(RangeInside(2048 + 81920, 1, 2048, 81920));
    EXPECT_FALSE(RangeInside(100, kMax, 0, 1000));
    EXPECT_FALSE(RangeInside(kMax, kMax, 0, kMax));
    EXPECT_FALSE(RangeInside(0, 0, 0, 10));
}

TEST(RestoreChecks, ContainerSizeInWholeTracks)
{
    // A free area of 262081 sectors from 63 (a 128 MiB disk on 255/63).
    const struct {
        int64_t first, count;
        uint32_t track;
        int64_t rounded;
    } cases[] = {
        {63, 63, 63, 63},
        {63, 64, 63, 126},            // up to the next track
        {63, 262081, 63, 262080},     // up would pass the area's end: down
        {63, 262080 - 1, 63, 262080}, // up ends at the area's last whole track
        {63, 100, 32, 128},           // another geometry
        {63, 0, 63, 0},
        {63, -4, 63, 0},
        {63, 100, 0, 100},
        {63, kMax, 63, kMax / 63 * 63}, // no room above: down
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToTracks(c.first, c.count, c.track, 63, 262081), c.rounded)
            << c.first << " " << c.count << " " << c.track;
}
