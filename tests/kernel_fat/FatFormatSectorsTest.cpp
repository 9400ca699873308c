// The sectors of a fresh FAT volume, written into an image file and judged
// by fsck.fat and mtools.
#include "kernel/BootSectorInfo.h"
#include "kernel/CKString.h"
#include "kernel/LittleEndian.h"
#include "kernel/fs/FatFormatSectors.h"
#include "tests/support/TestEnv.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

sFatFormatParams Params(const char* label)
{
    sFatFormatParams p;
    p.sectorsPerTrack = 63;
    p.heads = 255;
    p.serial = 0x1234ABCD;
    std::memset(p.label, ' ', 11);
    std::memcpy(p.label, label, std::strlen(label));
    p.dosDateTime = (41u << 25) | (6u << 21) | (15u << 16) | (12u << 11);
    return p;
}

// Writes the quick-format area of a new volume into a sparse image file of
// the volume's size.
std::string MakeImage(const sFatFormatLayout& layout, const sFatFormatParams& params)
{
    const std::string path = kvtest::ScratchDir("fatformat") + "/vol.img";
    EXPECT_EQ(kvtest::RunTool("truncate -s " + std::to_string(layout.totalSectors * 512) + " " + Quote(path)), 0);
    uint8_t boot[512];
    fat::BuildFormatBootSector(layout, params, boot);
    FILE* f = std::fopen(kvtest::NativePath(path).c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return path;
    uint8_t sector[512];
    for (uint64_t i = 0; i < fat::FormatAreaSectors(layout); ++i) {
        fat::FillFormatSector(layout, params, boot, i, sector);
        std::fwrite(sector, 1, 512, f);
    }
    std::fclose(f);
    return path;
}

TEST(FatFormatSectors, VolumesPassFsckAndTakeFiles)
{
    struct Case {
        uint8_t code;
        uint64_t sectors;
        const char* label;
    } cases[] = {{2, 2880, "FLOPPY"}, {4, 65536, "DATA"}, {8, 1228800, "BIG ONE"}};
    for (const Case& c : cases) {
        sFatFormatLayout layout;
        ASSERT_TRUE(ChooseFatLayout(c.code, c.sectors, 0, layout));
        const std::string image = MakeImage(layout, Params(c.label));
        std::string out;
        EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
        EXPECT_EQ(out.find("differ"), std::string::npos) << out;
        // The parser reads back what was formatted.
        uint8_t boot[512] = {};
        FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fread(boot, 1, sizeof(boot), f), sizeof(boot));
        std::fclose(f);
        sBootSectorInfo info;
        ParseBootSector(boot, sizeof(boot), info);
        EXPECT_EQ(info.fileSystem, c.code);
        EXPECT_EQ(std::u16string(info.label), std::u16string(CKString(c.label).c_str()));
        EXPECT_EQ(info.serial, 0x1234ABCDu);
        // mtools writes into it and reads back; fsck.fat still agrees.
        const std::string cmd = "export MTOOLS_SKIP_CHECK=1; seq 1 30000 > " + Quote(image + ".txt") +
                                " && mmd -i " + Quote(image) + " ::Folder && mcopy -i " + Quote(image) + " " +
                                Quote(image + ".txt") + " '::Folder/A long name.txt' && mtype -i " + Quote(image) +
                                " '::Folder/A long name.txt' | cmp - " + Quote(image + ".txt") +
                                " && mdir -i " + Quote(image) + " :: && fsck.fat -n " + Quote(image);
        EXPECT_EQ(kvtest::RunTool(cmd, &out), 0) << out;
        EXPECT_NE(out.find(std::string("Volume in drive : is ") + c.label), std::string::npos) << out;
        kvtest::RunTool("rm -f " + Quote(image) + " " + Quote(image + ".txt"));
    }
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
    EXPECT_EQ(std::memcmp(boot + 43, "NO NAME    FAT12   ", 19), 0);
    uint8_t sector[512];
    fat::FillFormatSector(floppy, p, boot, 1, sector);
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
    for (uint64_t i : {1u, 7u}) {
        fat::FillFormatSector(big, Params("X"), boot, i, sector);
        EXPECT_EQ(le::Load32(sector), 0x41615252u);
        EXPECT_EQ(le::Load32(sector + 488), big.clusters - 1);
        EXPECT_EQ(le::Load32(sector + 492), 3u);
    }
    fat::FillFormatSector(big, Params("X"), boot, 6, sector);
    EXPECT_EQ(std::memcmp(sector, boot, 512), 0);
    fat::FillFormatSector(big, Params("X"), boot, 32, sector);
    EXPECT_EQ(le::Load32(sector), 0x0FFFFFF8u);
    EXPECT_EQ(le::Load32(sector + 8), 0x0FFFFFFFu);
    EXPECT_EQ(fat::FormatAreaSectors(big), 32 + 2 * big.sectorsPerFat + 8);
}

} // namespace
