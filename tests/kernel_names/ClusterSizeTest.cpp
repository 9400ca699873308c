// Default cluster sizes: each row at its limit and one sector past it.
#include "kernel/base/ClusterSizeTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One step of a table: limit is the largest sector count it covers, spc the value the call must
// return and mask the value it must store. A step starts one sector past the limit before it, so
// rows must stay in ascending order. Where spc is not 0, its own bit is also set in mask, as in
// {8212, 0x7E, 2}.
struct Row {
    int64_t limit;
    uint8_t mask;
    uint8_t spc;
};

// The documented tables, written out independently of the code.
const std::vector<Row> kFat12 = {
    {7, 0x00, 0}, {11, 0x07, 1}, {19, 0x0F, 1}, {35, 0x1F, 1}, {67, 0x3F, 1}, {4125, 0x7F, 1},
    {8212, 0x7E, 2}, {16386, 0x7C, 4}, {32734, 0x78, 8}, {65430, 0x70, 16}, {130822, 0x60, 32},
    {261606, 0x40, 64}};
// The returned size need not be the lowest bit of the mask: up to 32680 sectors the mask is 0x7F
// but the result is 2.
const std::vector<Row> kFat16 = {
    {37, 0x00, 0}, {39, 0x01, 1}, {43, 0x03, 1}, {51, 0x07, 1}, {67, 0x0F, 1}, {99, 0x1F, 1},
    {163, 0x3F, 1}, {32680, 0x7F, 2}, {66072, 0x7F, 4}, {131599, 0x7E, 4}, {262653, 0x7C, 4},
    {524761, 0x78, 8}, {1048977, 0x70, 16}, {2097409, 0x60, 32}, {4194273, 0x40, 64}};
// The last limit is 2^32 - 1, so the check one sector past it expects 0 for both values.
const std::vector<Row> kFat32 = {
    {66594, 0x00, 0}, {132131, 0x01, 1}, {263205, 0x03, 1}, {525353, 0x07, 1},
    {1049649, 0x0F, 8}, {2098241, 0x1F, 8}, {4195425, 0x3F, 8}, {16777216, 0x7F, 8},
    {33554432, 0x7F, 16}, {67108864, 0x7F, 32}, {136314910, 0x7F, 64}, {270532637, 0x7E, 64},
    {538968091, 0x7C, 64}, {1075838999, 0x78, 64}, {2149580815, 0x70, 64},
    {4294967295, 0x60, 64}};
// The last limit is INT64_MAX, so this table has no size that is too large. From 2097153
// sectors... up to 2^44 the lower mask bits drop out while the result changes only once, from 4 to
// 8.
const std::vector<Row> kNtfs = {
    {16384, 0x00, 0}, {1048576, 0xFF, 1}, {2097152, 0xFF, 2}, {4194304, 0xFF, 4},
    {12884901888, 0xFF, 8}, {17179869184, 0xFE, 8}, {549755813888, 0xFC, 8},
    {17592186044416, 0xF8, 8}, {281474976710656, 0xF0, 16}, {4503599627370496, 0xE0, 32},
    {72057594037927936, 0xC0, 64}, {9223372036854775807, 0x80, 128}};

void ExpectRows(uint8_t code, const std::vector<Row>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        // 0xAA is not a mask in any of the tables, so a call that leaves the output untouched
        // fails the comparison.
        uint8_t mask = 0xAA;
        EXPECT_EQ(GetDefaultClusterSize(code, rows[i].limit, mask), rows[i].spc)
            << "code " << int(code) << " at limit " << rows[i].limit;
        EXPECT_EQ(mask, rows[i].mask) << "code " << int(code) << " at limit " << rows[i].limit;
        // Adding one to INT64_MAX would overflow a signed integer, which is undefined behaviour.
        if (rows[i].limit == INT64_MAX)
            continue;
        // One sector more belongs to the next row, or is too large.
        const Row next = i + 1 < rows.size() ? rows[i + 1] : Row{0, 0, 0};
        // Filled again because neighbouring rows can share a mask (0x7F in several FAT32 rows),
        // and a value left from the first call would then pass unnoticed.
        mask = 0xAA;
        EXPECT_EQ(GetDefaultClusterSize(code, rows[i].limit + 1, mask), next.spc)
            << "code " << int(code) << " past limit " << rows[i].limit;
        EXPECT_EQ(mask, next.mask) << "code " << int(code) << " past limit " << rows[i].limit;
    }
}

} // namespace

TEST(GetDefaultClusterSize, EveryRowAtItsLimitAndOnePast)
{
    ExpectRows(2, kFat12);
    ExpectRows(4, kFat16);
    ExpectRows(8, kFat32);
    ExpectRows(16, kNtfs);
}

TEST(GetDefaultClusterSize, DocumentedExamplesAndOtherCodes)
{
    uint8_t mask = 0;
    // 100000 lies between the FAT16 limits 66072 and 131599, hence 4 with mask 0x7E.
    EXPECT_EQ(GetDefaultClusterSize(4, 100000, mask), 4);
    EXPECT_EQ(mask, 0x7E);
    EXPECT_EQ(GetDefaultClusterSize(8, 50000, mask), 0); // too small for FAT32
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(GetDefaultClusterSize(2, 300000, mask), 0); // too large for FAT12
    EXPECT_EQ(mask, 0);
    // 2^39 sectors is exactly an NTFS limit and still gets 0xFC; 2^40 falls in the next row, where
    // the result stays 8 but the mask loses another bit.
    EXPECT_EQ(GetDefaultClusterSize(16, int64_t{1} << 39, mask), 8);
    EXPECT_EQ(mask, 0xFC);
    EXPECT_EQ(GetDefaultClusterSize(16, int64_t{1} << 40, mask), 8);
    EXPECT_EQ(mask, 0xF8);

    // Codes without a table must return 0 and also clear the mask, which the 0xAA filler makes
    // visible.
    for (uint8_t code : {uint8_t{0}, uint8_t{1}, uint8_t{32}, uint8_t{64}, uint8_t{128}, uint8_t{255}}) {
        mask = 0xAA;
        EXPECT_EQ(GetDefaultClusterSize(code, 100000, mask), 0) << int(code);
        EXPECT_EQ(mask, 0) << int(code);
    }
    // A zero or negative size is simply too small.
    EXPECT_EQ(GetDefaultClusterSize(16, 0, mask), 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(GetDefaultClusterSize(4, -5, mask), 0);
    EXPECT_EQ(mask, 0);
}
