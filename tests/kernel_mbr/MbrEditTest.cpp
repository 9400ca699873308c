// MBR edits through the device over mapped scratch images, judged by
// sfdisk, fdisk and fsck.fat; refusals leave the image as it was.
#include "kernel/api/CIDevice.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelRandom.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PartitionCodes.h"
#include "tests/kernel_mbr/MbrTestSupport.h"

#include <functional>

using namespace mbrtest;
using Lines = std::vector<std::string>;

namespace {

constexpr int64_t kCylinder = 16065; // 255 x 63

// Helpers that judge an edit from outside the kernel: the table through sfdisk and fdisk, the
// contents of a volume through the FAT tools. They work on `path`, the scratch image the test has
// open.
class MbrEdit : public MbrDevice {
protected:
    // After an edit: the table sfdisk dumps, and that sfdisk and fdisk
    // accept it.
    void ExpectTable(const Lines& expected)
    {
        EXPECT_EQ(SfdiskLines(path), expected);
        ExpectValidTable();
    }

    // A FAT16 volume over [first, first + count) made by mkfs.fat, with a
    // file mcopy puts there.
    void FormatFat(int64_t first, int64_t count)
    {
        std::string out;
        // The tools count differently: mkfs.fat takes its offset in sectors but its size in blocks
        // of 1 KiB, hence count / 2, and mcopy takes a byte offset after "@@". For first 63 and
        // count 32067 that is offset 63, 16033 blocks and "@@32256"; the odd last sector stays
        // outside the file system. One sector per cluster gives these small volumes enough
        // clusters for FAT16.
        ASSERT_EQ(kvtest::RunTool("mkfs.fat -F 16 -s 1 --offset " + std::to_string(first) + " '" + path + "' " +
                                      std::to_string(count / 2) + " >/dev/null && echo data" + std::to_string(first) +
                                      " > '" + path + ".txt' && mcopy -i '" + path + "@@" +
                                      std::to_string(first * 512) + "' '" + path + ".txt' ::/FILE.TXT 2>&1",
                                  &out),
                  0)
            << out;
    }

    // Needs a FAT volume already at `first`, from FormatFat or from the fixture; the checker's
    // output goes into the failure message.
    void ExpectFatClean(int64_t first, int64_t count)
    {
        std::string out;
        EXPECT_TRUE(FatVolumeClean(path, first, count, &out)) << first << ": " << out;
    }
};

} // namespace

