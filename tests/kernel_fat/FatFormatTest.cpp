// Formatting through the device: volumes fsck.fat accepts and mtools and
// our own driver use, quick and full, and refused sizes that leave the
// image as it was.
#include "FatTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/FatFormat.h"
#include "tests/support/FakeEvents.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace fattest;

// Puts a marker into the sectors given, so what a format overwrites shows.
void Mark(const std::string& image, std::initializer_list<uint64_t> sectors)
{
    // Opens for update without truncating, so the image must exist and keeps everything but the
    // marked bytes.
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "r+b");
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(f, nullptr);
    for (uint64_t s : sectors) {
        std::fseek(f, static_cast<long>(s * 512), SEEK_SET);
        std::fwrite("OLD DATA", 1, 8, f);
    }
    std::fclose(f);
}

// Reads one sector of the image file. It uses EXPECT and returns zeros when the file cannot be
// opened, because a fatal assertion needs a function that returns void.
std::string SectorOf(const std::string& image, uint64_t sector)
{
    std::string out(512, '\0');
    FILE* f = std::fopen(kvtest::NativePath(image).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return out;
    std::fseek(f, static_cast<long>(sector * 512), SEEK_SET);
    EXPECT_EQ(std::fread(&out[0], 1, 512, f), 512u);
    std::fclose(f);
    return out;
}

// What a format writes first (its system area begins at the volume's
// first sector), and the volume's last sector.
std::string Ends(const std::string& image, uint64_t sectors)
{
    // Only a sample of the image: a write between sector 63 and the last sector would not show in
    // it.
    std::string out;
    for (uint64_t s = 0; s < 64 && s < sectors; ++s)
        out += SectorOf(image, s);
    return out + SectorOf(image, sectors - 1);
}

// A volume size, the FAT type to format it as, and whether the data area is left as it is.
struct Case {
    uint64_t sectors;
    uint8_t code;
    bool quick;
};

class FatFormatting : public ::testing::TestWithParam<Case> {};

TEST_P(FatFormatting, PassesFsckAndTakesFiles)
{
    const Case c = GetParam();
    const std::string image = BlankImage("format.img", c.sectors);
    // Both sectors lie in the data area. For 2880 sectors the middle is 1443, far behind the 33
    // sectors of boot sector, FATs and root folder.
    const uint64_t last = c.sectors - 1, middle = c.sectors / 2 + 3;
    Mark(image, {last, middle});
    {
        // The inner block ends the device and the event sink before outside tools open the image.
        MappedDisk disk(image);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(FormatFat(disk.Device(), 0, c.sectors, 0, c.code, 0, CKString(u"Fresh"), c.quick), 0);
        EXPECT_EQ(events.Lines("SetTaskTitle").front(), "SetTaskTitle(\"Format started\")");
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Format completed\")");
    }
    std::string out;
    // With -n fsck.fat only checks and changes nothing, so a nonzero result means the formatter's
    // own output is at fault.
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
    // A full format leaves zeros, a quick one what was there.
    EXPECT_EQ(SectorOf(image, last).substr(0, 8) == "OLD DATA", c.quick);
    EXPECT_EQ(SectorOf(image, middle).substr(0, 8) == "OLD DATA", c.quick);

    // Each step runs only if the one before succeeded, and the pipe's result is that of cmp. The
    // text has 228,894 bytes, so on the floppy, with one sector per cluster, it needs a chain of
    // 448 clusters. The last fsck.fat checks the volume after mtools has written to it.
    const std::string cmd = "export MTOOLS_SKIP_CHECK=1; seq 1 40000 > " + Quote(image + ".txt") + " && mmd -i " +
                            Quote(image) + " ::Folder && mcopy -i " + Quote(image) + " " + Quote(image + ".txt") +
                            " '::Folder/A long name.txt' && mtype -i " + Quote(image) +
                            " '::Folder/A long name.txt' | cmp - " + Quote(image + ".txt") + " && fsck.fat -n " +
                            Quote(image);
    EXPECT_EQ(kvtest::RunTool(cmd, &out), 0) << out;
    std::string label;
    MdirListing(RunMdir(image), &label);
    // The label was given as "Fresh" and is stored in capitals.
    EXPECT_EQ(label, "FRESH");
    {
        // Mounts the image with our own driver, which must see the same type, label and file
        // contents as mtools. The block ends the mount before the image is removed.
        MountedFat mounted(image, c.code);
        ASSERT_NE(mounted.Drive(), nullptr);
        EXPECT_EQ(mounted.Drive()->GetFileSystem(), c.code);
        EXPECT_EQ(kvtest::Utf8(mounted.Drive()->GetLabel()), "FRESH");
        const std::map<std::string, sListed> tree = Tree(mounted.Drive(), false);
        // Has to be fatal: at() below would throw if the path were missing.
        ASSERT_EQ(tree.count("Folder/A long name.txt"), 1u);
        EXPECT_TRUE(ReadAll(tree.at("Folder/A long name.txt").entry) == Bytes(image + ".txt"));
    }
    kvtest::RunTool("rm -f " + Quote(image) + " " + Quote(image + ".txt"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FatFormatting,
                         ::testing::Values(Case{2880, FsCode::Fat12, true}, Case{2880, FsCode::Fat12, false},
                                           Case{65536, FsCode::Fat16, true}, Case{65536, FsCode::Fat16, false},
                                           Case{1228800, FsCode::Fat32, true}, Case{1228800, FsCode::Fat32, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. Size and mode suffice while no two types share a size;
                             // otherwise the code must go in too.
                             return std::to_string(info.param.sectors) + (info.param.quick ? "_quick" : "_full");
                         });

TEST(FatFormatRules, RefusedSizesLeaveTheImageUnchanged)
{
    // Requests the formatter must turn down before its first write.
    struct Refused {
        uint64_t sectors;
        uint8_t code;
        uint8_t cluster;
    } cases[] = {
        {8210, FsCode::Fat12, 2},    // 4,085 clusters: FAT16 by count
        {2880, FsCode::Fat12, 3},    // no power of two
        {2880, FsCode::Fat12, 128},  // not allowed for the size
        {100, FsCode::Fat16, 0},     // FAT12 by count
        {4194273, FsCode::Fat16, 64}, // 65,526 clusters: FAT32 by count
        {50000, FsCode::Fat32, 0},   // too small for FAT32
        {2880, FsCode::Ntfs, 0},
    };
    for (const Refused& r : cases) {
        const std::string image = BlankImage("refused.img", r.sectors);
        // Marks both ends, so that a write there shows even if it only puts zeros on a blank
        // image.
        Mark(image, {0, r.sectors - 1});
        const std::string before = Ends(image, r.sectors);
        {
            MappedDisk disk(image);
            EXPECT_EQ(FormatFat(disk.Device(), 0, r.sectors, 0, r.code, r.cluster, CKString(), true), 10)
                << r.sectors << " " << int(r.code);
        }
        // Compared after the device is gone. EXPECT_TRUE on the result keeps up to 65 binary
        // sectors out of a failure message.
        EXPECT_TRUE(Ends(image, r.sectors) == before) << r.sectors;
        kvtest::RunTool("rm -f " + Quote(image));
    }
    // A range past the device's end.
    const std::string image = BlankImage("short.img", 2000);
    MappedDisk disk(image);
    // 2880 sectors are asked of a device that has 2000.
    EXPECT_EQ(FormatFat(disk.Device(), 0, 2880, 0, FsCode::Fat12, 0, CKString(), true), 10);
    // The smallest overrun: 1000 + 1001 ends one sector past the 2000 of the image.
    EXPECT_EQ(FormatFat(disk.Device(), 1000, 1001, 0, FsCode::Fat12, 0, CKString(), true), 10);
}

TEST(FatFormatRules, DefaultClusterSizeFollowsTheType)
{
    // The table's 2 sectors per cluster would give 4,085 clusters.
    const std::string image = BlankImage("adjusted.img", 8210);
    {
        MappedDisk disk(image);
        // Cluster size 0 leaves the choice to the formatter, which must go on to 4 sectors: 8210 -
        // 1 - 2 x 6 - 14 leaves 8183, or 2045 clusters. The same size with 2 sectors requested is
        // refused in the test above.
        EXPECT_EQ(FormatFat(disk.Device(), 0, 8210, 0, FsCode::Fat12, 0, CKString(), true), 0);
    }
    const std::string boot = SectorOf(image, 0);
    EXPECT_EQ(static_cast<uint8_t>(boot[13]), 4);
    EXPECT_EQ(boot.substr(43, 19), "NO NAME    FAT12   ");
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
    // fsck.fat ends with used and total clusters separated by a slash, so this matches the total
    // whatever the used count is.
    EXPECT_NE(out.find("/2045 clusters"), std::string::npos) << out;
}

TEST(FatFormatRules, FloppyPartOfADiskAndWriteErrors)
{
    const std::string floppy = BlankImage("floppy.img", 2880);
    {
        // The device kind decides the fields checked below: media byte 0xF0, drive number 0, 18
        // sectors per track and 2 heads.
        MappedDisk disk(floppy, kKindFloppy);
        EXPECT_EQ(FormatFat(disk.Device(), 0, 2880, 0, FsCode::Fat12, 1, CKString(u"disk"), true), 0);
    }
    std::string boot = SectorOf(floppy, 0);
    EXPECT_EQ(static_cast<uint8_t>(boot[21]), 0xF0);
    EXPECT_EQ(boot[36], 0);
    EXPECT_EQ(le::Load16(boot.data() + 24), 18);
    EXPECT_EQ(le::Load16(boot.data() + 26), 2);
    // The first byte of the FAT repeats the media byte of the boot sector and must agree with it.
    EXPECT_EQ(static_cast<uint8_t>(SectorOf(floppy, 1)[0]), 0xF0);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(floppy), &out), 0) << out;

    // A volume in the middle of a disk: hidden sectors, nothing outside it
    // touched; a write error asked about and skipped gives 5.
    const std::string image = BlankImage("disk.img", 20000);
    // The direct neighbours of the volume, which covers sectors 2048 to 10047.
    Mark(image, {2047, 2048 + 8000});
    {
        MappedDisk disk(image);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        ASSERT_TRUE(DeviceMap::AddLines("bad disk0 2100 31\n")) << DeviceMap::LastError();
        // The answers are used in order: the first failure is retried, the retry fails too and is
        // then ignored. That makes the two Error events counted below.
        events.QueueError(2); // retry: fails again
        events.QueueError(4); // ignore
        // The start sector is passed twice, as the place on the device and as the hidden sectors
        // to record in the boot sector.
        EXPECT_EQ(FormatFat(disk.Device(), 2048, 8000, 2048, FsCode::Fat12, 0, CKString(), false), 5);
        EXPECT_EQ(events.Count("Error"), 2u);
    }
    EXPECT_EQ(SectorOf(image, 2047).substr(0, 8), "OLD DATA");
    EXPECT_EQ(SectorOf(image, 2048 + 8000).substr(0, 8), "OLD DATA");
    boot = SectorOf(image, 2048);
    // Offset 28 holds the hidden sectors, the number of sectors in front of the volume on its
    // disk.
    EXPECT_EQ(le::Load32(boot.data() + 28), 2048u);
    EXPECT_EQ(boot.substr(54, 8), "FAT12   ");
}

} // namespace
