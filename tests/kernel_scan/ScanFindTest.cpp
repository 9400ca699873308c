// Lost partitions found on tool-made disks whose tables (and some boot
// sectors) were wiped: each volume at the start and size the tools gave
// it, its files as mtools lists and reads them, and nothing written.
#include "kernel/api/Drive.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/TestEnv.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <utility>

using namespace scantest;

namespace {

struct sFindCase {
    const char* image;
    uint8_t mode;
};

std::string CaseName(const ::testing::TestParamInfo<sFindCase>& info)
{
    std::string name = info.param.image;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name + "_mode" + std::to_string(info.param.mode);
}

class ScanFind : public ::testing::TestWithParam<sFindCase> {};

// The layout's volumes: every mode looks for all of them.
std::vector<sVolume> Wanted(const std::string& image, uint8_t) { return Layout(image); }

} // namespace

TEST_P(ScanFind, FindsEveryVolumeAtItsPlace)
{
    const sFindCase c = GetParam();
    const std::string image = Fixture(c.image);
    const std::string before = kvtest::ReadFileBytes(image);
    ScanDisk disk(image);
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(c.mode) & ScanResult::Stop);
    const std::vector<sVolume> found = run.Found();
    std::string missing;
    EXPECT_TRUE(Contains(found, Wanted(c.image, c.mode), &missing))
        << "missing " << missing << "found " << ToString(found);
    const std::vector<sVolume> layout = Layout(c.image);
    for (const sVolume& v : found) {
        EXPECT_GT(v.count, 0);
        EXPECT_LE(v.first + v.count, disk.Device()->GetTotalSectors()) << ToString(v);
        // No NTFS volume but those the tools made: a boot sector read the
        // other way round is none.
        if (v.code == FsCode::Ntfs) {
            EXPECT_TRUE(std::any_of(layout.begin(), layout.end(),
                                    [&](const sVolume& l) { return l.first == v.first && l.code == v.code; }))
                << ToString(v);
        }
    }
    // Each volume announced new once, as it was found; later news of it
    // (a size, a label, more evidence) comes as an update.
    size_t fresh = 0;
    for (const auto& call : run.events.Calls())
        if (call.name == "OnPartitionFound" && call.args.at(1) == "0")
            ++fresh;
    EXPECT_EQ(found.size(), fresh);
    // Nothing written, neither through the map nor into the image.
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE("WriteFile", call.function) << call.target << " " << call.offset;
    EXPECT_TRUE(before == kvtest::ReadFileBytes(image));
}

INSTANTIATE_TEST_SUITE_P(Disks, ScanFind,
                         ::testing::Values(sFindCase{"mbr-wiped.img", 0}, sFindCase{"mbr-wiped.img", 1},
                                           sFindCase{"mbr-wiped.img", 2}, sFindCase{"mbr-noboot.img", 0},
                                           sFindCase{"mbr-noboot.img", 1}, sFindCase{"mbr-noboot.img", 2},
                                           sFindCase{"moved.img", 0}, sFindCase{"moved.img", 1},
                                           sFindCase{"moved.img", 2}, sFindCase{"gpt-wiped.img", 0},
                                           sFindCase{"gpt-wiped.img", 1}, sFindCase{"gpt-wiped.img", 2}),
                         CaseName);

// Three volumes made by sfdisk, mkfs.fat and mkntfs, sector 0 zeroed: the
// full scan announces exactly these, at the starts and sizes the tools gave
// them. The copy of the NTFS volume's first records in its $MFTMirr (in
// its middle) makes no volume of its own, nor do the other cluster sizes
// its records would allow.
TEST(ScanFindExact, FullScanAnnouncesExactlyTheVolumesThere)
{
    ScanDisk disk(Fixture("three.img"), "readonly");
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(0) & ScanResult::Stop);
    std::vector<sVolume> found = run.Found();
    std::sort(found.begin(), found.end());
    std::vector<sVolume> want = Layout("three.img");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ToString(want), ToString(found));
    std::vector<std::string> announced;
    for (const auto& call : run.events.Calls())
        if (call.name == "OnPartitionFound" && call.args.at(1) == "0")
            announced.push_back(call.args.at(2) + "+" + call.args.at(3));
    EXPECT_EQ(3u, announced.size()) << ::testing::PrintToString(announced);
}