// One disk goes through the whole life of a table, from a blank image back to an empty table. The
// steps depend on each other: each expects the table the one before it left, and the volumes
// formatted early on are checked again after later edits.
TEST_F(MbrEdit, BlankDiskInitialisedAndEditedStepByStep)
{
    auto device = OpenCopy("blank.img");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->InitializeDisk(true, true, true, 0x4d425231, nullptr, false), PartResult::Done);
    EXPECT_EQ(SfdiskLines(path), Lines{});
    // The signature 0x4d425231 is stored little-endian, so its bytes stand in sector 0 as 31 52 42
    // 4d.
    EXPECT_NE(kvtest::ReadFileBytes(path).substr(0, 512).find("\x31\x52\x42\x4d"), std::string::npos);

    // Primary: cylinder rules unless told to ignore them.
    const int64_t p1 = 63, p1Size = 2 * kCylinder - 63;
    // Forgets the writes of InitializeDisk, so that the empty list below speaks for the four
    // refused calls alone.
    DeviceMap::ClearCalls();
    // Start 64 is off the track boundary although the end, 32130, is right. The next call has the
    // right start but ends one sector past the cylinder; the last two have no sectors and a code
    // that is no partition.
    EXPECT_EQ(device->CreatePartition(64, p1Size - 1, FsCode::Fat16, 0, false, false, 255), PartResult::BadArgument);
    EXPECT_EQ(device->CreatePartition(p1, p1Size + 1, FsCode::Fat16, 0, false, false, 255), PartResult::BadArgument);
    EXPECT_EQ(device->CreatePartition(p1, 0, FsCode::Fat16, 0, false, false, 255), PartResult::BadArgument);
    EXPECT_EQ(device->CreatePartition(p1, p1Size, FsCode::Unallocated, 0, false, false, 255), PartResult::BadArgument);
    EXPECT_TRUE(Writes().empty());
    // The accepted range runs from the second track to a cylinder's end: 63 + 32067 = 32130 = 2 x
    // 16065.
    EXPECT_EQ(device->CreatePartition(p1, p1Size, FsCode::Fat16, 0, false, true, 255), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=6"});
    FormatFat(p1, p1Size);

    // The container and two logical drives, each EBR a track before it.
    const int64_t ext = 2 * kCylinder, extSize = 4 * kCylinder;
    EXPECT_EQ(device->CreatePartition(ext, extSize, FsCode::Extended, 0, false, true, 255), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=6", "start=32130 size=64260 type=f"});
    // The first drive's EBR is the container's own first sector, 32130, and the second's is 48195.
    // Each drive fills its cylinder: 32193 + 16002 = 48195 and 48258 + 16002 = 64260.
    const int64_t l1 = ext + 63, l2 = 3 * kCylinder + 63, lSize = kCylinder - 63;
    EXPECT_EQ(device->CreatePartition(l1, lSize, FsCode::Fat16, 0, false, true, 255), PartResult::Done);
    EXPECT_EQ(device->CreatePartition(l2, lSize, FsCode::Fat32, 0, false, true, 255), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=6", "start=32130 size=64260 type=f", "start=32193 size=16002 type=6",
                 "start=48258 size=16002 type=b"});
    FormatFat(l1, lSize);
    // FAT16 here as well, though the entry says FAT32: the volume is there to show whether later
    // edits touch its bytes, and the type byte plays no part in that.
    FormatFat(l2, lSize);
    ASSERT_TRUE(PartitionAt(*device, l2));
    // The segment is the sector of the drive's EBR, here 48258 - 63 = 48195.
    EXPECT_EQ(PartitionAt(*device, l2)->GetSegment(), 3 * kCylinder);
    // A second container, or a logical drive over the first.
    EXPECT_EQ(device->CreatePartition(6 * kCylinder, kCylinder, FsCode::Extended, 0, false, false, 255),
              PartResult::ExtendedExists);
    // Exactly the range of the first drive, so room is the one thing missing.
    EXPECT_EQ(device->CreatePartition(l1, lSize, FsCode::Fat16, 0, false, false, 255), PartResult::NoRoom);

    // Active flag set, moved, cleared; only primaries take it.
    EXPECT_EQ(device->SetActivePartition(p1), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=6 bootable", "start=32130 size=64260 type=f",
                 "start=32193 size=16002 type=6", "start=48258 size=16002 type=b"});
    EXPECT_EQ(PartitionAt(*device, p1)->GetActive(), 1u);
    EXPECT_EQ(device->SetActivePartition(ext), PartResult::NotFound);
    EXPECT_EQ(device->SetActivePartition(l1), PartResult::NotFound);
    // A start of -1 names no partition: it clears the flag and still returns Done.
    EXPECT_EQ(device->SetActivePartition(-1), PartResult::Done);
    EXPECT_EQ(PartitionAt(*device, p1)->GetActive(), 0u);

    // Retyped: a logical drive and the primary, the type from the code.
    EXPECT_EQ(device->SetPartitionType(l2, FsCode::Fat16, 0), PartResult::Done);
    // The type can be given in two ways: as a file system code with type 0, as for the drive
    // above, or as code 0 with the raw type byte, as here.
    EXPECT_EQ(device->SetPartitionType(p1, 0, 0x0E), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=e", "start=32130 size=64260 type=f", "start=32193 size=16002 type=6",
                 "start=48258 size=16002 type=6"});

    // The first logical drive goes; the second keeps its EBR and its bytes.
    const std::string second = SectorBytes(path, l2 - 63, lSize + 63);
    // The deleted drive's EBR is the container's first sector, where the chain begins. That sector
    // has to go on linking to 48195, or the second drive would be lost with the first.
    EXPECT_EQ(device->DeletePartition(l1), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=e", "start=32130 size=64260 type=f", "start=48258 size=16002 type=6"});
    // Compares 16065 sectors from 48195: the EBR, the rest of its track and the volume.
    EXPECT_TRUE(SectorBytes(path, l2 - 63, lSize + 63) == second);

    // The container grows by a cylinder; the drive inside stays.
    EXPECT_EQ(device->ResizeExtendedPartition(ext, extSize + kCylinder, false), PartResult::Done);
    // 80325 is five cylinders; the start stays at 32130, so the chain still begins in the same
    // sector.
    ExpectTable({"start=63 size=32067 type=e", "start=32130 size=80325 type=f", "start=48258 size=16002 type=6"});
    // A drive goes in front of the remaining one, into the freed space.
    EXPECT_EQ(device->CreatePartition(l1, lSize, FsCode::Fat16, 0, false, false, 255), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=e", "start=32130 size=80325 type=f", "start=32193 size=16002 type=6",
                 "start=48258 size=16002 type=6"});
    // The new drive is linked in ahead of this one, which must not rewrite the later EBR or
    // anything behind it.
    EXPECT_TRUE(SectorBytes(path, l2 - 63, lSize + 63) == second);
    ExpectFatClean(l2, lSize);
    ExpectFatClean(p1, p1Size);

    // The container with drives stays unless they go too.
    EXPECT_EQ(device->DeletePartition(ext), PartResult::NoRoom);
    // The same refusal through the direct call; with true, the next line, the logical drives go
    // together with the container.
    EXPECT_EQ(device->DeleteExtendedPartition(false), PartResult::NoRoom);
    EXPECT_EQ(device->DeleteExtendedPartition(true), PartResult::Done);
    ExpectTable({"start=63 size=32067 type=e"});
    ExpectFatClean(p1, p1Size);
    EXPECT_EQ(device->DeletePartition(p1), PartResult::Done);
    ExpectTable({});
    // The first deletion has removed the entry, so a repeated one finds nothing at that start.
    EXPECT_EQ(device->DeletePartition(p1), PartResult::NotFound);
}

