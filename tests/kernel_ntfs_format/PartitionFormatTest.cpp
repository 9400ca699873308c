// Formatting a partition of a disk: the table entry gets the new file
// system's type (a GPT entry keeps its own), the other partitions stay as
// they were, and a volume the system will not let go is left alone.
#include "NtfsFormatSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace ntfsformattest;

// Builds disk images with command-line partitioning tools, lets the kernel format one partition
// through CKDevice::FormatPartition, and judges the result from outside, with independent checkers
// or against bytes saved beforehand. The tests share one path: make the image, Open() it through
// the device map, format, drop the device and the map, then inspect the image. Refusals are
// provoked either by extra device map lines or by the kernel's own write state on a volume.
// Sectors count 512 bytes throughout, so the disk of 409600 sectors is 200 MiB.
constexpr uint64_t kDiskSectors = 409600;

class PartitionFormat : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stopped halfway leaves no open disk or loaded
    // map to the next one. The device goes before the map it was opened through. Tests that ran to
    // their end have done both steps already, so repeating them has to stay harmless.
    void TearDown() override
    {
        device.reset();
        DeviceMap::Unload();
        Platform().Reset();
    }
    // The second argument carries extra device map lines, such as a drive letter or a refused
    // request. A failed ASSERT here leaves only this helper, not the test that called it.
    void Open(const std::string& image, const std::string& more = std::string())
    {
        device = OpenSystemDisk(image, more);
        ASSERT_TRUE(device);
    }
    // Lays out primaries at 2048 to 142047 and 143360 to 203359, then an extended partition from
    // 204800 whose logical drive starts at 206848. The tests format the first primary or the
    // logical drive; the type 83 partition between them is the bystander.
    std::string MbrDisk()
    {
        const std::string image = BlankImage("mbr.img", kDiskSectors);
        const std::string script = "label: dos\nstart=2048, size=140000, type=7\nstart=143360, size=60000, type=83\n"
                                   "start=204800, size=200000, type=5\nstart=206848, size=100000, type=6\n";
        std::string out;
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros.
        EXPECT_EQ(kvtest::RunTool("printf '" + script + "' | sfdisk -q " + Quote(image), &out), 0) << out;
        // The first two sectors and the last one of the bystander (143360 + 60000 - 1 = 203359),
        // so that a write running over either edge meets marked sectors.
        Mark(image, {143360, 143361, 203359});
        return image;
    }
    // Keeps the lines that describe partitions and cuts everything up to the colon, which removes
    // the image path. What is left can be compared with fixed text wherever the image lies.
    static std::string SfdiskDump(const std::string& image)
    {
        std::string out;
        kvtest::RunTool("sfdisk -d " + Quote(image) + " | grep start= | sed 's/.*: //'", &out);
        return out;
    }

    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped{&events};
    std::unique_ptr<CKDevice> device;
};

TEST_F(PartitionFormat, MbrEntriesTakeTheNewType)
{
    const std::string image = MbrDisk();
    // Saved before the disk is opened, to be compared once both neighbours have been formatted.
    const std::string other = Sectors(image, 143360, 60000);
    Open(image);
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Fat32, 1, CKString(u"Fresh"), true), PartResult::Done);
    EXPECT_EQ(device->FormatPartition(206848, FsCode::Ntfs, 0, CKString(u"Logic"), true), PartResult::Done);
    // A code that is neither FAT nor NTFS, a start without a partition.
    EXPECT_EQ(device->FormatPartition(2048, 32, 0, CKString(), true), PartResult::BadArgument);
    // Sector 4096 lies inside the first partition (2048 to 142047) but does not start it: the
    // start has to match exactly.
    EXPECT_EQ(device->FormatPartition(4096, FsCode::Ntfs, 0, CKString(), true), PartResult::NotFound);
    device.reset();
    DeviceMap::Unload();

    // Two types change: 7 becomes c for FAT32 and, on the logical drive, 6 becomes 7 for NTFS.
    // Starts and sizes, the bystander and the extended entry stay.
    EXPECT_EQ(SfdiskDump(image), "start=        2048, size=      140000, type=c\n"
                                 "start=      143360, size=       60000, type=83\n"
                                 "start=      204800, size=      200000, type=5\n"
                                 "start=      206848, size=      100000, type=7\n");
    std::string out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + Quote(image), &out), 0) << out;
    EXPECT_TRUE(Sectors(image, 143360, 60000) == other);
    // The checkers expect a volume at the start of their file, so each partition is first cut out
    // of the image. Their -n option keeps them from repairing what they are meant to judge.
    const std::string fat = image + ".fat", ntfs = image + ".ntfs";
    EXPECT_EQ(kvtest::RunTool("dd if=" + Quote(image) + " of=" + Quote(fat) +
                                  " bs=512 skip=2048 count=140000 status=none && fsck.fat -n " + Quote(fat),
                              &out),
              0)
        << out;
    EXPECT_EQ(kvtest::RunTool("dd if=" + Quote(image) + " of=" + Quote(ntfs) +
                                  " bs=512 skip=206848 count=100000 status=none && ntfsfix -n " + Quote(ntfs) +
                                  " && ntfsinfo -m " + Quote(ntfs),
                              &out),
              0)
        << out;
    EXPECT_EQ(InfoValue(out, "Volume Name"), "Logic");
    kvtest::RunTool("rm -f " + Quote(image) + " " + Quote(fat) + " " + Quote(ntfs));
}