// A FAT32 whose first sector lies six sectors into a track and an NTFS
// whose first sector is a track's last: where the quick scans look for the
// boot-sector copies of volumes at a track start. Every scan offers each
// volume once, where the tools made it, its boot sector and copy
// confirmed, and no volume before it that a copy's reading would give; the
// FAT32 found holds what mtools put there. In 512- and 1024-byte sectors.
TEST(ScanFindExact, VolumesStartingWhereACopyWouldLie)
{
    const std::pair<const char*, uint32_t> disks[] = {{"track.img", 512}, {"track1k.img", 1024}};
    for (const auto& [image, bps] : disks) {
        ScanDisk disk(Fixture(image), "readonly", "", bps);
        for (uint8_t mode : {1, 2, 0}) {
            SCOPED_TRACE(std::string(image) + " mode " + std::to_string(mode));
            ScanRun run(disk.Device());
            EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
            const std::vector<sVolume> found = run.Found();
            std::vector<sVolume> sorted = found;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(ToString(Layout(image)), ToString(sorted));
            for (uint32_t i = 0; i < found.size(); ++i) {
                uint8_t quality = 0;
                EXPECT_EQ(0x3u, run.Scanner().GetFoundPartitionFlags(i, quality) & 0x3u) << ToString(found[i]);
                if (found[i].code != FsCode::Fat32)
                    continue;
                CKDrive* drive = run.Engine().GetFoundPartition(i);
                ASSERT_TRUE(drive != nullptr);
                const auto tree = fattest::Tree(drive, false);
                ASSERT_EQ(1u, tree.count("hello.txt")) << ToString(found[i]);
                EXPECT_TRUE(fattest::ReadAll(tree.at("hello.txt").entry) == fattest::Bytes(Fixture("src/hello.txt")));
            }
        }
    }
}

// Every partition testdisk's search found is among ours.
TEST(ScanFindPeers, TestdiskFindingsAreAmongOurs)
{
    for (const char* image : {"mbr-wiped.img", "mbr-noboot.img", "moved.img", "gpt-wiped.img"}) {
        SCOPED_TRACE(image);
        const std::vector<sVolume> theirs = TestdiskFound(image);
        ASSERT_FALSE(theirs.empty());
        ScanDisk disk(Fixture(image));
        ScanRun fast(disk.Device());
        fast.Run(1);
        std::vector<sVolume> ours = fast.Found();
        ScanRun full(disk.Device());
        full.Run(0);
        for (const sVolume& v : full.Found())
            ours.push_back(v);
        std::string missing;
        EXPECT_TRUE(Contains(ours, theirs, &missing)) << "missing " << missing << "ours " << ToString(ours);
    }
}

// The volumes found on the wiped disk mount and hold what mtools put there.
TEST(ScanFindContent, FoundVolumesListAndReadAsMtools)
{
    struct Want {
        int64_t first;
        const char* mdir;
    };
    const Want wants[] = {{2048, "v16.mdir"}, {18432, "v32.mdir"}, {102400, "v12.mdir"}};
    for (uint8_t mode : {0, 2}) {
        ScanDisk disk(Fixture("mbr-noboot.img"));
        ScanRun run(disk.Device());
        run.Run(mode);
        const std::vector<sVolume> found = run.Found();
        for (const Want& w : wants) {
            SCOPED_TRACE(std::string(w.mdir) + " mode " + std::to_string(mode));
            uint32_t index = 0;
            while (index < found.size() && found[index].first != w.first)
                ++index;
            ASSERT_LT(index, found.size());
            std::unique_ptr<Drive> facade(run.Scanner().GetFoundPartition(index));
            ASSERT_TRUE(facade != nullptr);
            CKDrive* drive = run.Engine().GetFoundPartition(index);
            ASSERT_TRUE(drive != nullptr);
            EXPECT_EQ(static_cast<int32_t>(index), drive->GetFoundNumber());
            const auto ours = fattest::Tree(drive, false);
            const auto theirs = fattest::MdirListing(fattest::Bytes(Fixture(w.mdir)));
            ASSERT_EQ(theirs.size(), ours.size());
            for (const auto& [path, listed] : theirs) {
                const auto it = ours.find(path);
                ASSERT_TRUE(it != ours.end()) << path;
                EXPECT_EQ(listed.size, it->second.size) << path;
            }
            for (const char* file : {"hello.txt", "big.bin", "Docs/Deep/deep.bin"})
                EXPECT_TRUE(fattest::ReadAll(ours.at(file).entry) == fattest::Bytes(Fixture(std::string("src/") + file)))
                    << file;
        }
    }
}

// A read-only disk is scanned the same, and the map sees no write.
TEST(ScanFindContent, ReadonlyDiskScansWithoutWrites)
{
    ScanDisk disk(Fixture("mbr-wiped.img"), "readonly");
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(2));
    std::string missing;
    EXPECT_TRUE(Contains(run.Found(), Layout("mbr-wiped.img"), &missing)) << missing;
    for (uint32_t i = 0; i < run.Engine().GetFoundPartitionCount(); ++i)
        run.Engine().GetFoundPartition(i);
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE("WriteFile", call.function);
}

