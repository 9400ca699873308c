// The formatter's layout: cluster size, FAT size, and a cluster count that
// makes the volume the FAT type it was formatted as.
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/FatFormatLayout.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A boot sector holding only what the parser reads for the type.
void BootSectorFor(const sFatFormatLayout& l, uint8_t* s)
{
    // Fields not set below must read as zero, since a zero 16-bit size tells a reader to use the
    // 32-bit one.
    std::memset(s, 0, 512);
    s[0] = 0xEB;
    le::Store16(s + 11, 512);
    s[13] = static_cast<uint8_t>(l.sectorsPerCluster);
    le::Store16(s + 14, static_cast<uint16_t>(l.reservedSectors));
    s[16] = 2;
    le::Store16(s + 17, static_cast<uint16_t>(l.rootEntries));
    // The 16-bit count holds at most 65535. A volume of 65536 sectors leaves it zero and uses the
    // 32-bit field at offset 32.
    if (l.totalSectors < 0x10000)
        le::Store16(s + 19, static_cast<uint16_t>(l.totalSectors));
    else
        le::Store32(s + 32, static_cast<uint32_t>(l.totalSectors));
    s[21] = 0xF8;
    // FAT32 keeps its FAT size at offset 36 and its root folder's first cluster at 44; the 16-bit
    // FAT size at 22 stays zero.
    if (l.code == 8) {
        le::Store32(s + 36, static_cast<uint32_t>(l.sectorsPerFat));
        le::Store32(s + 44, 2);
        std::memcpy(s + 82, "FAT32   ", 8);
    } else {
        le::Store16(s + 22, static_cast<uint16_t>(l.sectorsPerFat));
        std::memcpy(s + 54, l.code == 2 ? "FAT12   " : "FAT16   ", 8);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
}

TEST(FatFormatLayout, ChosenLayouts)
{
    // One request and the layout expected for it. In rows with ok false the numbers after it are
    // placeholders that the loop does not compare.
    struct Case {
        uint8_t code;
        uint64_t sectors;
        uint32_t requested;
        bool ok;
        uint32_t cluster, reserved, rootSectors;
        // For the floppy, 2880 - 1 - 2 x 9 - 14 leaves 2847 clusters of one sector. Their 2849 FAT
        // entries of 12 bits need 34188 bits, which is 9 sectors of 4096 bits.
        uint64_t fat, clusters;
    } cases[] = {
        // The 1.44 MB floppy.
        {2, 2880, 0, true, 1, 1, 14, 9, 2847},
        {2, 2880, 3, false, 0, 0, 0, 0, 0},
        {2, 2880, 128, false, 0, 0, 0, 0, 0},
        // 2 sectors per cluster would give 4085 or 4086 clusters: FAT16 by
        // count.
        {2, 8209, 2, false, 0, 0, 0, 0, 0},
        {2, 8210, 2, false, 0, 0, 0, 0, 0},
        {2, 8211, 2, false, 0, 0, 0, 0, 0},
        {2, 8212, 2, false, 0, 0, 0, 0, 0},
        {2, 8208, 2, true, 2, 1, 14, 12, 4084},
        {2, 8210, 0, true, 4, 1, 14, 6, 2045},
        {2, 4125, 0, true, 2, 1, 14, 7, 2048},
        {4, 65536, 0, true, 4, 2, 32, 64, 16343},
        // FAT16 below 4085 clusters is FAT12 by count; from 65525 on FAT32.
        {4, 100, 0, false, 0, 0, 0, 0, 0},
        {4, 5000, 0, true, 1, 2, 32, 20, 4926},
        {4, 5000, 2, false, 0, 0, 0, 0, 0},
        {4, 4194273, 0, false, 0, 0, 0, 0, 0},
        {4, 4194273, 64, false, 0, 0, 0, 0, 0},
        {8, 1228800, 0, true, 8, 32, 0, 1198, 153296},
        {8, 50000, 0, false, 0, 0, 0, 0, 0},
        {8, 66595, 0, true, 1, 32, 0, 513, 65537},
        {16, 65536, 0, false, 0, 0, 0, 0, 0},
        {2, 0x100000000ull, 0, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        sFatFormatLayout l;
        const bool ok = ChooseFatLayout(c.code, c.sectors, c.requested, l);
        EXPECT_EQ(ok, c.ok) << int(c.code) << " " << c.sectors << " " << c.requested;
        // A wrong verdict has already been reported above, and a refused layout has no values to
        // compare.
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(l.sectorsPerCluster, c.cluster) << c.sectors;
        EXPECT_EQ(l.reservedSectors, c.reserved) << c.sectors;
        EXPECT_EQ(l.rootSectors, c.rootSectors) << c.sectors;
        // A sector holds 16 entries of 32 bytes, so the floppy's 14 root sectors give 224 entries.
        EXPECT_EQ(l.rootEntries, c.rootSectors * 16) << c.sectors;
        EXPECT_EQ(l.sectorsPerFat, c.fat) << c.sectors;
        EXPECT_EQ(l.clusters, c.clusters) << c.sectors;
    }
}

// Every layout the formatter accepts reads back as its own type, and its
// FATs have an entry for every cluster.
TEST(FatFormatLayout, AcceptedLayoutsParseAsTheirType)
{
    struct Range {
        uint8_t code;
        uint64_t last;
        // The steps are odd, so successive sizes leave varying remainders when divided by the
        // power-of-two cluster sizes.
        uint64_t step;
    } ranges[] = {{2, 262000, 7}, {4, 4194400, 197}, {8, 70000000, 7919}};
    uint8_t sector[512];
    for (const Range& r : ranges) {
        uint32_t accepted = 0;
        for (uint64_t t = 1; t <= r.last; t += r.step) {
            // Runs through 0, 1, 2, 4 up to 128. Zero asks for the default size and needs its own
            // step, as doubling it would never leave zero.
            for (uint32_t c = 0; c <= 128; c = c == 0 ? 1 : c * 2) {
                sFatFormatLayout l;
                if (!ChooseFatLayout(r.code, t, c, l))
                    continue;
                ++accepted;
                BootSectorFor(l, sector);
                sBootSectorInfo info;
                ParseBootSector(sector, sizeof(sector), info);
                ASSERT_EQ(info.fileSystem, r.code) << t << " " << c;
                const uint64_t bits = r.code == 2 ? 12 : (r.code == 4 ? 16 : 32);
                // A FAT sector has 4096 bits, and the first two entries are reserved, hence
                // clusters + 2.
                ASSERT_GE(l.sectorsPerFat * 4096 / bits, l.clusters + 2) << t << " " << c;
                // Must hold before the next check, whose unsigned subtraction would wrap if the
                // layout were larger than the volume.
                ASSERT_EQ(l.SystemSectors() + l.clusters * l.sectorsPerCluster <= t, true) << t;
                // Fewer sectors than one cluster may be left over; otherwise the layout would
                // waste a whole cluster.
                ASSERT_LT(t - l.SystemSectors() - l.clusters * l.sectorsPerCluster, l.sectorsPerCluster) << t;
            }
        }
        // Without this the test would also pass if every layout were refused.
        EXPECT_GT(accepted, 100u) << int(r.code);
    }
}

} // namespace
