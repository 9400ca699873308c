// Restoring a found volume whose table entry was deleted: the boot sector
// the user chose goes over the primary and the copy, the entry comes back
// at the volume's place with its type, and refusals change nothing.
#include "NtfsFormatSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace ntfsformattest;

// Puts volumes on a disk image, removes or withholds their table entries, and has
// CKDevice::RestorePartition bring the entries back. Found() stands in for a scan by wrapping a
// known range in a partition record, and an answer queued in the fake events plays the user
// choosing a boot sector. The tests then Close() and check the image with sfdisk, the file system
// checkers or bytes saved beforehand. Volumes from Found() belong to the open device, so they may
// not be used after Close().
constexpr uint64_t kDiskSectors = 409600;

class RestorePartition : public ::testing::Test {
protected:
    void TearDown() override { Close(); }
    // Called in the middle of a test, before the tools read the image, and again from TearDown, so
    // a second call must do no harm. The found records go first because they were built on the
    // device pointer.
    void Close()
    {
        found.clear();
        device.reset();
        DeviceMap::Unload();
        Platform().Reset();
    }
    void Open(const std::string& image)
    {
        device = OpenSystemDisk(image);
        ASSERT_TRUE(device);
    }
    // A volume as a scan finds it: a detected record over its range.
    CKDrive* Found(int64_t start, int64_t size, uint8_t code)
    {
        // The range and code are taken from the caller, not read from the disk, so a test can also
        // describe a volume that does not match what is there. The vector keeps the record alive
        // while the test uses its volume.
        found.emplace_back(new CKPartition(device.get(), 0, 0, start, size, code, 0, nullptr));
        return found.back()->GetVolume();
    }
    // A disk with a FAT32 volume at 2048, NTFS at 102400 and FAT16 as a
    // logical drive at 262144, whose entries sfdisk then deleted.
    std::string Disk()
    {
        // The NTFS volume is made in a file of its own and then copied in at sector 102400; -p
        // tells mkntfs that start so the boot sector records it.
        const std::string image = BlankImage("restore.img", kDiskSectors), ntfs = image + ".ntfs";
        const std::string script = "label: dos\nstart=2048, size=100000, type=c\nstart=102400, size=150000, type=7\n"
                                   "start=260096, size=140000, type=5\nstart=262144, size=100000, type=6\n";
        std::string out;
        // The steps are chained with &&, so one failing tool fails the whole command. mkfs.fat
        // counts blocks of 1024 bytes: 50000 make 100000 sectors. The logical drive is number 5,
        // the primaries 1 and 2. Deleting them takes away entries, not volume data, and the
        // extended partition stays in the table.
        EXPECT_EQ(kvtest::RunTool("printf '" + script + "' | sfdisk -q " + Quote(image) + " && mkfs.fat -F 32 --offset 2048 " +
                                      Quote(image) + " 50000 && mkfs.fat -F 16 --offset 262144 " + Quote(image) +
                                      " 50000 && truncate -s " + std::to_string(150000 * 512) + " " + Quote(ntfs) +
                                      " && mkntfs -q -Q -F -p 102400 -H 255 -S 63 " + Quote(ntfs) + " && dd if=" +
                                      Quote(ntfs) + " of=" + Quote(image) +
                                      " bs=512 seek=102400 conv=notrunc status=none && rm -f " + Quote(ntfs) +
                                      " && sfdisk -q --delete " + Quote(image) + " 5 && sfdisk -q --delete " +
                                      Quote(image) + " 2 && sfdisk -q --delete " + Quote(image) + " 1",
                                  &out),
                  0)
            << out;
        return image;
    }
    static std::string SfdiskDump(const std::string& image)
    {
        std::string out;
        kvtest::RunTool("sfdisk -d " + Quote(image) + " | grep start= | sed 's/.*: //'", &out);
        return out;
    }

    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped{&events};
    std::unique_ptr<CKDevice> device;
    std::vector<std::unique_ptr<CKPartition>> found;
};

