// Eight-character size texts.
#include "kernel/base/SizeText.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

using kvtest::Utf8;

TEST(GetSizeText, BytesUnitsRoundingAndTerabytes)
{
    const uint64_t TB = uint64_t{1} << 40;
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "    0 B "},
        {512, "  512 B "},
        {999, "  999 B "},
        {1000, "0.977 KB"},
        {1024, "1.000 KB"},
        {1536, "1.500 KB"},
        {9933, "09.70 KB"}, // 9.70 rounds up to two integer digits: leading zero
        {10239, "10.00 KB"},
        {1023487, "999.5 KB"}, // the last count shown in KB
        {1023488, "0.976 MB"}, // would round to 1000 KB: next unit
        {1048576, "1.000 MB"},
        {123456789, "117.7 MB"},
        {uint64_t{1} << 30, "1.000 GB"},
        {TB, "1.000 TB"},
        {999 * TB, "999.0 TB"},
        {1000 * TB, " 1000 TB"}, // whole terabytes from here on
        {uint64_t{1} << 50, " 1024 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(GetSizeText(c.bytes)), c.text) << c.bytes;
}

TEST(GetSizeText, AlwaysEightCharacters)
{
    // Every power of two and its neighbours up to 2^56 bytes (64 PB).
    for (int shift = 0; shift <= 56; ++shift) {
        const uint64_t p = uint64_t{1} << shift;
        for (uint64_t bytes : {p - 1, p, p + 1, p * 3 / 2})
            EXPECT_EQ(GetSizeText(bytes).GetLength(), 8) << bytes << ": " << Utf8(GetSizeText(bytes));
    }
    // Beyond 99999 TB the number simply grows.
    EXPECT_EQ(Utf8(GetSizeText(UINT64_MAX)), "16777215 TB");
}
