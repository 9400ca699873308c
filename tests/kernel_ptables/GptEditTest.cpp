// Edits of GPT disks through the device over mapped scratch images, each
// checked with sgdisk (and sfdisk and gdisk after a conversion to MBR).
#include "kernel/volumes/CKDrive.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/GptTypes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/MbrBootCode.h"
#include "kernel/base/PartitionCodes.h"
#include "tests/kernel_ptables/PtablesTestSupport.h"
#include "tests/kernel_ptables/GptTestSupport.h"

#include <cstring>
#include <functional>

using namespace pttest;

namespace {

// The GPT type GUID of a Windows basic data partition, in the text form SgdiskEntry gives.
const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// Keeps the path of the scratch image, so a test can look at one disk from two sides: through the
// device, and with outside tools run on the file. The fixture itself is not edited, only its copy.
class GptEdit : public DeviceTest {
protected:
    // A scratch copy of a fixture image as disk 0.
    std::unique_ptr<CKDevice> OpenCopy(const std::string& image, const std::string& more = std::string())
    {
        path = ScratchCopy(image);
        return Open("disk 0 \"" + path + "\"\n" + more);
    }

    void ExpectSgdiskClean()
    {
        std::string report;
        EXPECT_TRUE(SgdiskClean(path, &report)) << report;
    }

    // No transfer of the map went past the image's end.
    void ExpectWritesInsideTheDisk(int64_t totalSectors)
    {
        // Offsets and lengths are in bytes, hence the 512. A write that ends exactly at the disk's
        // end passes. The calls reach back to the last ClearCalls, which Open makes too.
        for (const sDeviceMapCall& c : Writes())
            EXPECT_LE(c.offset + c.length, static_cast<uint64_t>(totalSectors) * 512) << c.offset;
    }

    std::string path;
};

} // namespace

TEST_F(GptEdit, CreatedAndDeletedPartitionsLeaveAValidTable)
{
    auto device = OpenCopy("gpt-data.img");
    ASSERT_TRUE(device);
    // Something for the wipe to clear.
    const std::string marks(512, '\x5A');
    // Sector 22528 lies behind both partitions, the second of which ends at 12288 + 8192 - 1 =
    // 20479.
    ASSERT_EQ(device->WriteSectors(22528, 1, marks.data()), 0);

    EXPECT_EQ(device->CreateGptPartition(22528, 4096, true, 255), PartResult::Done);
    ExpectSgdiskClean();
    // The new partition starts behind the two existing ones, so it is entry 3.
    const sToolEntry made = SgdiskEntry(path, 3);
    EXPECT_EQ(made.typeGuid, kBasicData);
    EXPECT_EQ(made.first, 22528);
    // The last sector is inclusive: 22528 + 4096 - 1 = 26623.
    EXPECT_EQ(made.last, 26623);
    EXPECT_EQ(made.name, "Basic data partition");
    // The GUID's value is not known beforehand, so only its text length is checked: 32 hex digits
    // and 4 hyphens.
    EXPECT_EQ(made.uniqueGuid.size(), 36u);
    CKPartition* created = PartitionAt(*device, 22528);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetSize(), 4096);
    uint8_t sector[512];
    ASSERT_EQ(device->ReadSectors(22528, 1, sector), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 512), std::string(512, '\0'));
    ExpectWritesInsideTheDisk(device->GetTotalSectors());

    // Refusals change nothing.
    DeviceMap::ClearCalls();
    // The first partition covers 2048 to 10239. So 4096 lies inside it, and 9000 to 11047 runs
    // over its end. Sector 11000 is in the gap before 12288, which leaves the size of 0 as the
    // reason for that refusal.
    const struct {
        int64_t start, size;
        uint8_t result;
    } refused[] = {
        {4096, 1024, PartResult::NoRoom},   // inside a partition
        {9000, 2048, PartResult::NoRoom},   // over a partition's end
        {30000, 4000, PartResult::NoRoom},  // past the last usable sector
        {20, 10, PartResult::NoRoom},       // in the table's own sectors
        {11000, 0, PartResult::NoRoom},
    };
    for (const auto& r : refused)
        EXPECT_EQ(device->CreateGptPartition(r.start, r.size, false, 255), r.result) << r.start;
    EXPECT_TRUE(Writes().empty());

    EXPECT_EQ(device->DeleteGptPartition(2048), PartResult::Done);
    ExpectSgdiskClean();
    EXPECT_EQ(PartitionAt(*device, 2048), nullptr);
    // With the first entry gone, the partition at 12288 moves up from number 2 to number 1.
    EXPECT_EQ(SgdiskEntry(path, 1).first, 12288) << "entries are kept sorted";
    EXPECT_EQ(device->DeleteGptPartition(2048), PartResult::NotFound);
    EXPECT_EQ(device->DeleteGptPartition(22528), PartResult::Done);
    ExpectSgdiskClean();
    // Two partitions at the start, one created and two deleted leave the one at 12288.
    EXPECT_EQ(device->GetPartitionCount(PartFilter::Used), 1u);
}

