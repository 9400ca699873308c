// MBR partition type bytes to file-system codes and back.
#include "kernel/base/FileSystemCodes.h"

#include <gtest/gtest.h>

TEST(PartitionTypeToFsCode, EveryTypeByte)
{
    for (int type = 0; type < 256; ++type) {
        uint8_t expected = 255;
        switch (type) {
        case 0x00: expected = 0; break;
        case 0x05: case 0x0F: expected = 1; break;
        case 0x01: expected = 2; break;
        case 0x04: case 0x06: case 0x0E: expected = 4; break;
        case 0x0B: case 0x0C: expected = 8; break;
        case 0x07: case 0x27: expected = 16; break;
        case 0x42: expected = 128; break;
        }
        EXPECT_EQ(PartitionTypeToFsCode(static_cast<uint8_t>(type)), expected) << "type " << type;
    }
}

TEST(FsCodeToPartitionType, TypesWithAndWithoutLba)
{
    const struct {
        uint8_t code;
        uint8_t plain;
        uint8_t lba;
    } cases[] = {{1, 0x05, 0x0F}, {2, 0x01, 0x01}, {4, 0x06, 0x06}, {8, 0x0B, 0x0C},
                 {16, 0x07, 0x07}, {64, 0x07, 0x07}, {255, 0xFF, 0xFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(FsCodeToPartitionType(c.code, false), std::optional<uint8_t>(c.plain)) << int(c.code);
        EXPECT_EQ(FsCodeToPartitionType(c.code, true), std::optional<uint8_t>(c.lba)) << int(c.code);
    }
}

// A type written for a file system that is not FAT must never read back as FAT.
TEST(FsCodeToPartitionType, OnlyFatCodesGetFatTypes)
{
    for (uint8_t code : {uint8_t{16}, uint8_t{64}}) {
        const std::optional<uint8_t> type = FsCodeToPartitionType(code, true);
        ASSERT_TRUE(type.has_value());
        const uint8_t back = PartitionTypeToFsCode(*type);
        EXPECT_TRUE(back != 2 && back != 4 && back != 8) << int(code);
    }
}

// A 0 written into a table entry empties it and hides the partition: codes
// without a type of their own must say so instead.
TEST(FsCodeToPartitionType, NeverAnEmptyEntry)
{
    for (int code = 0; code < 256; ++code) {
        for (bool lba : {false, true}) {
            const std::optional<uint8_t> type = FsCodeToPartitionType(static_cast<uint8_t>(code), lba);
            if (type.has_value()) {
                EXPECT_NE(*type, 0) << "code " << code;
            }
        }
    }
    for (uint8_t code : {uint8_t{0}, uint8_t{32}, uint8_t{128}, uint8_t{3}, uint8_t{254}})
        EXPECT_FALSE(FsCodeToPartitionType(code, true).has_value()) << int(code);
}

// Every type written for a FAT, NTFS or extended code reads back as that code.
TEST(FsCodeToPartitionType, RoundTripThroughTheTypeByte)
{
    for (uint8_t code : {FsCode::Extended, FsCode::Fat12, FsCode::Fat16, FsCode::Fat32,
                         FsCode::Ntfs, FsCode::Unknown}) {
        for (bool lba : {false, true}) {
            const std::optional<uint8_t> type = FsCodeToPartitionType(code, lba);
            ASSERT_TRUE(type.has_value()) << int(code);
            EXPECT_EQ(PartitionTypeToFsCode(*type), code) << int(code) << " lba " << lba;
        }
    }
}
