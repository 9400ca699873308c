/*
 * Round-trips 16-, 32- and 64-bit values through the le:: stores and loads at byte offsets 0 to 7,
 * and checks single bytes as well, so that a store and a load sharing one wrong byte order cannot
 * pass.
 */
#include "kernel/base/LittleEndian.h"

#include <gtest/gtest.h>

TEST(LittleEndian, LoadsAndStoresAtAnyAlignment)
{
    // The widest store, 8 bytes at offset 7, ends at index 14, inside the buffer.
    uint8_t buf[19] = {};
    for (size_t off = 0; off < 8; ++off) {
        le::Store16(buf + off, 0xBEEF);
        EXPECT_EQ(le::Load16(buf + off), 0xBEEF);
        EXPECT_EQ(buf[off], 0xEF);
        le::Store32(buf + off, 0x12345678u);
        EXPECT_EQ(le::Load32(buf + off), 0x12345678u);
        EXPECT_EQ(buf[off], 0x78);
        le::Store64(buf + off, 0x0123456789ABCDEFull);
        EXPECT_EQ(le::Load64(buf + off), 0x0123456789ABCDEFull);
        EXPECT_EQ(buf[off + 7], 0x01);
    }
}

TEST(LittleEndian, VariableWidthAndBigEndian)
{
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(le::LoadN(b, 3), 0x030201u);
    EXPECT_EQ(le::LoadN(b, 6), 0x060504030201ull);
    EXPECT_EQ(le::LoadN(b, 0), 0u);
    EXPECT_EQ(le::LoadBE16(b), 0x0102);
    EXPECT_EQ(le::LoadBE32(b), 0x01020304u);
    uint8_t out[6] = {};
    le::StoreN(out, 0x0A0B0C, 3);
    EXPECT_EQ(out[0], 0x0C);
    EXPECT_EQ(out[2], 0x0A);
    EXPECT_EQ(out[3], 0x00);
}