TEST_F(GptEdit, FullTableHasNoEntryForANewPartition)
{
    auto device = OpenCopy("gpt-full.img");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetPartitionCount(PartFilter::Used), 128u);
    // NotFound stands for the missing free entry, unlike the NoRoom that an occupied area gives.
    EXPECT_EQ(device->CreateGptPartition(20480, 2048, false, 255), PartResult::NotFound);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(GptEdit, TableWithADamagedEntryIsNotWrittenBack)
{
    // A third entry that ends before it starts, in both arrays with their
    // checksums right: the layout leaves it out, and any table written back
    // with it would be one sgdisk refuses.
    path = ScratchCopy("gpt-data.img");
    {
        MemoryDisk disk(path);
        // Entries count from 0 here, so 2 is the third. An entry holds its type GUID in bytes 0 to
        // 15, its first sector at 32 and its last at 40.
        EditEntry(disk, 2, [](uint8_t* e) {
            std::memcpy(e, GetGptTypeRow(GptType::BasicData)->guid.bytes, 16);
            le::Store64(e + 32, 24000);
            le::Store64(e + 40, 23000);
        });
        disk.Save(path);
    }
    // Checks the premise: sgdisk must already refuse the table before any edit is tried.
    ASSERT_FALSE(SgdiskClean(path));
    auto device = Open("disk 0 \"" + path + "\"\n");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetPartitionCount(PartFilter::Used), 2u);
    // Sectors 22528 to 23551 are free in the layout, so this refusal is due to the damaged table
    // and not to a lack of space.
    EXPECT_EQ(device->CreateGptPartition(22528, 1024, true, 255), PartResult::BadArgument);
    EXPECT_EQ(device->DeleteGptPartition(2048), PartResult::BadArgument);
    EXPECT_EQ(device->ConvertGptToMbr(false, false, 0), PartResult::BadArgument);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(GptEdit, EditsWithTheCopyInUseStayInsideTheDisk)
{
    auto device = OpenCopy("gpt-badcrc.img");
    ASSERT_TRUE(device);
    // The header in use is in the disk's last sector, so the device is working from the backup
    // copy. The rest of the test depends on this.
    ASSERT_EQ(device->GetGptHeaderPosition(), device->GetTotalSectors() - 1);
    EXPECT_EQ(device->CreateGptPartition(24576, 2048, false, 255), PartResult::Done);
    // The backup's entry array lies before its header, while the primary's lies after. Counting
    // forward from the header as for the primary would start at the first sector past the end.
    ExpectWritesInsideTheDisk(device->GetTotalSectors());
    ExpectSgdiskClean();
    // The primary is whole again and in use.
    EXPECT_EQ(device->GetGptHeaderPosition(), 1);
    EXPECT_EQ(SgdiskEntry(path, 6).first, 24576);
}

TEST_F(GptEdit, InitializingKeepsThePartitionsBehindAReservedPartition)
{
    auto device = OpenCopy("init-late.img");
    ASSERT_TRUE(device);
    // The first argument asks for the reserved partition; the last is the disk signature looked
    // for in sector 0 below.
    EXPECT_EQ(device->InitializeGptDisk(true, true, true, 0x12345678), PartResult::Done);
    ExpectSgdiskClean();
    const sToolEntry reserved = SgdiskEntry(path, 1);
    EXPECT_EQ(reserved.typeGuid, "E3C9E316-0B5C-4DB8-817D-F92DF00215AE");
    // Sectors 0 to 33 hold the protective MBR, the header and 32 sectors of entries, so 34 is the
    // first one free. The reserved partition takes 65536 sectors: 34 + 65536 - 1 = 65569.
    EXPECT_EQ(reserved.first, 34);
    EXPECT_EQ(reserved.last, 65569);
    EXPECT_EQ(reserved.name, "Microsoft reserved partition");
    const struct {
        int number;
        int64_t first, last;
    } kept[] = {{2, 67584, 75775}, {3, 77824, 86015}};
    // The old partitions keep their sectors and are numbered from 2, because the reserved
    // partition is entry 1. They fit because the first starts at 67584, behind sector 65569.
    for (const auto& k : kept) {
        const sToolEntry e = SgdiskEntry(path, k.number);
        EXPECT_EQ(e.typeGuid, kBasicData);
        EXPECT_EQ(e.first, k.first);
        EXPECT_EQ(e.last, k.last);
        EXPECT_EQ(e.name, "Basic data partition");
    }
    // Sector 0: boot code, signature and the protective entry.
    uint8_t sector[512];
    ASSERT_EQ(device->ReadSectors(0, 1, sector), 0);
    EXPECT_EQ(std::memcmp(sector, kMbrBootCode, kMbrBootCodeBytes), 0);
    EXPECT_EQ(le::Load32(sector + 440), 0x12345678u);
    // The first MBR entry starts at byte 446, with its type at +4 and its start sector at +8. Type
    // 0xEE starting at sector 1 is the protective entry that covers the GPT.
    EXPECT_EQ(sector[446 + 4], 0xEE);
    EXPECT_EQ(le::Load32(sector + 446 + 8), 1u);
    EXPECT_EQ(le::Load16(sector + 510), 0xAA55);
    // The device reads itself as GPT now.
    EXPECT_EQ(device->GetGptHeaderPosition(), 1);
    // The table has three entries, but the reserved partition does not count as used.
    EXPECT_EQ(device->GetPartitionCount(PartFilter::Used), 2u);
    EXPECT_TRUE(PartitionAt(*device, 67584));
    // Not twice.
    EXPECT_EQ(device->InitializeGptDisk(false, false, false, 0), PartResult::NotSupported);
}

