// The recoverable test of a found partition: one free area must hold its
// whole range (the restore dialog asks the same).
#include "ui/partitions/FreeAreas.h"

#include <gtest/gtest.h>

#include <limits>

using partview::FreeAreaHolds;
using partview::sSectorSpan;

namespace {

TEST(FreeAreas, OneAreaMustHoldTheWholeRange)
{
    // Free: the first track, a gap between partitions, free space inside a
    // container that ends where free space outside it begins.
    const std::vector<sSectorSpan> areas = {{0, 2048}, {18432, 8192}, {110592, 10240}, {120832, 10240}};
    struct {
        const char* name;
        int64_t first, end;
        bool holds;
    } const cases[] = {
        {"whole gap", 18432, 26624, true},
        {"inside the gap", 20000, 21000, true},
        {"free into used", 20000, 30000, false},
        {"used into free", 10000, 20000, false},
        {"first track", 63, 2048, true},
        {"past the end", 120832, 140000, false},
        {"across a container edge", 115000, 125000, false},
        {"empty range", 20000, 20000, false},
        {"reversed range", 21000, 20000, false},
        {"negative first", -1, 100, false},
        {"huge end", 20000, std::numeric_limits<int64_t>::max(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeAreaHolds(areas, c.first, c.end), c.holds) << c.name;
}

TEST(FreeAreas, BrokenAreasHoldNothing)
{
    EXPECT_FALSE(FreeAreaHolds({}, 0, 10));
    EXPECT_FALSE(FreeAreaHolds({{100, 0}}, 100, 100));
    EXPECT_FALSE(FreeAreaHolds({{100, -50}}, 100, 101));
    EXPECT_FALSE(FreeAreaHolds({{-10, 100}}, 0, 10));
    EXPECT_TRUE(FreeAreaHolds({{0, std::numeric_limits<int64_t>::max()}}, 5, std::numeric_limits<int64_t>::max()));
}

} // namespace