TEST_F(PartitionFormat, GptEntryKeepsItsType)
{
    const std::string image = BlankImage("gpt.img", kDiskSectors);
    std::string out;
    // +100M is 204800 sectors, the count cut out below for ntfsfix. Type 0700 is what sgdisk later
    // names "Microsoft basic data".
    ASSERT_EQ(kvtest::RunTool("sgdisk -n 1:2048:+100M -t 1:0700 " + Quote(image), &out), 0) << out;
    Open(image);
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Ntfs, 0, CKString(u"Gpt"), true), PartResult::Done);
    device.reset();
    DeviceMap::Unload();
    EXPECT_EQ(kvtest::RunTool("sgdisk -v " + Quote(image), &out), 0) << out;
    EXPECT_NE(out.find("No problems found"), std::string::npos) << out;
    EXPECT_EQ(kvtest::RunTool("sgdisk -i 1 " + Quote(image), &out), 0) << out;
    EXPECT_NE(out.find("Microsoft basic data"), std::string::npos) << out;
    const std::string ntfs = image + ".ntfs";
    EXPECT_EQ(kvtest::RunTool("dd if=" + Quote(image) + " of=" + Quote(ntfs) +
                                  " bs=512 skip=2048 count=204800 status=none && ntfsfix -n " + Quote(ntfs),
                              &out),
              0)
        << out;
    kvtest::RunTool("rm -f " + Quote(image) + " " + Quote(ntfs));
}

TEST_F(PartitionFormat, RefusedLockLeavesTheDiskAlone)
{
    const std::string image = MbrDisk();
    std::string out;
    // mkfs.fat takes the offset in sectors but the size in blocks of 1024 bytes: 70000 blocks fill
    // the 140000 sectors of the partition.
    ASSERT_EQ(kvtest::RunTool("mkfs.fat -F 32 --offset 2048 " + Quote(image) + " 70000", &out), 0) << out;
    const std::string before = kvtest::ReadFileBytes(image);
    // The map gives the partition the letter P and answers the lock request on it with error 5,
    // access denied.
    Open(image, "volume P on=disk0 partition=1\nioctl P: FSCTL_LOCK_VOLUME 5\n");
    CKPartition* first = nullptr;
    // The declaration in the condition ends the loop at the first null GetPartition returns.
    for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, PartFilter::All); ++i)
        if (p->GetFirstSector() == 2048)
            first = p;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLetter(), 'P' - 'A') << "the partition shows its letter";
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Ntfs, 0, CKString(), true), PartResult::NoRoom);
    device.reset();
    DeviceMap::Unload();
    // The whole image is compared, table included. Wrapping == in EXPECT_TRUE keeps a mismatch
    // from printing 200 MiB of bytes.
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);

    // Our own volume with files open for writing: a re-read would free it
    // under them.
    Open(image);
    CKPartition* fat = nullptr;
    for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, PartFilter::All); ++i)
        if (p->GetFirstSector() == 2048)
            fat = p;
    ASSERT_TRUE(fat != nullptr && fat->GetVolume() != nullptr);
    // This time the map refuses nothing, so the open BeginWrite alone has to bring about the
    // refusal. It is closed by EndWrite before the device goes.
    fat->GetVolume()->BeginWrite();
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Ntfs, 0, CKString(), true), PartResult::NoRoom);
    fat->GetVolume()->EndWrite();
    device.reset();
    DeviceMap::Unload();
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);
    kvtest::RunTool("rm -f " + Quote(image));
}