TEST_F(GptEdit, InitializingThatCannotWorkChangesNothing)
{
    auto device = OpenCopy("init-early.img", "volume P on=disk0 partition=1\n");
    ASSERT_TRUE(device);
    CKPartition* p = PartitionAt(*device, 2048);
    ASSERT_TRUE(p);
    // Letters are numbered from A = 0, so P is 15.
    ASSERT_EQ(p->GetLetter(), 'P' - 'A') << "the partition shows its letter";
    const std::string before = kvtest::ReadFileBytes(path);
    // A reserved partition would overlap the partition at 2048.
    EXPECT_EQ(device->InitializeGptDisk(true, false, false, 0), PartResult::NoRoom);
    EXPECT_TRUE(Writes().empty());
    // Taking a letter away is not a write to disk 0, so Writes would not show it and all calls are
    // searched.
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        EXPECT_NE(c.function, "DeleteVolumeMountPointW") << "the letter stays";
    EXPECT_EQ(PartitionAt(*device, 2048)->GetLetter(), 'P' - 'A');
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole images.
    EXPECT_TRUE(kvtest::ReadFileBytes(path) == before);

    // Without it the partition becomes the first entry.
    EXPECT_EQ(device->InitializeGptDisk(false, false, false, 0), PartResult::Done);
    ExpectSgdiskClean();
    EXPECT_EQ(SgdiskEntry(path, 1).first, 2048);
}

TEST_F(GptEdit, InitializingNeedsRoomForBothTables)
{
    // The smallest disks: a one-sector partition right after the primary
    // table, or nothing behind the reserved partition.
    const struct {
        // The backup needs 33 sectors at the end, 32 for entries and one for the header. With a
        // partition in sector 34 the least is 34 + 1 + 33 = 68; at 67 the backup entries would
        // begin at 34 itself. With the reserved partition it is 34 + 65536 + 33 = 65603. Each pair
        // tests one sector too few and then just enough.
        uint32_t sectors;
        bool partition;
        bool reserved;
        uint8_t result;
    } cases[] = {
        {67, true, false, PartResult::NoRoom},
        {68, true, false, PartResult::Done},
        {65602, false, true, PartResult::NoRoom},
        {65603, false, true, PartResult::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        MemoryDisk blank(c.sectors);
        uint8_t* s = blank.Sector(0);
        if (c.partition) {
            s[446 + 4] = 0x06;
            le::Store32(s + 446 + 8, 34);
            le::Store32(s + 446 + 12, 1);
        }
        // The signature makes sector 0 an MBR even in the cases without a partition, as HasMbr
        // confirms below.
        s[510] = 0x55;
        s[511] = 0xAA;
        // All cases share this file; each device is destroyed at the end of its round, before the
        // next image is written.
        path = kvtest::ScratchDir("ptables-small") + "/small.img";
        blank.Save(path);
        auto device = Open("disk 0 \"" + path + "\"\n");
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->HasMbr());
        EXPECT_EQ(device->InitializeGptDisk(c.reserved, false, false, 0), c.result);
        if (c.result == PartResult::Done) {
            ExpectSgdiskClean();
        } else {
            EXPECT_TRUE(Writes().empty());
        }
    }
}

