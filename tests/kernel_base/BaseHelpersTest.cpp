/*
 * Pins down small kernel helpers by exact results: overlapping copies and byte comparison, pattern
 * and random fills, the highest set bit, and rounding to a power of two. The random generator's
 * seed is shared state, so the test sets it before drawing numbers or asking FillPattern for
 * random bytes.
 */
#include "kernel/base/ByteHelpers.h"
#include "kernel/base/KernelRandom.h"
#include "kernel/base/PowerOfTwo.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteHelpers, FillCopyCompare)
{
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SetBytes(buf, 0xEE, 0);
    EXPECT_EQ(buf[0], 1);
    SetBytes(buf + 6, 0xEE, 2);
    EXPECT_EQ(buf[5], 6);
    EXPECT_EQ(buf[6], 0xEE);
    EXPECT_EQ(buf[7], 0xEE);

    uint8_t fwd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A plain ascending copy would reread bytes it had just written and give 1, 2, 1, 2, 1, 2, 1,
    // 8.
    CopyBytes(fwd + 2, fwd, 5); // destination after the source
    EXPECT_EQ(std::vector<uint8_t>(fwd, fwd + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 8}));
    uint8_t back[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CopyBytes(back, back + 2, 5);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{3, 4, 5, 6, 7, 6, 7, 8}));
    CopyBytes(nullptr, nullptr, 0);

    const uint8_t a[] = {0x10, 0x80, 0x00};
    const uint8_t b[] = {0x10, 0x7F, 0x00};
    EXPECT_EQ(CompareBytes(a, 3, b, 3), 1); // unsigned: 0x80 above 0x7F
    EXPECT_EQ(CompareBytes(b, 3, a, 3), -1);
    EXPECT_EQ(CompareBytes(a, 3, a, 3), 0);
    EXPECT_EQ(CompareBytes(a, 2, a, 3), -1);
    EXPECT_EQ(CompareBytes(a, 3, a, 2), 1);
    EXPECT_EQ(CompareBytes(a, 0, b, 0), 0);
    const uint8_t c[] = {0x00};
    const uint8_t d[] = {0xFF};
    // The result is the difference of the first unequal bytes, 0 - 255, not just a sign, so
    // callers should compare it with 0 and not with 1 or -1.
    EXPECT_EQ(CompareBytes(c, 1, d, 1), -255);
}

TEST(KernelRandom, SequenceAndPatterns)
{
    SetRandomSeed(0);
    EXPECT_EQ(NextRandom(), 2531011u);
    EXPECT_EQ(NextRandom(), 2531011u * 214013u + 2531011u);
    EXPECT_EQ(GetRandomSeed(), 2531011u * 214013u + 2531011u);
    SetRandomSeed(0xFFFFFFFFu);
    // 0xFFFFFFFF acts as -1 here, so the result is 2531011 - 214013 = 2316998.
    EXPECT_EQ(NextRandom(), 0xFFFFFFFFu * 214013u + 2531011u); // modulo 2^32

    uint8_t five[5] = {};
    // The pattern goes out low byte first and is cut where the buffer ends.
    FillPattern(five, 5, 0x5AA5, 2);
    EXPECT_EQ(std::vector<uint8_t>(five, five + 5), (std::vector<uint8_t>{0xA5, 0x5A, 0xA5, 0x5A, 0xA5}));
    uint8_t seven[7] = {};
    FillPattern(seven, 7, 0x44332211, 4);
    EXPECT_EQ(std::vector<uint8_t>(seven, seven + 7),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33}));
    // Width 3 leaves out the top byte 0x44, so index 3 starts over at 0x11.
    FillPattern(seven, 7, 0x44332211, 3);
    EXPECT_EQ(seven[3], 0x11);
    EXPECT_EQ(seven[5], 0x33);
    FillPattern(seven, 7, 0x44332211, 1);
    EXPECT_EQ(std::vector<uint8_t>(seven, seven + 7), std::vector<uint8_t>(7, 0x11));

    // Length 0: bits 16-23 of successive random values.
    SetRandomSeed(12345);
    uint32_t seed = 12345;
    uint8_t rnd[16] = {};
    // Each byte takes one step of the shared generator, which the local seed repeats alongside.
    FillPattern(rnd, sizeof rnd, 0, 0);
    for (uint8_t byte : rnd) {
        seed = seed * 214013u + 2531011u;
        EXPECT_EQ(byte, static_cast<uint8_t>(seed >> 16));
    }
}

TEST(PowerOfTwo, HighestSetBit)
{
    // 0 and 1 give the same answer, so a caller that must tell them apart has to test for 0
    // itself.
    EXPECT_EQ(GetHighestSetBit(0), 0u);
    EXPECT_EQ(GetHighestSetBit(1), 0u);
    EXPECT_EQ(GetHighestSetBit(2), 1u);
    EXPECT_EQ(GetHighestSetBit(3), 1u);
    EXPECT_EQ(GetHighestSetBit(4096), 12u);
    EXPECT_EQ(GetHighestSetBit(0x80000000u), 31u);
    EXPECT_EQ(GetHighestSetBit(0xFFFFFFFFu), 31u);
}

// The exponents bound the result: 9 and 16 mean 512 to 65536. A power of two inside the range
// stays; otherwise round picks the nearest allowed one, and without round the default is used.
TEST(PowerOfTwo, Normalize)
{
    struct Case {
        uint32_t value;
        int8_t minExp, maxExp, defExp;
        bool round;
        uint32_t result;
        bool changed;
    };
    const Case cases[] = {
        {3000, 9, 16, 12, true, 2048, true},  // 952 below against 1096 above
        {3000, 9, 16, 12, false, 4096, true}, // the default
        {3000, 9, 16, 10, false, 1024, true},
        {3072, 9, 16, 12, true, 4096, true}, // tie goes up
        {4096, 9, 16, 12, true, 4096, false},
        {4096, 9, 16, 10, false, 4096, false},
        {100, 9, 16, 12, true, 512, true},
        {100, 9, 16, 12, false, 4096, true},
        {0, 9, 16, 12, true, 512, true},
        {100000, 9, 16, 12, true, 65536, true},
        {100000, 9, 16, 12, false, 4096, true},
        {65536, 9, 16, 12, false, 65536, false},
        {2048, 10, 12, 10, false, 2048, false}, // MFT record sizes
        {1536, 10, 12, 10, false, 1024, true},
        {8192, 10, 12, 10, false, 1024, true},
        {1, -3, 2, 0, false, 1, false},       // minExp below 0 counts as 0
        {8, 3, 1, 0, false, 8, false},        // maxExp below minExp counts as minExp
        {16, 3, 1, 0, false, 8, true},
        {5, 0, 4, 9, false, 16, true},        // default clamped into the range
        {0xFFFFFFFFu, 0, 40, 40, true, 0x80000000u, true}, // exponents stop at 31
        {0xC0000001u, 0, 31, 0, true, 0x80000000u, true},
    };
    for (const Case& c : cases) {
        // The value is rewritten in place, hence the copy of the const case.
        uint32_t v = c.value;
        EXPECT_EQ(NormalizePowerOfTwo(v, c.minExp, c.maxExp, c.defExp, c.round), c.changed) << c.value;
        EXPECT_EQ(v, c.result) << c.value;
    }
}