// Our NTFS volume with a file open for writing refuses a format, as FAT does.
TEST_F(PartitionFormat, NtfsVolumeWritingRefusesAFormat)
{
    const std::string image = MbrDisk();
    Open(image);
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Ntfs, 0, CKString(), true), PartResult::Done);
    device.reset();
    DeviceMap::Unload();
    // Taken after the first format, so it is the NTFS boot sector that the refused FAT32 format
    // would replace.
    const std::string boot = Sectors(image, 2048, 1);
    Open(image);
    CKPartition* ntfs = nullptr;
    for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, PartFilter::All); ++i)
        if (p->GetFirstSector() == 2048)
            ntfs = p;
    ASSERT_TRUE(ntfs != nullptr && ntfs->GetVolume() != nullptr);
    CKDrive* volume = ntfs->GetVolume();
    ASSERT_EQ(volume->GetFileSystem(), FsCode::Ntfs);
    // The write bracket encloses creating, opening and closing the file; EndWrite follows only
    // once the handle is closed.
    volume->BeginWrite();
    KDriveFileHandle handle{};
    CKDateTime now;
    now.FromFileTime(133000000000000000ull);
    ASSERT_EQ(volume->CreateFile(CKString(u"C:\\open.txt"), 0, 0x20, now, now, now), 0);
    ASSERT_EQ(volume->OpenFile(CKString(u"C:\\open.txt"), handle), 0);
    EXPECT_TRUE(volume->IsWriting());
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Fat32, 0, CKString(), true), PartResult::NoRoom);
    EXPECT_EQ(volume->CloseFile(handle), 0);
    volume->EndWrite();
    EXPECT_FALSE(volume->IsWriting());
    device.reset();
    DeviceMap::Unload();
    // Only the boot sector can be compared here, as creating the file changed the volume itself.
    EXPECT_TRUE(Sectors(image, 2048, 1) == boot);
    std::string out;
    // grep exits with 1 when no line matches, so the exit code is the check: the type must still
    // be 7, where a FAT32 format would have left c.
    EXPECT_EQ(kvtest::RunTool("sfdisk -d " + Quote(image) + " | grep -c 'start=        2048, size=      140000, type=7'",
                              &out),
              0)
        << out;
    kvtest::RunTool("rm -f " + Quote(image));
}

// Every write of the format refused with access denied: an error, the type
// byte as it was, and no new boot sector.
TEST_F(PartitionFormat, RefusedWritesEndInAnError)
{
    const std::string image = MbrDisk();
    std::string out;
    ASSERT_EQ(kvtest::RunTool("mkfs.fat -F 32 --offset 2048 " + Quote(image) + " 70000", &out), 0) << out;
    const std::string table = Sectors(image, 0, 1), boot = Sectors(image, 2048, 1);
    Open(image);
    // Added once the disk is open, so opening it meets no refusal; the image tools work on the
    // file itself and are not touched by the map.
    ASSERT_TRUE(DeviceMap::AddLines("bad disk0 2048 5 write\n"));
    // The NTFS formatter fails (10), the FAT one answers the write error.
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Ntfs, 0, CKString(), true), PartResult::FormatFailed);
    EXPECT_EQ(device->FormatPartition(2048, FsCode::Fat32, 0, CKString(), true), PartResult::WriteError);
    device.reset();
    DeviceMap::Unload();
    EXPECT_TRUE(Sectors(image, 2048, 1) == boot);
    // The entry has type 7 from the start, so an NTFS format would not change it visibly. It is
    // the FAT32 attempt that would show up here, as type c.
    EXPECT_TRUE(Sectors(image, 0, 1) == table) << "the type byte stays";
    kvtest::RunTool("rm -f " + Quote(image));
}

} // namespace