TEST_F(RestorePartition, EntriesComeBackWithTheChosenBootSectors)
{
    const std::string image = Disk();
    Open(image);
    CKDrive* ntfs = Found(102400, 150000, FsCode::Ntfs);
    CKDrive* fat32 = Found(2048, 100000, FsCode::Fat32);
    CKDrive* logical = Found(262144, 100000, FsCode::Fat16);
    ASSERT_NE(ntfs, nullptr);
    ASSERT_NE(fat32, nullptr);
    ASSERT_NE(logical, nullptr);
    // The NTFS primary is broken; the user takes the copy.
    const std::string copy = Sectors(image, 102400 + 149999, 1);
    // conv=notrunc matters: without it dd would cut the image off behind the sector it writes.
    kvtest::RunTool("dd if=/dev/zero of=" + Quote(image) + " bs=512 seek=102400 count=1 conv=notrunc status=none");
    // The vectors are the primary, the copy and the template, and the choice is handed back in the
    // third. Copying the second over it therefore means "take the copy"; the loop stops at the
    // shorter of the two.
    events.QueueChooseBootSector([](tVECTOR<unsigned char>&, tVECTOR<unsigned char>& c, tVECTOR<unsigned char>& t) {
        for (uint32_t i = 0; i < c.GetCount() && i < t.GetCount(); ++i)
            *t.GetAt(i) = *c.GetAt(i);
        return true;
    });
    // 255 asks for no drive letter. The true turns on the boot sector check, which is what raises
    // the queued question.
    EXPECT_EQ(device->RestorePartition(ntfs, true, 255), PartResult::Done);
    EXPECT_TRUE(Sectors(image, 102400, 1) == copy);
    // An ASSERT, since back() on an empty list would be undefined.
    ASSERT_FALSE(events.Lines("SetTaskText").empty());
    EXPECT_NE(events.Lines("SetTaskText").back().find("Primary Boot Sector is replaced with Boot Sector Copy."),
              std::string::npos);
    // FAT32 with the template: sectors 0 and 6 rewritten.
    events.QueueChooseBootSectorAnswer(true);
    EXPECT_EQ(device->RestorePartition(fat32, true, 255), PartResult::Done);
    EXPECT_NE(events.Lines("SetTaskText").back().find("Both Boot Sectors are replaced with Boot Sector Template."),
              std::string::npos);
    // Sector 6 of a FAT32 volume holds its boot sector copy, here at 2054; after the template went
    // over both, the two must agree.
    EXPECT_TRUE(Sectors(image, 2048, 1) == Sectors(image, 2048 + 6, 1));
    // The logical drive without the check.
    EXPECT_EQ(device->RestorePartition(logical, false, 255), PartResult::Done);
    Close();

    // The same four partitions Disk() first laid out, in the same order, although the NTFS entry
    // was restored before the FAT32 one.
    EXPECT_EQ(SfdiskDump(image), "start=        2048, size=      100000, type=c\n"
                                 "start=      102400, size=      150000, type=7\n"
                                 "start=      260096, size=      140000, type=5\n"
                                 "start=      262144, size=      100000, type=6\n");
    std::string out;
    const std::string part = image + ".part";
    // Ends in &&, so the checker appended to it runs only if the cut worked. Each call overwrites
    // the same scratch file.
    auto cut = [&](uint64_t start, uint64_t count) {
        return "dd if=" + Quote(image) + " of=" + Quote(part) + " bs=512 skip=" + std::to_string(start) +
               " count=" + std::to_string(count) + " status=none && ";
    };
    EXPECT_EQ(kvtest::RunTool(cut(102400, 150000) + "ntfsfix -n " + Quote(part), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool(cut(2048, 100000) + "fsck.fat -n " + Quote(part), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool(cut(262144, 100000) + "fsck.fat -n " + Quote(part), &out), 0) << out;
    kvtest::RunTool("rm -f " + Quote(image) + " " + Quote(part));
}

TEST_F(RestorePartition, RefusalsChangeNothing)
{
    const std::string image = Disk();
    Open(image);
    CKDrive* fat32 = Found(2048, 100000, FsCode::Fat32);
    ASSERT_NE(fat32, nullptr);
    const std::string before = kvtest::ReadFileBytes(image);
    // The user declines: the restore stops before anything is written, the table entry included.
    events.QueueChooseBootSectorAnswer(false);
    EXPECT_EQ(device->RestorePartition(fat32, true, 255), PartResult::Stopped);
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);
    EXPECT_EQ(device->RestorePartition(fat32, false, 255), PartResult::Done);
    // A second snapshot, because the restore just above did write the entry. The refusals that
    // follow are measured against this one.
    const std::string restored = kvtest::ReadFileBytes(image);
    // A range that overlaps the entry now there without matching it.
    CKDrive* overlapping = Found(2048, 90000, FsCode::Fat32);
    ASSERT_NE(overlapping, nullptr);
    EXPECT_EQ(device->RestorePartition(overlapping, false, 255), PartResult::NoRoom);
    EXPECT_EQ(device->RestorePartition(overlapping, true, 255), PartResult::NoRoom);
    // The one question came from the declined restore. The overlapping range is turned down before
    // the user is asked, even with the check on.
    EXPECT_EQ(events.Count("ChooseBootSector"), 1u);
    Close();
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == restored);
    kvtest::RunTool("rm -f " + Quote(image));
}

