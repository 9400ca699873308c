// Boot-sector copies that lie where the quick scans look for boot sectors
// (track starts and 1 MiB boundaries): each is known as the copy of the
// volume whose boot sector lies its backup distance before it, so every
// scan offers that volume once, at its start, and nothing at the copy.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

using namespace scantest;

namespace {

// The volumes found, and how many were announced as new.
struct sScanned {
    std::vector<sVolume> found;
    std::vector<uint32_t> flags;
    size_t announced = 0;
};

sScanned Scan(const std::string& image, uint8_t mode)
{
    ScanDisk disk(Fixture(image), "readonly");
    ScanRun run(disk.Device());
    sScanned out;
    EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
    out.found = run.Found();
    for (uint32_t i = 0; i < out.found.size(); ++i) {
        uint8_t quality = 0;
        out.flags.push_back(run.Scanner().GetFoundPartitionFlags(i, quality));
    }
    for (const auto& call : run.events.Calls())
        if (call.name == "OnPartitionFound" && call.args.at(1) == "0")
            ++out.announced;
    return out;
}

} // namespace

// FAT32 volumes made by mkfs.fat at a track start, with the copy 6 or 12
// sectors on: from 24570 the copy of 6 lies on the 1 MiB boundary 24576,
// that of 12 where the quick scans look for the copy of a volume at 24576;
// at 63 and 2016 both lie inside the track. With an empty MBR and with a
// table entry, every scan offers the one volume with its boot sector and
// its copy confirmed.
TEST(ScanBootCopy, OneFat32AtItsStartWhereverItsCopyLies)
{
    for (const char* start : {"24570", "63", "2016"})
        for (const char* b : {"6", "12"})
            for (const char* table : {"", "-table"}) {
                const std::string image = std::string("copy") + start + "-b" + b + table + ".img";
                for (uint8_t mode : {1, 2, 0}) {
                    SCOPED_TRACE(image + " mode " + std::to_string(mode));
                    const sScanned s = Scan(image, mode);
                    EXPECT_EQ(ToString(Layout(image)), ToString(s.found));
                    EXPECT_EQ(1u, s.announced);
                    if (!s.flags.empty()) {
                        EXPECT_EQ(0x3u, s.flags[0] & 0x3u) << std::hex << s.flags[0];
                    }
                }
            }
}

// An NTFS whose copy (its last sector) lies on a 1 MiB boundary: offered
// once, at its start.
TEST(ScanBootCopy, OneNtfsWhoseCopyLiesOnABoundary)
{
    for (uint8_t mode : {1, 2, 0}) {
        SCOPED_TRACE(mode);
        const sScanned s = Scan("copyntfs.img", mode);
        EXPECT_EQ(ToString(Layout("copyntfs.img")), ToString(s.found));
        EXPECT_EQ(1u, s.announced);
    }
}

// Volumes whose primary boot sector is gone: the copy gives the volume
// once, at its start, as a copy whose FATs check out, and it reads as
// mtools wrote it; nothing is offered at the copy. The FAT32 copies of 6
// lie where the quick scans look (from 24570 on a 1 MiB boundary), those
// of 12 from 24570 where they look for the copy of a volume at 24576, from
// 63 and 2016 where only the full scan meets them. The volume of
// copy24570-b6-h0 was made for hidden sectors 0, so only its FATs and root
// folder tell where it starts. The NTFS's copy, its last sector, lies on
// the 1 MiB boundary 18432.
TEST(ScanBootCopy, LoneCopyGivesItsVolumeOnce)
{
    struct sCase {
        const char* image;
        std::vector<uint8_t> modes;
    };
    const sCase cases[] = {
        {"copy24570-b6-noprimary.img", {1, 2, 0}}, {"copy24570-b12-noprimary.img", {1, 2, 0}},
        {"copy63-b6-noprimary.img", {1, 2, 0}},    {"copy2016-b6-noprimary.img", {1, 2, 0}},
        {"copy63-b12-noprimary.img", {0}},         {"copy2016-b12-noprimary.img", {0}},
        {"copy24570-b6-h0-noprimary.img", {1, 2, 0}}, {"copyntfs-noprimary.img", {1, 2, 0}},
    };
    for (const sCase& c : cases) {
        ScanDisk disk(Fixture(c.image), "readonly");
        const std::vector<sVolume> layout = Layout(c.image);
        ASSERT_EQ(1u, layout.size());
        for (uint8_t mode : c.modes) {
            SCOPED_TRACE(std::string(c.image) + " mode " + std::to_string(mode));
            ScanRun run(disk.Device());
            EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
            const std::vector<sVolume> found = run.Found();
            EXPECT_EQ(ToString(layout), ToString(found));
            size_t announced = 0;
            for (const auto& call : run.events.Calls())
                if (call.name == "OnPartitionFound" && call.args.at(1) == "0")
                    ++announced;
            EXPECT_EQ(1u, announced);
            if (found.size() != 1 || !(found[0] == layout[0]) || layout[0].code != FsCode::Fat32)
                continue;
            uint8_t quality = 0;
            const uint32_t flags = run.Scanner().GetFoundPartitionFlags(0, quality);
            EXPECT_EQ(0x2u, flags & 0x3u) << std::hex << flags;
            EXPECT_EQ(0x104u, flags & 0x104u) << std::hex << flags;
            CKDrive* drive = run.Engine().GetFoundPartition(0);
            ASSERT_TRUE(drive != nullptr);
            const auto tree = fattest::Tree(drive, false);
            ASSERT_EQ(1u, tree.count("hello.txt"));
            EXPECT_TRUE(fattest::ReadAll(tree.at("hello.txt").entry) == fattest::Bytes(Fixture("src/hello.txt")));
        }
    }
}

// The copy of copy24570-b6-h0 with the first sectors of both FATs and of
// the root folder gone as well: nothing on the disk tells the copy from a
// primary, so the full scan offers both readings, the volume before the
// copy and the one at it, each on its boot sector alone.
TEST(ScanBootCopy, BareCopyKeepsBothReadings)
{
    ScanDisk disk(Fixture("copy24570-b6-h0-bare.img"), "readonly");
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(0) & ScanResult::Stop);
    const std::vector<sVolume> found = run.Found();
    ASSERT_EQ(ToString(std::vector<sVolume>{{24576, 100000, FsCode::Fat32}, {24570, 100000, FsCode::Fat32}}),
              ToString(found));
    for (uint32_t i = 0; i < found.size(); ++i) {
        uint8_t quality = 0;
        EXPECT_EQ(i == 0 ? 0x1u : 0x2u, run.Scanner().GetFoundPartitionFlags(i, quality)) << i;
    }
}

// The other way round: the FAT32 of track.img starts at 24576, six sectors
// into a track, where the quick scans look for a copy; with its own copy
// gone, its hidden sectors still make it the primary it is, and no volume
// is offered six sectors before it.
TEST(ScanBootCopy, LonePrimaryWhereACopyWouldLie)
{
    const std::string image = ScratchCopy("track.img", "track-nocopy.img");
    {
        std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>((24576 + 6) * 512));
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }
    ScanDisk disk(image, "readonly");
    for (uint8_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ScanRun run(disk.Device());
        EXPECT_EQ(0, run.Run(mode) & ScanResult::Stop);
        std::vector<sVolume> found = run.Found();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(ToString(Layout("track.img")), ToString(found));
    }
}