TEST_F(GptEdit, ConversionToMbrLeavesNoGptBehind)
{
    auto device = OpenCopy("gpt-data.img");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->ConvertGptToMbr(true, true, -1), PartResult::Done);
    const std::vector<sToolPartition> mbr = SfdiskPartitions(path);
    // Stops the test here if the count is off, since the lines below index both entries.
    ASSERT_EQ(mbr.size(), 2u);
    EXPECT_EQ(mbr[0].start, 2048);
    EXPECT_EQ(mbr[0].size, 8192);
    EXPECT_EQ(mbr[1].start, 12288);
    EXPECT_EQ(mbr[1].size, 8192);
    for (const sToolPartition& p : mbr) {
        EXPECT_EQ(p.type, "6");
        EXPECT_FALSE(p.bootable);
    }
    // The q on standard input keeps gdisk from waiting if it asks a question. A GPT header left at
    // either end of the disk would keep it from reporting that GPT is not present.
    const std::string scan = Tool("printf 'q\\n' | gdisk -l '" + path + "'");
    EXPECT_NE(scan.find("GPT: not present"), std::string::npos) << scan;
    EXPECT_NE(scan.find("MBR: MBR only"), std::string::npos) << scan;
    // -1 means no GPT header is in use, which is also why the second conversion below gives
    // NotSupported.
    EXPECT_EQ(device->GetGptHeaderPosition(), -1);
    EXPECT_EQ(device->GetPartitionCount(PartFilter::Used), 2u);
    ASSERT_TRUE(PartitionAt(*device, 12288));
    // A volume here shows that the kernel set up the partition again from the new MBR.
    EXPECT_TRUE(PartitionAt(*device, 12288)->GetVolume());
    EXPECT_EQ(device->ConvertGptToMbr(false, false, 0), PartResult::NotSupported);
}

TEST_F(GptEdit, ConversionRefusesWhatAnMbrCannotHold)
{
    // An MBR has four primary entries, so five partitions give NoRoom. The BadArgument cases hold
    // entries that the conversion cannot carry over, and it refuses them instead of dropping them.
    const struct {
        const char* image;
        std::function<void(MemoryDisk&)> damage;
        uint8_t result;
    } cases[] = {
        {"gpt-five.img", nullptr, PartResult::NoRoom},      // five partitions
        {"gpt.img", nullptr, PartResult::BadArgument},      // a partition of unknown type
        {"gpt-ldm.img", nullptr, PartResult::BadArgument},  // dynamic-disk partitions, not in the layout
        // An entry past the usable range, left out of the layout.
        {"gpt-data.img",
         [](MemoryDisk& d) { EditEntry(d, 1, [](uint8_t* e) { le::Store64(e + 40, 40000); }); },
         PartResult::BadArgument},
        {"primary.img", nullptr, PartResult::NotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        path = ScratchCopy(c.image);
        // A null damage makes an empty function, which tests false, so that image is used as it
        // is.
        if (c.damage) {
            MemoryDisk disk(path);
            c.damage(disk);
            disk.Save(path);
        }
        auto device = Open("disk 0 \"" + path + "\"\n");
        ASSERT_TRUE(device);
        const std::string before = kvtest::ReadFileBytes(path);
        EXPECT_EQ(device->ConvertGptToMbr(false, false, 0), c.result);
        EXPECT_TRUE(Writes().empty());
        EXPECT_TRUE(kvtest::ReadFileBytes(path) == before);
    }
}

TEST_F(GptEdit, CreatingChecksTheTableItWrites)
{
    // The copy lacks the second partition, so the two headers differ.
    path = ScratchCopy("gpt-data.img");
    {
        MemoryDisk disk(path);
        // The last argument picks the header in the disk's last sector, so only the backup's entry
        // is cleared and the primary keeps its second partition.
        EditEntry(disk, 1, [](uint8_t* e) { std::memset(e, 0, 128); }, disk.GetTotalSectors() - 1);
        disk.Save(path);
    }
    events.QueueConfirm(4); // the layout comes from the copy
    auto device = Open("disk 0 \"" + path + "\"\n");
    ASSERT_TRUE(device);
    // The layout shows no partition at 12288, which proves that the backup was taken.
    ASSERT_EQ(PartitionAt(*device, 12288), nullptr);
    // Asked again, the user takes the primary, where the area is used.
    events.QueueConfirm(1);
    const std::string before = kvtest::ReadFileBytes(path);
    // Sectors 14336 to 16383 are free in the device's layout but lie inside the primary's
    // partition from 12288 to 20479. NoRoom therefore comes from the table chosen during the edit,
    // not from the layout read at opening.
    EXPECT_EQ(device->CreateGptPartition(14336, 2048, true, 255), PartResult::NoRoom);
    // One question came while opening and one while creating, so the edit compares the headers
    // again.
    EXPECT_EQ(events.Count("Confirm"), 2u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(kvtest::ReadFileBytes(path) == before);
}