// Volumes past sector 2^32 of a 3 TiB disk, scanned over a range round them.
TEST(ScanFindContent, VolumesPastTwoToTheThirtyTwo)
{
    const std::vector<sVolume> want = Layout("big.img");
    ASSERT_EQ(2u, want.size());
    ScanDisk disk(Fixture("big.img"));
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        ScanRun run(disk.Device());
        EXPECT_EQ(0, run.Run(mode, want[0].first - 100, 40960));
        const std::vector<sVolume> found = run.Found();
        EXPECT_TRUE(Contains(found, {want[0]}, nullptr)) << ToString(found);
        if (mode != 0) {
            EXPECT_TRUE(Contains(found, {want[1]}, nullptr)) << ToString(found);
        }
        EXPECT_EQ(static_cast<uint64_t>(40960), run.Scanner().GetProcessedSectors());
    }
}

// What the boot-sector finder checked: boot sector and copy, both FATs (or
// $MFT and $MFTMirr) and the label, announced with the label and quality;
// on the intact disk each found volume is the one the table mounted.
TEST(ScanFindContent, FlagsLabelsAndMountedTwins)
{
    ScanDisk disk(Fixture("mbr.img"));
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(1));
    const std::vector<sVolume> found = run.Found();
    ASSERT_EQ(4u, found.size()) << ToString(found);
    const std::vector<std::string> announced = run.events.Lines("OnPartitionFound");
    ASSERT_EQ(4u, announced.size());
    for (uint32_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(ToString(found[i]));
        uint8_t quality = 0;
        const uint32_t flags = run.Scanner().GetFoundPartitionFlags(i, quality);
        EXPECT_EQ(0x127u, flags & 0x127u) << std::hex << flags;
        EXPECT_EQ(8, quality);
        EXPECT_NE(std::string::npos, announced[i].find("SCAN")) << announced[i];
        EXPECT_TRUE(run.Scanner().MatchesExistingDrive(i));
    }
}

// A FAT16 and a FAT32 left not cleanly unmounted (the clean-shutdown bit
// of entry 1 cleared in both FATs) are as whole as clean ones: every scan
// finds both FATs, with the quality a clean volume gets.
TEST(ScanFindContent, VolumesNotCleanlyUnmountedKeepTheirFats)
{
    for (const char* image : {"dirty16.img", "dirty32.img"}) {
        ScanDisk disk(Fixture(image), "readonly");
        for (uint8_t mode : {1, 2, 0}) {
            SCOPED_TRACE(std::string(image) + " mode " + std::to_string(mode));
            ScanRun run(disk.Device());
            EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
            const std::vector<sVolume> found = run.Found();
            ASSERT_EQ(ToString(Layout(image)), ToString(found));
            uint8_t quality = 0;
            const uint32_t flags = run.Scanner().GetFoundPartitionFlags(0, quality);
            EXPECT_EQ(0x104u, flags & 0x104u) << std::hex << flags;
            EXPECT_EQ(8, quality);
        }
    }
}

// A FAT32 boot sector without its copy is the primary it is to the full
// scan: its hidden sectors and its FATs place the volume at the sector,
// none of it six sectors before, where it would lie were the sector a copy
// (flag 0x1, not 0x2). The boot-sector finder takes a copy whose primary
// is gone as a copy (flag 0x2, not 0x1). The task's closing line counts
// the partitions.
TEST(ScanFindContent, Fat32PrimaryOrCopyAlone)
{
    const std::string image = ScratchCopy("mbr-wiped.img", "nocopy.img");
    {
        std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>((18432 + 6) * 512));
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }
    ScanDisk disk(image);
    ScanRun full(disk.Device());
    full.Run(0, 18000, 2000);
    const std::vector<sVolume> found = full.Found();
    ASSERT_EQ(ToString(std::vector<sVolume>{{18432, 81920, FsCode::Fat32}}), ToString(found));
    uint8_t fullQuality = 0;
    const uint32_t fullFlags = full.Scanner().GetFoundPartitionFlags(0, fullQuality);
    EXPECT_EQ(0x1u, fullFlags & 0x3u) << std::hex << fullFlags;
    EXPECT_EQ(0x124u, fullFlags & 0x124u) << std::hex << fullFlags;

    ScanDisk noboot(Fixture("mbr-noboot.img"));
    ScanRun fast(noboot.Device());
    fast.Run(1);
    const std::vector<sVolume> fastFound = fast.Found();
    for (uint32_t i = 0; i < fastFound.size(); ++i) {
        if (fastFound[i].first != 18432 && fastFound[i].first != 112640)
            continue;
        uint8_t quality = 0;
        const uint32_t flags = fast.Scanner().GetFoundPartitionFlags(i, quality);
        EXPECT_EQ(0x2u, flags & 0x3u) << ToString(fastFound[i]);
        EXPECT_EQ(0x124u, flags & 0x124u) << ToString(fastFound[i]);
        EXPECT_EQ(5, quality);
    }
    const std::vector<std::string> titles = fast.events.Lines("SetTaskTitle");
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ("SetTaskTitle(\"Device scan completed [found " + std::to_string(fastFound.size()) + " partitions]\")",
              titles.back());
}