// Runs a list of edits that must be refused, each on a fresh copy of its image, so that no case
// sees what another left. A case passes when the result is the expected one, no write reached the
// device and the file still equals its fixture.
TEST_F(MbrEdit, RefusalsLeaveTheDiskUnchanged)
{
    // MBR entries hold start and size in 32 bits. The 3 TiB disk has 6442450944 sectors, more than
    // 2^32 = 4294967296, so ranges around this value lie on the disk and still cannot be entered
    // in its table. The cast comes before the shift because a plain int cannot hold the result.
    const int64_t past32 = int64_t(1) << 32;
    struct sCase {
        const char* image;
        const char* what;
        // A std::function rather than a plain function pointer, because the cases on the big disk
        // capture `past32`.
        std::function<uint8_t(CKDevice&)> edit;
        uint8_t result;
    };
    // The numbers are picked so that one rule is broken at a time. In ext.img the container starts
    // at 6144, with drives at 8192 and 14336 of 4096 sectors each. Resizing it to 6144 + 10240 =
    // 16384 cuts the drive that ends at 18432. Starting it at 7168 keeps both drives inside but
    // leaves out the EBR in sector 6144. Starting it at 4096 runs into the primary, which covers
    // 2048 to 6143.
    const sCase cases[] = {
        {"ext.img", "past the end", [](CKDevice& d) { return d.CreatePartition(30720, 4096, FsCode::Fat16, 0, true, false, 255); },
         PartResult::BeyondEnd},
        {"big.img", "end past 2^32", [&](CKDevice& d) { return d.CreatePartition(past32 - 2048, 4096, FsCode::Ntfs, 0, true, false, 255); },
         PartResult::BeyondEnd},
        {"big.img", "start past 2^32", [&](CKDevice& d) { return d.CreatePartition(past32 + 2048, 4096, FsCode::Ntfs, 0, true, false, 255); },
         PartResult::BeyondEnd},
        {"big.img", "container past 2^32", [&](CKDevice& d) { return d.CreatePartition(past32 - 2048, 1 << 20, FsCode::Extended, 0, true, false, 255); },
         PartResult::BeyondEnd},
        {"ext.img", "unaligned", [](CKDevice& d) { return d.CreatePartition(28672, 2048, FsCode::Fat16, 0, false, false, 255); },
         PartResult::BadArgument},
        {"ext.img", "second container", [](CKDevice& d) { return d.CreatePartition(28672, 2048, FsCode::Extended, 0, true, false, 255); },
         PartResult::ExtendedExists},
        {"full.img", "no free entry", [](CKDevice& d) { return d.CreatePartition(20480, 2048, FsCode::Fat16, 0, true, false, 255); },
         PartResult::NotFound},
        {"ext.img", "over a partition", [](CKDevice& d) { return d.CreatePartition(3000, 2048, FsCode::Fat16, 0, true, false, 255); },
         PartResult::NoRoom},
        {"ext.img", "container with logicals", [](CKDevice& d) { return d.DeletePartition(6144); }, PartResult::NoRoom},
        {"ext.img", "container with logicals (direct)", [](CKDevice& d) { return d.DeleteExtendedPartition(false); },
         PartResult::NoRoom},
        {"ext.img", "data to container (0x05)", [](CKDevice& d) { return d.SetPartitionType(2048, 0, 0x05); }, PartResult::BadArgument},
        {"ext.img", "data to container (0x0F)", [](CKDevice& d) { return d.SetPartitionType(2048, 0, 0x0F); }, PartResult::BadArgument},
        {"ext.img", "logical to container (0x85)", [](CKDevice& d) { return d.SetPartitionType(8192, 0, 0x85); }, PartResult::BadArgument},
        {"ext.img", "to protective", [](CKDevice& d) { return d.SetPartitionType(2048, 0, 0xEE); }, PartResult::BadArgument},
        {"ext.img", "container to data", [](CKDevice& d) { return d.SetPartitionType(6144, FsCode::Fat16, 0); }, PartResult::BadArgument},
        {"ext.img", "code without type", [](CKDevice& d) { return d.SetPartitionType(2048, FsCode::Cdfs, 0); }, PartResult::BadArgument},
        {"ext.img", "retype nothing", [](CKDevice& d) { return d.SetPartitionType(3000, FsCode::Fat16, 0); }, PartResult::NotFound},
        {"ext.img", "resize past the end", [](CKDevice& d) { return d.ResizeExtendedPartition(6144, 30000, true); }, PartResult::BeyondEnd},
        {"ext.img", "resize into the first track", [](CKDevice& d) { return d.ResizeExtendedPartition(0, 30000, true); }, PartResult::BadArgument},
        {"ext.img", "resize over a primary", [](CKDevice& d) { return d.ResizeExtendedPartition(4096, 24576, true); }, PartResult::NoExtended},
        {"ext.img", "resize leaving a logical out", [](CKDevice& d) { return d.ResizeExtendedPartition(6144, 10240, true); }, PartResult::NoExtended},
        {"ext.img", "resize leaving an EBR out", [](CKDevice& d) { return d.ResizeExtendedPartition(7168, 19456, true); }, PartResult::NoExtended},
        {"ext.img", "resize unaligned", [](CKDevice& d) { return d.ResizeExtendedPartition(6144, 20480, false); }, PartResult::BadArgument},
        {"loop.img", "create in a damaged chain", [](CKDevice& d) { return d.CreatePartition(20480, 2048, FsCode::Fat16, 0, true, false, 255); },
         PartResult::BadArgument},
        {"loop.img", "delete in a damaged chain", [](CKDevice& d) { return d.DeletePartition(8192); }, PartResult::BadArgument},
        {"loop.img", "resize a damaged chain", [](CKDevice& d) { return d.ResizeExtendedPartition(6144, 24576, true); }, PartResult::BadArgument},
        {"ext.img", "active on a container", [](CKDevice& d) { return d.SetActivePartition(6144); }, PartResult::NotFound},
        {"ext.img", "delete nothing", [](CKDevice& d) { return d.DeletePartition(3000); }, PartResult::NotFound},
        {"gpt.img", "retype on GPT", [](CKDevice& d) { return d.SetPartitionType(2048, FsCode::Ntfs, 0); }, PartResult::NotSupported},
        {"gpt.img", "active on GPT", [](CKDevice& d) { return d.SetActivePartition(2048); }, PartResult::NotSupported},
        {"gpt.img", "resize on GPT", [](CKDevice& d) { return d.ResizeExtendedPartition(2048, 4096, true); }, PartResult::NotSupported},
        {"gpt.img", "container on GPT", [](CKDevice& d) { return d.DeleteExtendedPartition(true); }, PartResult::NotSupported},
        {"gpt.img", "GPT create over a partition", [](CKDevice& d) { return d.CreatePartition(4096, 2048, FsCode::Ntfs, 0, true, false, 255); }, PartResult::NoRoom},
        {"blank.img", "no table", [](CKDevice& d) { return d.CreatePartition(2048, 2048, FsCode::Ntfs, 0, true, false, 255); }, PartResult::NotSupported},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = OpenCopy(c.image);
        ASSERT_TRUE(device);
        EXPECT_EQ(c.edit(*device), c.result);
        // Stricter than the comparison below, which would miss a write that puts back the same
        // bytes.
        EXPECT_TRUE(Writes().empty());
        device.reset();
        std::string out;
        // The sparse 3 TiB disk is compared where its table lies (no write
        // reached the map anywhere else).
        const std::string limit = std::string(c.image) == "big.img" ? "-n 4194304 " : "";
        // The limit for the big disk is in bytes: 4194304 are its first 8192 sectors. Other images
        // are compared in full, so a change in length fails as well.
        EXPECT_EQ(kvtest::RunTool("cmp " + limit + "'" + path + "' '" + Fixture(c.image) + "' 2>&1", &out), 0) << out;
    }
}

