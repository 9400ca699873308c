// The device object over mapped images: geometry, CHS as sfdisk writes it,
// names, and the pattern search (planted with dd, and over transfers that
// fail).
#include "tests/kernel_device/DeviceFixtures.h"

#include "kernel/base/Events.h"

using namespace devtest;

namespace {

// The fixture tests load a map line, build a CKDevice from the mapped record and compare its
// answers with bytes or positions known from the images. The DeviceMemory tests search a device
// held in memory instead, where sectors can be made to fail. Searches report through the kernel
// events, so a test installs its FakeEvents first, queues the answers to expected errors, runs the
// search and then reads the recorded calls.
class Device : public MapTest {};

// Each byte passes through uint8_t first, since a signed char of 0x80 or more would spread its
// sign over the higher bytes.
uint32_t Le32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Puts the three bytes in the order of a partition entry: head, then the low and the high byte of
// the word. The low byte holds the sector number in 6 bits and the top two bits of the cylinder.
std::string Chs(const CKDevice& device, int64_t lba)
{
    uint8_t head = 0;
    uint16_t word = 0;
    device.LbaToChs(lba, head, word);
    return std::string{static_cast<char>(head), static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable keeps both digit indexes between 0 and 15.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

// The CHS bytes of every entry equal what the partitioning tool wrote: sfdisk
// with the 255/63 an image reports, fdisk told 16 heads and 32 sectors per
// track (which the map then gives the device too).
TEST_F(Device, ChsEqualsWhatTheToolsWrote)
{
    const struct {
        const char* image;
        const char* options;
        uint32_t heads;
        uint32_t sectorsPerTrack;
        int64_t sectors;
        int beyond; // entries ending past cylinder 1023
    } cases[] = {
        {"chs.img", "", 255, 63, 41943040, 2},
        {"chs16.img", " heads=16 sectors=32", 16, 32, 4194304, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        Load(std::string("disk 0 ") + c.image + c.options + "\n");
        CKDevice device(Record(kDisk0));
        EXPECT_EQ(device.GetHeads(), c.heads);
        EXPECT_EQ(device.GetSectorsPerTrack(), c.sectorsPerTrack);
        // Both divisions round down, so a partial cylinder is not counted: 41943040 sectors give
        // 2610 cylinders, and 4194304 with 16 heads and 32 sectors give 8192.
        EXPECT_EQ(device.GetCylinders(), c.sectors / c.heads / c.sectorsPerTrack);

        const std::string mbr = Dd(Fixture(c.image), 0, 1);
        ASSERT_EQ(mbr.size(), 512u);
        int beyond = 0;
        for (int e = 0; e < 4; ++e) {
            // The four entries of 16 bytes start at byte 446. Within one, the start CHS is at 1,
            // the type at 4 (0 for an unused entry), the end CHS at 5, the first sector at 8 and
            // the count at 12.
            const size_t at = 446 + 16 * e;
            if (mbr[at + 4] == 0)
                continue;
            const int64_t start = Le32(mbr, at + 8);
            // The end CHS names the last sector inside the partition, hence the minus one.
            const int64_t last = start + Le32(mbr, at + 12) - 1;
            EXPECT_EQ(Hex(Chs(device, start)), Hex(mbr.substr(at + 1, 3))) << "entry " << e << " start " << start;
            EXPECT_EQ(Hex(Chs(device, last)), Hex(mbr.substr(at + 5, 3))) << "entry " << e << " end " << last;
            // A cylinder has 255 * 63 = 16065 sectors, so with that geometry entries ending at
            // sector 16,450,560 or later count as beyond.
            beyond += last / (c.heads * c.sectorsPerTrack) > 1023;
        }
        EXPECT_EQ(beyond, c.beyond) << "the table must reach past cylinder 1023";
    }
    Load("disk 0 chs.img\n");
    // This sector lies in cylinder 2253, which 10 bits cannot hold. The answer is the largest
    // address instead: head 254, sector 63, cylinder 1023.
    EXPECT_EQ(Hex(Chs(CKDevice(Record(kDisk0)), 36200000)), "feffff");
}

TEST_F(Device, GeometryIsNeverZero)
{
    // Heads, sectors per track and sector size are left unset in this record. The device must
    // supply 255, 63 and 512, as the CHS conversion divides by them.
    sDeviceInformation info;
    info.deviceId = 130;
    info.kind = kKindImage; // builds no layout of its own
    info.totalSectors = 1000;
    info.system_name = u"image.img";
    CKDevice device(info);
    EXPECT_EQ(device.GetHeads(), 255u);
    EXPECT_EQ(device.GetSectorsPerTrack(), 63u);
    EXPECT_EQ(device.GetBytesPerSector(), 512u);
    // Sector numbers in CHS start at 1, heads and cylinders at 0.
    EXPECT_EQ(Hex(Chs(device, 0)), "000100");
    EXPECT_EQ(Narrow(device.GetDisplayName()), "image.img");
    EXPECT_EQ(device.GetPartitionCount(PartFilter::All), 0u);
    EXPECT_FALSE(device.HasMbr());
    EXPECT_FALSE(device.IsInitialized());
}

TEST_F(Device, NamesAndSignature)
{
    Load("disk 0 chs.img\n");
    sDeviceInformation info = Record(kDisk0);
    info.bios_name = u"MODEL";
    info.bios_version = u"1.0";
    info.bios_serial = u"SN1";
    CKDevice device(info);
    EXPECT_EQ(Narrow(device.GetDisplayName()), "Hard Disk 0");
    EXPECT_EQ(Narrow(device.GetBiosInfo(0)), "MODEL 1.0 SN1");
    EXPECT_EQ(Narrow(device.GetBiosInfo(4)), "0BAD-CAFE") << "read from sector 0 (sfdisk's label-id)";
    device.SetDiskSignature(0x0BADCAFE, false);
    EXPECT_EQ(Narrow(device.GetBiosInfo(4)), "") << "not valid";
    // Each half is padded to four digits, so the leading zeros stay.
    device.SetDiskSignature(0x00120003, true);
    EXPECT_EQ(Narrow(device.GetBiosInfo(4)), "0012-0003");
}

// ---- pattern search ---------------------------------------------------------

TEST_F(Device, PatternAcrossTheBlockBoundaryIsFoundOnce)
{
    Load("disk 0 pattern.img\n");
    CKDevice device(Record(kDisk0));
    const std::string pattern = kvtest::ReadFileBytes(Fixture("pattern.bin"));
    ASSERT_EQ(pattern.size(), 15u);
    const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());

    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    // A count of 0 searches to the end of the device. The match at sector 62, byte 500 needs 15
    // bytes but has 12 left, so its last 3 lie in sector 63. With 63 sectors a track that sector
    // belongs to the next block, and the search must join the two without reporting the match
    // twice.
    EXPECT_EQ(device.FindDataOnDevice(0, 0, 15, p), 2u);
    EXPECT_EQ(events.Lines("OnSignatureFileFound"),
              (std::vector<std::string>{"OnSignatureFileFound(0, 62, 500, \"Hard Disk 0\")",
                                        "OnSignatureFileFound(0, 100, 3, \"Hard Disk 0\")"}));
    EXPECT_EQ(events.Lines("SetTaskTitle").front(), "SetTaskTitle(\"Find data started on Hard Disk 0\")");
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Find data completed [found 2 points]\")");

    // A range starting inside the kept sector's neighbourhood: from sector
    // 63 on the match that begins in sector 62 is not in the range.
    events.ClearCalls();
    EXPECT_EQ(device.FindDataOnDevice(63, 100, 15, p), 1u);
    EXPECT_EQ(events.Lines("OnSignatureFileFound"),
              (std::vector<std::string>{"OnSignatureFileFound(0, 100, 3, \"Hard Disk 0\")"}));
}

TEST_F(Device, SearchRangeMustLieOnTheDevice)
{
    Load("disk 0 pattern.img\n");
    CKDevice device(Record(kDisk0));
    const uint8_t pattern[] = {'K', 'V'};
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    // The device has 2048 sectors: 2047 + 2 runs past the end, while 2046 + 2 in the next search
    // just reaches it.
    EXPECT_EQ(device.FindDataOnDevice(2047, 2, 2, pattern), 0u);
    EXPECT_EQ(events.Count("BeginTask"), 0u) << "one sector beyond the end starts no task";
    EXPECT_EQ(device.FindDataOnDevice(2046, 2, 2, pattern), 0u);
    EXPECT_EQ(events.Count("BeginTask"), 1u) << "a range ending at the end is searched";
    EXPECT_EQ(device.FindDataOnDevice(0, 10, 0, pattern), 0u);
    EXPECT_EQ(events.Count("BeginTask"), 1u) << "an empty pattern searches nothing";
    // One byte more than a sector, so the pattern is refused before a task begins.
    std::vector<uint8_t> tooLong(513, 'K');
    EXPECT_EQ(device.FindDataOnDevice(0, 10, 513, tooLong.data()), 0u);
    EXPECT_EQ(events.Count("BeginTask"), 1u);
}

TEST(DeviceMemory, IgnoredReadErrorSearchesZerosNotTheOldBuffer)
{
    // Block 1 (sectors 10-19 with 10 sectors per track) fails after leaving
    // the pattern in the buffer; the pattern really lies only in block 0.
    MemoryDevice device(40, 512, 10);
    const std::string pattern = "NEEDLE";
    device.Put(3, 7, pattern);
    device.failing = {12};
    // This is what a failed read leaves in the buffer. If the block were searched without being
    // zeroed, a false match would appear at sector 10, byte 20.
    device.leftover = std::string(20, 'x') + pattern;
    const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());

    struct Case {
        uint8_t answer;
        uint64_t hits;
        size_t errors;
    } cases[] = {
        {ErrorAnswer::Ignore, 1, 1},
        {ErrorAnswer::IgnoreAll, 1, 1},
        {0, 1, 1}, // nobody answered: go on
    };
    for (const Case& c : cases) {
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        events.QueueError(c.answer);
        EXPECT_EQ(device.FindData(u"Mem", 0, 0, 40, 6, p), c.hits) << int(c.answer);
        EXPECT_EQ(events.Count("Error"), c.errors);
        EXPECT_EQ(events.Lines("OnSignatureFileFound"),
                  (std::vector<std::string>{"OnSignatureFileFound(0, 3, 7, \"Mem\")"}));
    }

    // Ignore All reports the failed block as a run of bad sectors.
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    // The two bad sectors lie in different blocks of 10. A whole block is reported for each, since
    // the search does not narrow a failure down to one sector.
    device.failing = {12, 35};
    events.QueueError(ErrorAnswer::IgnoreAll);
    device.FindData(u"Mem", 0, 0, 40, 6, p);
    EXPECT_EQ(events.Count("Error"), 1u) << "Ignore All asks no more";
    EXPECT_EQ(events.Lines("Message"),
              (std::vector<std::string>{"Message(3, \"Bad (unreadable) sectors detected from 10 to 19 on Mem.\")",
                                        "Message(3, \"Bad (unreadable) sectors detected from 30 to 39 on Mem.\")"}));
}

TEST(DeviceMemory, AbortStopsAndRetryReadsAgain)
{
    MemoryDevice device(40, 512, 10);
    const std::string pattern = "NEEDLE";
    device.Put(35, 0, pattern);
    device.failing = {12};
    const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());
    {
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        // Sector 12 fails before the block with sector 35 is read, so stopping there leaves the
        // real match unfound.
        events.QueueError(ErrorAnswer::Abort);
        EXPECT_EQ(device.FindData(u"Mem", 0, 0, 40, 6, p), 0u);
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Find data stopped [found 0 points]\")");
    }
    {
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        events.QueueError(ErrorAnswer::Retry);
        // The failure is removed while the error is being reported, before the answer takes
        // effect, so the second read of the block works.
        events.onCall = [&](const kvtest::FakeEvents::Call& call) {
            if (call.name == "Error")
                device.failing.clear(); // the retry succeeds
        };
        EXPECT_EQ(device.FindData(u"Mem", 0, 0, 40, 6, p), 1u);
        size_t readsOfBlock1 = 0;
        // Block 1 starts at sector 10, so this counts the failed read and its repetition.
        for (const auto& r : device.reads)
            readsOfBlock1 += r.lba == 10;
        EXPECT_GE(readsOfBlock1, 2u);
    }
}

