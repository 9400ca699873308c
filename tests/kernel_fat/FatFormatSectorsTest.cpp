// The sectors of a fresh FAT volume: boot sector fields, FAT32 information
// sectors and backups, reserved FAT entries and the label entry.
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/base/CKString.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/FatFormatSectors.h"
#include "tests/support/TestEnv.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Builds the sectors of a fresh volume in memory and compares their bytes, without a disk. Params
// supplies the geometry, serial, label and time, ChooseFatLayout the layout, and
// BuildFormatBootSector the boot sector. That must be built before FillFormatSector, which takes
// it as input and produces the sector with a given number in the volume.
sFatFormatParams Params(const char* label)
{
    sFatFormatParams p;
    p.sectorsPerTrack = 63;
    p.heads = 255;
    p.serial = 0x1234ABCD;
    // The label field has no terminator: blanks fill its 11 bytes, and a longer label would
    // overrun it.
    std::memset(p.label, ' ', 11);
    std::memcpy(p.label, label, std::strlen(label));
    p.dosDateTime = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11);
    return p;
}

TEST(FatFormatSectors, FloppyAndFat32Details)
{
    sFatFormatLayout floppy;
    ASSERT_TRUE(ChooseFatLayout(2, 2880, 0, floppy));
    sFatFormatParams p = Params("NO NAME");
    p.media = 0xF0;
    p.driveNumber = 0;
    uint8_t boot[512];
    fat::BuildFormatBootSector(floppy, p, boot);
    EXPECT_EQ(boot[0], 0xEB);
    EXPECT_EQ(boot[1], 0x3C);
    EXPECT_EQ(std::memcmp(boot + 3, "Zymfax  ", 8), 0);
    EXPECT_EQ(le::Load16(boot + 14), 1);
    EXPECT_EQ(le::Load16(boot + 17), 224);
    EXPECT_EQ(le::Load16(boot + 19), 2880);
    EXPECT_EQ(boot[21], 0xF0);
    EXPECT_EQ(le::Load16(boot + 22), 9);
    EXPECT_EQ(boot[36], 0);
    // Label (11 bytes) and type text (8) are adjacent, so one comparison covers 19 bytes.
    EXPECT_EQ(std::memcmp(boot + 43, "NO NAME    FAT12   ", 19), 0);
    uint8_t sector[512];
    fat::FillFormatSector(floppy, p, boot, 1, sector);
    // The two reserved 12-bit entries fill three bytes, the first being the media byte.
    EXPECT_EQ(sector[0], 0xF0);
    EXPECT_EQ(sector[1], 0xFF);
    EXPECT_EQ(sector[2], 0xFF);
    fat::FillFormatSector(floppy, p, boot, 19, sector); // 1 + 2 x 9: the root folder
    EXPECT_EQ(std::memcmp(sector, "NO NAME    ", 11), 0);
    EXPECT_EQ(sector[11], 0x08);

    sFatFormatLayout big;
    ASSERT_TRUE(ChooseFatLayout(8, 1228800, 0, big));
    fat::BuildFormatBootSector(big, Params("X"), boot);
    EXPECT_EQ(boot[1], 0x58);
    EXPECT_EQ(le::Load16(boot + 19), 0);
    EXPECT_EQ(le::Load32(boot + 32), 1228800u);
    EXPECT_EQ(le::Load32(boot + 44), 2u);
    // The information sector and its copy, which follows the backup boot sector at 6.
    for (uint64_t i : {1u, 7u}) {
        fat::FillFormatSector(big, Params("X"), boot, i, sector);
        EXPECT_EQ(le::Load32(sector), 0x41615252u);
        // The root folder already occupies cluster 2, so one cluster fewer is free and the search
        // for free ones starts at 3.
        EXPECT_EQ(le::Load32(sector + 488), big.clusters - 1);
        EXPECT_EQ(le::Load32(sector + 492), 3u);
    }
    fat::FillFormatSector(big, Params("X"), boot, 6, sector);
    EXPECT_EQ(std::memcmp(sector, boot, 512), 0);
    fat::FillFormatSector(big, Params("X"), boot, 32, sector);
    EXPECT_EQ(le::Load32(sector), 0x0FFFFFF8u);
    EXPECT_EQ(le::Load32(sector + 8), 0x0FFFFFFFu);
    // FAT32 has no fixed root area; the last 8 sectors are the root folder's cluster, giving 32 +
    // 2 x 1198 + 8 = 2436.
    EXPECT_EQ(fat::FormatAreaSectors(big), 32 + 2 * big.sectorsPerFat + 8);
}

} // namespace