// The drives of this image leave no spare track: the EBR in sector 2048 is followed at once by the
// drive at 2049, which ends at 2049 + 8191 = 10240, the sector of the next EBR. An editor that
// assumed a gap of 63 sectors before a drive would write its EBR into the neighbour's data.
TEST_F(MbrEdit, BackToBackLogicalDrivesKeepTheirEbrs)
{
    auto device = OpenCopy("b2b.img");
    ASSERT_TRUE(device);
    const std::string first = SectorBytes(path, 2049, 8191);
    const std::string second = SectorBytes(path, 10241, 8191);
    // Run after each edit that leaves both drives in place. The byte comparison catches any
    // change, and the file system check shows that the table still describes usable volumes.
    auto volumesKept = [&] {
        EXPECT_TRUE(SectorBytes(path, 2049, 8191) == first);
        EXPECT_TRUE(SectorBytes(path, 10241, 8191) == second);
        ExpectFatClean(2049, 8191);
        ExpectFatClean(10241, 8191);
    };
    const std::string container = "start=2048 size=40960 type=f";
    // Goes behind the drive that ends at 20480 + 4096 = 24576, with free sectors left in between
    // for the new EBR.
    EXPECT_EQ(device->CreatePartition(26624, 8192, FsCode::Fat16, 0, true, false, 255), PartResult::Done);
    ExpectTable({container, "start=2049 size=8191 type=6", "start=10241 size=8191 type=6",
                 "start=20480 size=4096 type=83", "start=26624 size=8192 type=6"});
    volumesKept();
    // Takes a drive out of the middle of the chain: the link before it has to lead on to the drive
    // at 26624.
    EXPECT_EQ(device->DeletePartition(20480), PartResult::Done);
    ExpectTable({container, "start=2049 size=8191 type=6", "start=10241 size=8191 type=6",
                 "start=26624 size=8192 type=6"});
    volumesKept();
    // The second drive ends at 10241 + 8191 = 18432, so a start of 18495 leaves 63 sectors for the
    // EBR. The end, 20495, reaches into the range of the drive deleted above, which has to count
    // as free again.
    EXPECT_EQ(device->CreatePartition(18495, 2000, FsCode::Fat12, 0, true, false, 255), PartResult::Done);
    ExpectTable({container, "start=2049 size=8191 type=6", "start=10241 size=8191 type=6",
                 "start=18495 size=2000 type=1", "start=26624 size=8192 type=6"});
    volumesKept();
    // One deletion from the middle and one from the end of the chain, which bring back the two
    // drives the image had, apart from the one at 20480.
    EXPECT_EQ(device->DeletePartition(18495), PartResult::Done);
    EXPECT_EQ(device->DeletePartition(26624), PartResult::Done);
    ExpectTable({container, "start=2049 size=8191 type=6", "start=10241 size=8191 type=6"});
    volumesKept();
    // The first drive, whose EBR is the container's first sector, goes:
    // that sector only links to the next one now.
    EXPECT_EQ(device->DeletePartition(2049), PartResult::Done);
    ExpectTable({container, "start=10241 size=8191 type=6"});
    EXPECT_TRUE(SectorBytes(path, 10241, 8191) == second);
    ExpectFatClean(10241, 8191);
    ASSERT_TRUE(PartitionAt(*device, 10241));
    // The remaining drive keeps its own EBR directly before it; it is not moved to the container's
    // first sector.
    EXPECT_EQ(PartitionAt(*device, 10241)->GetSegment(), 10240);
}