TEST_F(RestorePartition, FailedEntryPutsTheBootSectorsBack)
{
    // Four entries in use around a gap: the boot sector is replaced first,
    // then the table has no free entry (8), and the old sector comes back.
    const std::string image = BlankImage("full.img", kDiskSectors), ntfs = image + ".ntfs";
    // The gap runs from 6144 to 110591 and the volume from 8192 to 108191, so its place is free.
    // What is lacking is a slot: an MBR holds four primary entries and all are taken.
    const std::string script = "label: dos\nstart=2048, size=2048, type=83\nstart=4096, size=2048, type=83\n"
                               "start=110592, size=2048, type=83\nstart=114688, size=2048, type=83\n";
    std::string out;
    ASSERT_EQ(kvtest::RunTool("printf '" + script + "' | sfdisk -q " + Quote(image) + " && truncate -s " +
                                  std::to_string(100000 * 512) + " " + Quote(ntfs) + " && mkntfs -q -Q -F -p 8192 " +
                                  Quote(ntfs) + " && dd if=" + Quote(ntfs) + " of=" + Quote(image) +
                                  " bs=512 seek=8192 conv=notrunc status=none && rm -f " + Quote(ntfs),
                              &out),
              0)
        << out;
    Open(image);
    CKDrive* volume = Found(8192, 100000, FsCode::Ntfs);
    ASSERT_NE(volume, nullptr);
    kvtest::RunTool("dd if=/dev/zero of=" + Quote(image) + " bs=512 seek=8192 count=1 conv=notrunc status=none");
    // Saved after the primary was zeroed, so putting things back means the zeros return, not the
    // sector mkntfs wrote.
    const std::string before = kvtest::ReadFileBytes(image);
    // Choosing the copy makes the new primary differ from the zeros on the disk, so a missed
    // rollback would show in the final comparison.
    events.QueueChooseBootSector([](tVECTOR<unsigned char>&, tVECTOR<unsigned char>& c, tVECTOR<unsigned char>& t) {
        for (uint32_t i = 0; i < c.GetCount() && i < t.GetCount(); ++i)
            *t.GetAt(i) = *c.GetAt(i);
        return true;
    });
    EXPECT_EQ(device->RestorePartition(volume, true, 255), PartResult::NotFound);
    // No outcome text may be given for a replacement that was taken back.
    EXPECT_EQ(events.Count("SetTaskText"), 0u);
    Close();
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);
    kvtest::RunTool("rm -f " + Quote(image));
}

TEST_F(RestorePartition, VolumeBelowTheFirstTrackOfAnEmptyDisk)
{
    const std::string image = BlankImage("track.img", kDiskSectors);
    std::string out;
    // The doubled backslash leaves \n for printf to turn into a line end. The table is created
    // empty, and 40000 blocks of 1024 bytes give the 80000 sectors used below.
    ASSERT_EQ(kvtest::RunTool("printf 'label: dos\\n' | sfdisk -q " + Quote(image) + " && mkfs.fat -F 16 --offset 32 " +
                                  Quote(image) + " 40000",
                              &out),
              0)
        << out;
    Open(image);
    CKDrive* fat = Found(32, 80000, FsCode::Fat16);
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(device->RestorePartition(fat, false, 255), PartResult::Done);
    Close();
    // The entry must start at sector 32 exactly, not be moved up to a track of 63 sectors or a
    // larger alignment, or it would miss the boot sector.
    EXPECT_EQ(SfdiskDump(image), "start=          32, size=       80000, type=6\n");
    kvtest::RunTool("rm -f " + Quote(image));
}

} // namespace

// An emptied choice keeps the volume's boot sectors: only the entry is written.
TEST_F(RestorePartition, EmptiedChoiceWritesTheEntryAlone)
{
    const std::string image = Disk();
    Open(image);
    CKDrive* fat32 = Found(2048, 100000, FsCode::Fat32);
    ASSERT_NE(fat32, nullptr);
    const std::string before = kvtest::ReadFileBytes(image);
    // Returning true accepts the choice, but the emptied third vector leaves no sector to write.
    // This differs from answering false, which stops the restore altogether.
    events.QueueChooseBootSector([](tVECTOR<unsigned char>&, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
        t.RemoveAll();
        return true;
    });
    EXPECT_EQ(device->RestorePartition(fat32, true, 255), PartResult::Done);
    EXPECT_TRUE(events.Lines("SetTaskText").empty());
    Close();
    const std::string after = kvtest::ReadFileBytes(image);
    // Equal sizes come first, so the comparison from byte 512 covers the same stretch in both
    // images.
    ASSERT_EQ(after.size(), before.size());
    // The table sector changed, nothing past it.
    EXPECT_TRUE(after.compare(512, std::string::npos, before, 512, std::string::npos) == 0);
    // Searched for and not compared whole, since the dump also lists the extended partition that
    // Disk() leaves in the table.
    EXPECT_NE(SfdiskDump(image).find("start=        2048, size=      100000, type=c\n"), std::string::npos)
        << SfdiskDump(image);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + Quote(image), &out), 0) << out;
    kvtest::RunTool("rm -f " + Quote(image));
}
