// The device's layout: the single record of a device that is one volume,
// the rebuild that keeps unchanged records (and their volumes), and the
// filters and sums over the list.
#include "tests/kernel_device/DeviceFixtures.h"

#include "kernel/base/FileSystemCodes.h"

using namespace devtest;

namespace {

// Checks how a device turns the records of its layout into partition objects. The records come in
// two ways: CKDevice reads them from a floppy or an empty CD drive that Load has mapped, while
// LayoutDevice takes them from the test and passes them on sorted. A rebuild compares them with
// the present list and keeps the objects whose records are unchanged, so the tests hold on to the
// pointers and look at them again after the next rebuild. The factory notes the volumes that the
// partitions mount, which shows whether a new one was made.
class Layout : public MapTest {
protected:
    RecordingFactory m_factory;
};

// A device whose layout a test hands in, as the table readers would.
class LayoutDevice : public MemoryDevice {
public:
    explicit LayoutDevice(int64_t sectors) : MemoryDevice(sectors) {}
    // Accepts the records in whatever order a test writes them, since they are sorted before the
    // rebuild; an empty list removes all partitions.
    void SetLayout(const std::vector<_part_info>& list)
    {
        tVECTOR<_part_info> records;
        for (const _part_info& r : list)
            records.Add(r);
        SortPartInfo(records);
        RebuildPartitionList(records);
    }
    void DeleteAll() { SetLayout({}); }
    // Empties the list while the MemoryDevice part still exists: the partitions were made on this
    // device and must not be deleted after it.
    ~LayoutDevice() override { DeleteAll(); }
};

} // namespace

TEST_F(Layout, FloppyIsOneFat12Volume)
{
    Load("floppy A floppy.img\n");
    CKDevice device(Record(0));
    ASSERT_EQ(device.GetPartitionCount(PartFilter::All), 1u);
    CKPartition* p = device.GetPartition(0, PartFilter::All);
    EXPECT_EQ(p->GetFirstSector(), 0);
    // 2880 sectors of 512 bytes are 1474560 bytes; the single record covers the disk from sector
    // 0, which leaves no place for an MBR.
    EXPECT_EQ(p->GetSize(), 2880);
    EXPECT_EQ(p->GetActive(), 1u);
    EXPECT_EQ(p->GetFileSystem(), FsCode::Fat12);
    ASSERT_EQ(RecordingFactory::Made().size(), 1u);
    EXPECT_EQ(Narrow(RecordingFactory::Made()[0]->GetLabel()), "FLOPPY");
    EXPECT_FALSE(device.HasMbr());
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_EQ(device.GetDrive(0), p->GetVolume());
    EXPECT_EQ(Narrow(device.GetDisplayName()), "Floppy Disk 0");

    // Reading the unchanged device again keeps the record and its volume.
    device.ReadPartitionTable(0, 0);
    ASSERT_EQ(device.GetPartitionCount(PartFilter::All), 1u);
    EXPECT_EQ(device.GetPartition(0, PartFilter::All), p);
    EXPECT_EQ(RecordingFactory::Made().size(), 1u);
}

TEST_F(Layout, DeviceWithoutMediumKeepsOneEmptyRecord)
{
    Load("cdrom 0 - nomedia\n");
    CKDevice device(Record(127));
    ASSERT_EQ(device.GetPartitionCount(PartFilter::All), 1u);
    CKPartition* p = device.GetPartition(0, PartFilter::All);
    EXPECT_EQ(p->GetSize(), 0);
    EXPECT_EQ(p->GetFileSystem(), FsCode::Cdfs);
    EXPECT_FALSE(p->IsReady());
    ASSERT_EQ(RecordingFactory::Made().size(), 1u);
    EXPECT_EQ(RecordingFactory::Made()[0]->source.values, nullptr) << "no boot-sector data";
    EXPECT_FALSE(device.HasMbr());
    EXPECT_TRUE(device.IsInitialized());
    // The record has size 0, so even sector 0 lies outside it and the read is refused with 27, the
    // code for transfers that leave the partition.
    EXPECT_EQ(p->ReadSectors(0, 1, std::string(2048, '\0').data()), 27) << "nothing to read";
}