// Follows a drive letter through creation and deletion, both in the calls made to the system and
// in what the partition itself reports.
TEST_F(MbrEdit, LettersFollowWhatTheSystemGave)
{
    auto device = OpenCopy("ext.img");
    ASSERT_TRUE(device);
    // Letters are passed as an index from A, so Q is 16.
    EXPECT_EQ(device->CreatePartition(20480, 4096, FsCode::Fat16, 0, true, false, 'Q' - 'A'), PartResult::Done);
    bool assigned = false;
    // Either call will do, as the test does not fix which way the letter is assigned.
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        assigned = assigned || c.function == "SetVolumeMountPointW" || c.function == "DefineDosDeviceW";
    EXPECT_TRUE(assigned);
    ASSERT_TRUE(PartitionAt(*device, 20480));
    EXPECT_EQ(PartitionAt(*device, 20480)->GetLetter(), 'Q' - 'A');
    // Needed because DefineDosDeviceW counts in both loops: a call left over from the creation
    // would pass for the removal.
    DeviceMap::ClearCalls();
    EXPECT_EQ(device->DeletePartition(20480), PartResult::Done);
    bool removed = false;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        removed = removed || c.function == "DeleteVolumeMountPointW" || c.function == "DefineDosDeviceW";
    EXPECT_TRUE(removed);
}

