// Devices over mapped images read their tables into CKPartition objects:
// the same layout as the records, volumes where a file system is found,
// and the objects of unchanged records kept across re-reads.
#include "kernel/volumes/CKDrive.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/MbrLayout.h"
#include "tests/kernel_ptables/PtablesTestSupport.h"

#include <functional>

using namespace pttest;

namespace {

// Records without the file-system code of used partitions, which the boot
// sectors may correct.
std::vector<std::string> Positions(const std::vector<std::string>& records)
{
    std::vector<std::string> out;
    for (std::string r : records) {
        const size_t c = r.find(" c");
        const size_t t = r.find(" t");
        if (r.substr(c, t - c) != " c0" && r.substr(c, t - c) != " c1")
            r.erase(c, t - c);
        out.push_back(r);
    }
    return out;
}

class DeviceTables : public DeviceTest {};

} // namespace

TEST_F(DeviceTables, MbrDisksGiveTheRecordsOfTheirTables)
{
    for (const char* image : {"primary.img", "extended.img", "track.img"}) {
        SCOPED_TRACE(image);
        MemoryDisk disk(Fixture(image));
        PartInfoList records;
        sMbrFacts facts;
        ASSERT_TRUE(ReadMbrRecords(disk, records, facts, sMbrProbes()));
        AddMbrGaps(records, 63, disk.GetTotalSectors());

        auto device = OpenFixture(image);
        ASSERT_TRUE(device);
        EXPECT_EQ(Positions(Layout(*device)), Positions(RecordTexts(records)));
        EXPECT_TRUE(device->IsSignatureValid());
        EXPECT_EQ(device->GetDiskSignature(), facts.diskSignature);
        EXPECT_EQ(device->GetGptHeaderPosition(), -1);
    }
    // The FAT16 primary of primary.img is mounted as FAT16.
    auto device = OpenFixture("primary.img");
    CKPartition* fat = PartitionAt(*device, 2048);
    ASSERT_TRUE(fat && fat->GetVolume());
    EXPECT_EQ(fat->GetVolume()->GetFileSystem(), FsCode::Fat16);
}

TEST_F(DeviceTables, OneVolumeAndDamagedChains)
{
    auto floppy = OpenFixture("superfloppy.img");
    ASSERT_TRUE(floppy);
    EXPECT_EQ(Layout(*floppy), std::vector<std::string>{"a1 0+0 n8192 c4 t00"});
    ASSERT_TRUE(floppy->GetPartition(0, PartFilter::All)->GetVolume());
    EXPECT_FALSE(floppy->HasMbr());

    auto self = OpenFixture("ebr-self.img");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->GetPartitionCount(PartFilter::Logical | PartFilter::Used), 1u);
    auto loop = OpenFixture("ebr-loop.img");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->GetPartitionCount(PartFilter::Logical | PartFilter::Used), 3u);
}

TEST_F(DeviceTables, ReadingAgainKeepsTheObjectsOfUnchangedRecords)
{
    const std::string path = ScratchCopy("extended.img");
    auto device = Open("disk 0 \"" + path + "\"\n");
    ASSERT_TRUE(device);
    // Objects are told apart by a mark of their own (a new object may well
    // be allocated where a deleted one was).
    const std::vector<CKPartition*> before = Partitions(*device);
    const std::vector<std::string> oldLayout = Layout(*device);
    std::vector<CKDrive*> volumes;
    for (size_t i = 0; i < before.size(); ++i) {
        before[i]->SetName(CKString(std::to_string(i).c_str()));
        volumes.push_back(before[i]->GetVolume());
    }
    device->ReadPartitionTable(0, 0);
    EXPECT_EQ(Partitions(*device), before);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(Narrow(before[i]->GetName()), std::to_string(i));
        EXPECT_EQ(before[i]->GetVolume(), volumes[i]);
    }

    // Halve the second logical drive (its EBR is at 12288).
    uint8_t ebr[512];
    ASSERT_EQ(device->ReadSectors(12288, 1, ebr), 0);
    le::Store32(ebr + 446 + 12, 2048);
    ASSERT_EQ(device->WriteSectors(12288, 1, ebr), 0);
    device->ReadPartitionTable(0, 0);
    const std::vector<CKPartition*> after = Partitions(*device);
    const std::vector<std::string> newLayout = Layout(*device);
    size_t kept = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const std::string mark = Narrow(after[i]->GetName());
        if (mark.empty())
            continue;
        ++kept;
        EXPECT_EQ(newLayout[i], oldLayout[std::stoul(mark)]);
    }
    // Everything but the changed drive and the gap behind it stays.
    EXPECT_EQ(kept, before.size() - 2);
    CKPartition* changed = PartitionAt(*device, 14336);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->GetSize(), 2048);
    EXPECT_TRUE(changed->GetName().GetLength() == 0);
}

TEST_F(DeviceTables, ReadingAgainKeepsAPartitionWhoseBootSectorCorrectedItsCode)
{
    auto device = OpenFixture("retyped.img");
    ASSERT_TRUE(device);
    CKPartition* before = PartitionAt(*device, 2048);
    ASSERT_TRUE(before && before->GetVolume());
    ASSERT_EQ(before->GetFileSystem(), FsCode::Fat16); // the type byte says FAT32
    before->SetName(CKString(u"mark"));
    CKDrive* volume = before->GetVolume();
    device->ReadPartitionTable(0, 0);
    CKPartition* after = PartitionAt(*device, 2048);
    ASSERT_EQ(after, before);
    EXPECT_EQ(Narrow(after->GetName()), "mark");
    EXPECT_EQ(after->GetVolume(), volume);
    EXPECT_EQ(after->GetFileSystem(), FsCode::Fat16);
}

TEST_F(DeviceTables, GptDisksListTheirPartitionsWhateverTheirNames)
{
    const std::vector<std::string> gptPositions = {
        "a0 0+34 n2014 c0 t00",  "a0 0+4096 n8192 t00",   "a0 0+12288 n2048 c0 t00", "a0 0+14336 n4096 t00",
        "a1 0+18432 n2048 t00",  "a0 0+20480 n2048 t00",  "a0 0+22528 n10207 c0 t00",
    };
    auto device = OpenFixture("gpt.img");
    ASSERT_TRUE(device);
    EXPECT_EQ(Positions(Layout(*device)), gptPositions);
    EXPECT_EQ(device->GetGptHeaderPosition(), 1);
    EXPECT_TRUE(device->HasMbr());
    // The basic data partition named "My Data" holds FAT12 and is mounted.
    CKPartition* mine = PartitionAt(*device, 14336);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(mine->GetVolume());
    EXPECT_EQ(mine->GetFileSystem(), FsCode::Fat12);

    auto copy = OpenFixture("gpt-badcrc.img");
    ASSERT_TRUE(copy);
    EXPECT_EQ(Positions(Layout(*copy)), gptPositions);
    EXPECT_EQ(copy->GetGptHeaderPosition(), copy->GetTotalSectors() - 1);
}
