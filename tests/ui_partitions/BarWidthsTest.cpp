// Box widths of disk bars and containers: the blended scale's examples and
// the tables a damaged disk gives (more claimed than the disk holds, sizes
// of 0, hundreds of records).
#include "ui/partitions/BarWidths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using partview::BlendedWidths;
using partview::kBarLinearShare;
using partview::kContainerLinearShare;
using partview::LinearSpan;

namespace {

int32_t Sum(const std::vector<int32_t>& v)
{
    return std::accumulate(v.begin(), v.end(), 0);
}

struct WidthCase {
    const char* name;
    int32_t width;
    double wholeMiB;
    std::vector<double> sizes;
    std::vector<int32_t> expected; // empty: only the invariants are checked
};

TEST(BarWidths, ExamplesAndDamagedTables)
{
    std::vector<double> many(300, 8.0);
    const WidthCase cases[] = {
        {"three records", 600, 100000, {1000, 98000, 1000}, {34, 531, 33}},
        {"two halves", 600, 100000, {50000, 50000}, {300, 298}},
        {"tiny and huge", 600, 100000, {1, 99999}, {3, 595}},
        {"one record", 600, 100000, {100000}, {598}},
        {"all zero", 600, 0, {0, 0, 0}, {199, 199, 200}},
        {"zero device, sized records", 600, 0, {10, 10}, {}},
        {"2 TiB entry on 64 MiB", 600, 64, {2097152, 32, 16}, {}},
        {"negative and NaN sizes", 600, 100, {-5, std::nan(""), 50}, {}},
        {"300 records", 600, 2400, many, {}},
        {"width 2", 2, 100, {10, 10}, {0, 0}},
        {"width 1", 1, 100, {10, 10}, {0, 0}},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> w = BlendedWidths(c.width, c.wholeMiB, c.sizes, kBarLinearShare);
        ASSERT_EQ(w.size(), c.sizes.size());
        if (!c.expected.empty()) {
            EXPECT_EQ(w, c.expected);
        }
        // Every box stays in the bar; together they fill it but its 2 edge pixels.
        for (int32_t x : w)
            EXPECT_GE(x, 0);
        EXPECT_EQ(Sum(w), c.width >= 2 ? c.width - 2 : 0);
    }
}

TEST(BarWidths, ATableClaimingMoreThanTheDiskIsScaledByItsOwnSum)
{
    // As on a disk of the table's size: the 2 TiB record takes the bar, the
    // last box is not pushed past it.
    const std::vector<int32_t> w = BlendedWidths(600, 64, {2097152, 32, 16}, kBarLinearShare);
    EXPECT_EQ(w, BlendedWidths(600, 2097152 + 32 + 16, {2097152, 32, 16}, kBarLinearShare));
    EXPECT_GT(w[0], 590);
    EXPECT_EQ(w[2], 598 - w[0] - w[1]);
}

TEST(BarWidths, ContainerShareAndNoRecords)
{
    EXPECT_TRUE(BlendedWidths(600, 100, {}, kBarLinearShare).empty());
    const std::vector<int32_t> w = BlendedWidths(400, 1000, {100, 800, 100}, kContainerLinearShare);
    EXPECT_EQ(Sum(w), 398);
    // Nearly logarithmic: the middle record is not eight times as wide.
    EXPECT_LT(w[1], 2 * w[0]);
}

// A found partition on the bar of a disk without a table: in proportion to
// the disk, never outside the bar, never invisible.
TEST(BarWidths, FoundPartitionOnABarWithoutBoxes)
{
    const int64_t disk = 1048576; // 512 MiB
    const struct {
        int64_t first, count;
        std::pair<int32_t, int32_t> span;
    } cases[] = {
        {2048, 409600, {100, 257}},      // 200 MiB from 1 MiB: up to 39.2 % of 400 pixels
        {0, disk, {100, 500}},           // the whole disk
        {disk - 1, 1, {499, 500}},       // the last sector: one pixel
        {disk + 10, 100, {499, 500}},    // past the end: cut, still one pixel
        {-50, 100, {100, 101}},          // before the start: cut
        {1000, INT64_MAX, {100, 500}},   // a count that would wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(LinearSpan(100, 400, disk, c.first, c.count), c.span);
    }
    EXPECT_EQ(LinearSpan(100, 400, 0, 0, 10), (std::pair<int32_t, int32_t>(100, 100)));
    EXPECT_EQ(LinearSpan(100, 0, disk, 0, 10), (std::pair<int32_t, int32_t>(100, 100)));
}

} // namespace