// A GPT disk has a header in sector 1 and a backup in its last sector. If one were left,
// partitioning tools could still take the disk for a damaged GPT disk, so both have to go when an
// MBR is written.
TEST_F(MbrEdit, ClearingAGptDiskRemovesBothHeaders)
{
    auto device = OpenCopy("gpt.img");
    ASSERT_TRUE(device);
    ASSERT_GE(device->GetGptHeaderPosition(), 0);
    EXPECT_EQ(device->InitializeDisk(true, true, true, 0x600d0001, nullptr, false), PartResult::Done);
    // A negative position means that the device no longer finds a header.
    EXPECT_LT(device->GetGptHeaderPosition(), 0);
    std::string out;
    // The exit code is ignored on purpose; the text of the report is what counts.
    kvtest::RunTool("sgdisk -p '" + path + "' 2>&1", &out);
    EXPECT_EQ(out.find("Invalid partition data"), std::string::npos) << out;
    // The first eight bytes of a header are its signature. The expected value is built with a
    // length, since a literal of zero bytes would make an empty string.
    EXPECT_EQ(SectorBytes(path, 1, 1).substr(0, 8), std::string(8, '\0'));
    EXPECT_EQ(SectorBytes(path, 32767, 1).substr(0, 8), std::string(8, '\0'));
    EXPECT_EQ(SfdiskLines(path), Lines{});
}

// Forces a collision: the generator is seeded with a known value, its first draw is given to a
// second disk as signature, and the blank disk is then initialised from the same seed, first
// without the device list and then with it.
TEST_F(MbrEdit, RandomSignatureNeverRepeatsAnotherDisk)
{
    const uint32_t seed = 0x5151;
    SetRandomSeed(seed);
    uint32_t first = 0;
    // Draws the four bytes that InitializeDisk will draw first from this seed. This holds as long
    // as both take them from the same generator in the same way.
    FillPattern(&first, sizeof(first), 0, 0);
    ASSERT_NE(first, 0u);
    // Disk 1 already carries the signature the seed draws first.
    const std::string other = kvtest::ScratchDir("mbr-other") + "/other.img";
    char table[64];
    // The doubled backslashes leave "\n" as two characters in the text; the shell's printf turns
    // them into line ends for sfdisk.
    std::snprintf(table, sizeof(table), "label: dos\\nlabel-id: 0x%08x\\n", first);
    ASSERT_EQ(kvtest::RunTool("truncate -s 8M '" + other + "' && printf '" + table + "' | sfdisk -q '" + other + "'"), 0);
    // Mapped by hand, because this test needs two disks at once.
    path = ScratchCopy("blank.img");
    ASSERT_TRUE(DeviceMap::LoadText("disk 0 \"" + path + "\"\ndisk 1 \"" + other + "\"\n",
                                    kvtest::NativePathU16(Fixture("")).c_str()));
    tVECTOR<sDeviceInformation*> records;
    CollectDeviceInformation(records, true, false, true);
    CKDevices devices(0, 0, 0);
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        const sDeviceInformation* info = *records.GetAt(i);
        // Disks 0 and 1 of the map have the ids 128 and 129; other records are dropped. The device
        // is built from the record before the record is deleted below.
        if (info->deviceId == 128 || info->deviceId == 129)
            devices.AddDevice(new CKDevice(*info));
        delete info;
    }
    ASSERT_EQ(devices.GetCount(), 2u);
    // Picks the disks by id, so the order in which the records were collected does not matter.
    CKDevice* blank = devices.GetAt(0)->GetId() == 128 ? devices.GetAt(0) : devices.GetAt(1);
    CKDevice* signedDisk = blank == devices.GetAt(0) ? devices.GetAt(1) : devices.GetAt(0);
    // Checks the setup: unless disk 1 really carries the first draw, the inequality at the end
    // would prove nothing.
    ASSERT_TRUE(signedDisk->IsSignatureValid());
    ASSERT_EQ(signedDisk->GetDiskSignature(), first);

    // Alone, the disk takes the first draw; beside disk 1 it draws again.
    SetRandomSeed(seed);
    // A signature of -1 asks for a random one. No device list is set yet, so there is nothing to
    // compare the draw with.
    EXPECT_EQ(blank->InitializeDisk(true, true, true, -1, nullptr, false), PartResult::Done);
    EXPECT_EQ(blank->GetDiskSignature(), first);
    // From here InitializeDisk can see disk 1. The seed is set again so that the first draw is the
    // taken value once more.
    SetKernelDevices(&devices);
    SetRandomSeed(seed);
    EXPECT_EQ(blank->InitializeDisk(true, true, true, -1, nullptr, false), PartResult::Done);
    // The list is a local object, so the global pointer to it is cleared before the test ends.
    SetKernelDevices(nullptr);
    EXPECT_NE(blank->GetDiskSignature(), first);
    EXPECT_NE(blank->GetDiskSignature(), 0u);
    // The signature is at byte 440 of sector 0, which shows that the new value reached the disk
    // and not just the object.
    EXPECT_EQ(le::Load32(SectorBytes(path, 0, 1).data() + 440), blank->GetDiskSignature());
}