TEST(DeviceMemory, BlockSizeFollowsTheTrackAndTheBufferLimit)
{
    // A block is one track as long as it fits the buffer: 63 sectors of 512 bytes do. The other
    // two tracks would need about 128 KB and are cut to 30 sectors (61,440 bytes) and 126 sectors
    // (64,512 bytes).
    const struct {
        uint32_t bytesPerSector;
        uint32_t sectorsPerTrack;
        uint8_t block;
    } cases[] = {{512, 63, 63}, {2048, 63, 30}, {512, 255, 126}};
    for (const auto& c : cases) {
        MemoryDevice device(200, c.bytesPerSector, c.sectorsPerTrack);
        const uint8_t pattern[] = {1, 2, 3};
        device.FindData(u"Mem", 0, 0, 200, 3, pattern);
        ASSERT_FALSE(device.reads.empty());
        EXPECT_EQ(device.reads.front().count, c.block) << c.bytesPerSector << "/" << c.sectorsPerTrack;
    }
}

TEST(DeviceMemory, PartitionSearchReportsPartitionSectors)
{
    MemoryDevice device(400);
    // The partition starts at sector 150, so device sector 220 must be reported as its sector 70.
    device.Put(150 + 70, 10, "NEEDLE");
    CKPartition part(&device, 0, 0, 150, 200, 0, 0, nullptr);
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    const auto* p = reinterpret_cast<const uint8_t*>("NEEDLE");
    EXPECT_EQ(part.FindData(0, 0, 6, p), 1u);
    EXPECT_EQ(events.Lines("OnSignatureFileFound"),
              (std::vector<std::string>{"OnSignatureFileFound(0, 70, 10, \"Unallocated\")"}));
    // 150 + 51 is 201, one more than the partition's 200 sectors. The device itself goes on to
    // sector 399, so the limit checked must be the partition's.
    EXPECT_EQ(part.FindData(150, 51, 6, p), 0u) << "past the partition";
}