TEST_F(Layout, OneVolumeImageTakesItsTypeByte)
{
    LayoutDevice device(100);
    const struct {
        uint8_t flag;
        uint8_t type;
        size_t records;
        uint8_t code;
        uint8_t typeByte;
    } cases[] = {
        {2, 0x0C, 1, FsCode::Fat32, 0x0C},
        {2, 0x07, 1, FsCode::Ntfs, 0x07},
        {2, 0x05, 1, FsCode::Extended, 0},
        {2, 0x00, 0, 0, 0}, // no code: read as a disk
        {0, 0x0C, 0, 0, 0}, // not a one-volume image
    };
    for (const auto& c : cases) {
        device.DeleteAll();
        device.ReadPartitionTable(c.flag, c.type);
        ASSERT_EQ(device.GetPartitionCount(PartFilter::All), c.records) << int(c.flag) << "/" << int(c.type);
        if (c.records == 0)
            continue;
        const CKPartition* p = device.GetPartition(0, PartFilter::All);
        EXPECT_EQ(p->GetFileSystem(), c.code);
        EXPECT_EQ(p->GetPartitionType(), c.typeByte);
        EXPECT_EQ(p->GetSize(), 100);
    }
}

TEST_F(Layout, RebuildKeepsUnchangedRecordsAndFiltersSelect)
{
    LayoutDevice device(100000);
    // active, segment, start, size, code, type
    const _part_info mbr[] = {
        {1, 0, 2048, 8192, FsCode::Unknown, 0x83},
        {0, 0, 10240, 40000, FsCode::Extended, 0x05},
        {0, 10240, 63, 10000, FsCode::Unknown, 0x83},
        {0, 10240, 10063, 20000, FsCode::Unallocated, 0},
        {0, 0, 63, 1985, FsCode::Unallocated, 0},
        {0, 0, 50240, 100, FsCode::Dynamic, 0x42},
    };
    // Segment plus start gives the absolute sector: the logical records lie at 10240 + 63 = 10303
    // and 10240 + 10063 = 20303, so the sorted order is 63, 2048, 10240, 10303, 20303, 50240.
    device.SetLayout(std::vector<_part_info>(std::begin(mbr), std::end(mbr)));
    ASSERT_EQ(device.GetPartitionCount(PartFilter::All), 6u);
    // Sorted by absolute first sector.
    int64_t last = -1;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_GT(device.GetPartition(i, PartFilter::All)->GetFirstSector(), last);
        last = device.GetPartition(i, PartFilter::All)->GetFirstSector();
    }
    // Primary and Logical select by place, Used and Free by use; bits of different kinds must all
    // hold, while bits of one kind add up. Logical with Free leaves just the gap inside the
    // extended partition, and Primary with Logical gives all 6.
    const struct {
        uint8_t filter;
        uint32_t count;
    } filters[] = {
        {PartFilter::Primary, 4},
        {PartFilter::Logical, 2},
        {PartFilter::Used, 4},
        {PartFilter::Free, 2},
        {PartFilter::Logical | PartFilter::Free, 1},
        {PartFilter::Dynamic, 1},
        {PartFilter::NotDynamic | PartFilter::Used, 3},
        {PartFilter::Found, 0},
        {PartFilter::Primary | PartFilter::Logical, 6},
    };
    for (const auto& f : filters)
        EXPECT_EQ(device.GetPartitionCount(f.filter), f.count) << int(f.filter);
    EXPECT_EQ(device.GetPartition(4, PartFilter::Primary), nullptr);
    EXPECT_EQ(device.GetUnallocatedSize(), (20000ull + 1985) * 512);
    EXPECT_TRUE(device.HasMbr());

    CKPartition* extended = device.GetPartition(2, PartFilter::Primary);
    ASSERT_EQ(extended->GetFileSystem(), FsCode::Extended);
    EXPECT_EQ(extended->GetLogicalCount(), 2u);
    EXPECT_EQ(Narrow(extended->GetLogical(0)->GetDisplayName()), "Logical Unknown");
    EXPECT_EQ(Narrow(extended->GetDisplayName()), "Extended");
    EXPECT_EQ(Narrow(device.GetPartition(0, PartFilter::Used)->GetDisplayName()), "Primary Unknown");

    // Changing one record's size replaces that object alone.
    std::vector<CKPartition*> before;
    for (uint32_t i = 0; i < 6; ++i)
        before.push_back(device.GetPartition(i, PartFilter::All));
    std::vector<_part_info> changed(std::begin(mbr), std::end(mbr));
    // This is the logical record at 10303, which sorts to index 3. Its start stays, so the order
    // does too, and each index can be compared with the pointer saved before.
    changed[2].size = 9000;
    device.SetLayout(changed);
    ASSERT_EQ(device.GetPartitionCount(PartFilter::All), 6u);
    int replaced = 0;
    for (uint32_t i = 0; i < 6; ++i)
        replaced += device.GetPartition(i, PartFilter::All) != before[i];
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(device.GetPartition(3, PartFilter::All)->GetSize(), 9000);

    // A disk without records is not initialised; one record at 0 has no MBR.
    device.SetLayout({});
    EXPECT_FALSE(device.IsInitialized());
    device.SetLayout({{1, 0, 0, 100000, FsCode::Unknown, 0}});
    EXPECT_FALSE(device.HasMbr());
}