// Runs the edits through CIDevice instead of CKDevice and judges them on the disk, then saves the
// table, deletes most of it and restores it.
TEST_F(MbrEdit, DeviceFacadeReachesTheEditors)
{
    auto device = OpenCopy("ext.img");
    ASSERT_TRUE(device);
    CIDevice facade(device.get());
    EXPECT_EQ(facade.CreatePartition(20480, 4096, FsCode::Fat16, 0, true, false, 255), PartResult::Done);
    EXPECT_EQ(facade.SetPartitionType(20480, FsCode::Ntfs, 0), PartResult::Done);
    EXPECT_EQ(facade.SetActivePartition(20480), PartResult::NotFound) << "a logical drive is never active";
    EXPECT_EQ(facade.SetActivePartition(2048), PartResult::Done);
    // The container now ends at 6144 + 22528 = 28672, and its three drives stay inside.
    EXPECT_EQ(facade.ResizeExtendedPartition(6144, 22528, true), PartResult::Done);
    EXPECT_EQ(SfdiskLines(path),
              (Lines{"start=2048 size=4096 type=6 bootable", "start=6144 size=22528 type=f",
                     "start=8192 size=4096 type=6", "start=14336 size=4096 type=83", "start=20480 size=4096 type=7"}));
    ExpectValidTable();
    const std::string backup = kvtest::ScratchDir("mbr-facade") + "/t.mbr";
    // Backup and restore return 1 for success, not a PartResult.
    EXPECT_EQ(facade.BackupPartitionTable(KernelPath(backup)), 1u);
    EXPECT_EQ(facade.DeletePartition(20480), PartResult::Done);
    // With true this removes the container along with the two drives still in it, so just the
    // active primary is left.
    EXPECT_EQ(facade.DeleteExtendedPartition(true), PartResult::Done);
    EXPECT_EQ(SfdiskLines(path), Lines{"start=2048 size=4096 type=6 bootable"});
    EXPECT_EQ(facade.RestorePartitionTable(KernelPath(backup)), 1u);
    // Five lines again: the primary, the container and its three drives. Restoring therefore
    // brings back the EBR chain too, and not sector 0 alone.
    EXPECT_EQ(SfdiskLines(path).size(), 5u);
    CKDateTime date;
    CKString text;
    int64_t size = 0;
    bool session = false;
    // The file is a table backup and not scan data, and the expected answer is 0.
    EXPECT_EQ(facade.GetScanDataInfo(KernelPath(backup), date, text, size, session), 0u);
}
