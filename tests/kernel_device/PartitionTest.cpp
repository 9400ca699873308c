// The partition object over mapped images: which boot sector a volume is
// made from (mkntfs and mkfs.fat images with damaged or differing copies),
// and sector transfers that must stay inside the partition.
#include "tests/kernel_device/DeviceFixtures.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/SizeText.h"
#include "kernel/devices/UdfRecognition.h"

using namespace devtest;

namespace {

class Partition : public MapTest {};

uint32_t Le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// "Device %s, partition %s starting from sector %d: ..." as the partition
// fills it in.
std::string Differ(const CKDevice& device, uint64_t bytes, int64_t first, const char* table, const char* primary,
                   const char* copy)
{
    return "Device " + Narrow(device.GetSystemName()) + ", partition " + Narrow(GetSizeText(bytes)) +
           " starting from sector " + std::to_string(first) +
           ": Primary Boot Sector and its Copy differ. File system: in the Partition Table - " + table +
           ", in the Primary Boot Sector - " + primary + ", in the Copy of Boot Sector - " + copy + ".";
}

constexpr uint32_t kChangedSerial = 0x44332211; // what the fixture put into the NTFS backup

} // namespace

TEST_F(Partition, DifferingNtfsCopiesAskAndTheAnswerPicksTheSource)
{
    Load("disk 0 ntfs.img\n");
    CKDevice device(Record(kDisk0));
    const uint32_t primarySerial = Le32(Dd(Fixture("ntfs.img"), 2048, 1), 0x48);
    ASSERT_NE(primarySerial, kChangedSerial);
    const std::string text = Differ(device, 16384ull * 512, 2048, "NTFS", "NTFS", "NTFS");

    const struct {
        uint8_t answer;
        uint32_t serial;
        const char* used;
    } cases[] = {
        {ConfirmAnswer::Yes, primarySerial, " Primary Boot Sector information is used."},
        {ConfirmAnswer::No, kChangedSerial, " Information from the Copy of Boot Sector is used."},
        {0, kChangedSerial, " Information from the Copy of Boot Sector is used."},
    };
    for (const auto& c : cases) {
        RecordingFactory factory;
        RecordingFactory::Made().clear();
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        events.QueueConfirm(c.answer);
        CKPartition part(&device, 0, 0, 2048, 16384, FsCode::Ntfs, 0x07, nullptr);
        EXPECT_EQ(events.Lines("Confirm"),
                  (std::vector<std::string>{"Confirm(1, \"" + text +
                                            " Do you want to use the information from Boot Sector? (if you get "
                                            "unsatisfactory results, please use another choice)\", 5)"}));
        EXPECT_EQ(events.Lines("Message"), (std::vector<std::string>{"Message(7, \"" + text + c.used + "\")"}));
        ASSERT_EQ(RecordingFactory::Made().size(), 1u);
        const RecordingDrive* drive = RecordingFactory::Made()[0];
        EXPECT_EQ(part.GetVolume(), drive);
        EXPECT_EQ(drive->source.fileSystem, FsCode::Ntfs);
        EXPECT_EQ(drive->values.serial, c.serial) << int(c.answer);
        EXPECT_EQ(drive->GetFileSystem(), FsCode::Ntfs);
    }
}

TEST_F(Partition, NtfsCopyIsTheVolumesLastSectorNotThePartitions)
{
    // The same volume in a partition 4096 sectors larger, its backup intact:
    // the copy lies at the sector count of the boot sector, so the two agree
    // and nobody is asked.
    Load("disk 0 ntfs-wide.img\n");
    CKDevice device(Record(kDisk0));
    RecordingFactory factory;
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    CKPartition part(&device, 0, 0, 2048, 20480, FsCode::Ntfs, 0x07, nullptr);
    EXPECT_EQ(events.Count("Confirm"), 0u);
    EXPECT_EQ(events.Count("Message"), 0u);
    ASSERT_NE(part.GetVolume(), nullptr);

    // mkntfs counts 16383 sectors and writes the backup into sector 16383.
    const std::string boot = Dd(Fixture("ntfs-wide.img"), 2048, 1);
    EXPECT_EQ(Le32(boot, 0x28), 16383u);
    EXPECT_EQ(Dd(Fixture("ntfs-wide.img"), 2048 + 16383, 1), boot);
    const sBootSectorInfo& values = part.GetVolume()->GetBootSectorInfo();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(boot.data());
    EXPECT_EQ(part.GetBootCopyOffset(FsCode::Ntfs, bytes, values), 16383 * 512);
    EXPECT_EQ(part.GetVolume()->GetBootCopySector(), 16383) << "the volume and its partition agree";
    sBootSectorInfo none;
    ParseBootSector(nullptr, 0, none);
    EXPECT_EQ(part.GetBootCopyOffset(FsCode::Ntfs, nullptr, none), 20479 * 512)
        << "without a primary: the partition's end";
}

TEST_F(Partition, Fat32WithItsBootSectorZeroedMountsFromTheCopy)
{
    Load("disk 0 fat32.img\n");
    CKDevice device(Record(kDisk0));
    RecordingFactory factory;
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    CKPartition part(&device, 0, 0, 2048, 96256, FsCode::Fat32, 0x0C, nullptr);
    EXPECT_EQ(events.Count("Confirm"), 0u) << "one copy is invalid: nothing to ask";
    EXPECT_EQ(events.Lines("Message"),
              (std::vector<std::string>{"Message(7, \"" +
                                        Differ(device, 96256ull * 512, 2048, "FAT32", "Unknown", "FAT32") + "\")"}));
    ASSERT_EQ(RecordingFactory::Made().size(), 1u);
    const RecordingDrive* drive = RecordingFactory::Made()[0];
    EXPECT_EQ(drive->source.fileSystem, FsCode::Fat32);
    EXPECT_EQ(drive->values.serial, 0x0A0B0C0Du);
    EXPECT_EQ(Narrow(drive->GetLabel()), "FAT32VOL");
    EXPECT_EQ(part.GetFileSystem(), FsCode::Fat32);
    EXPECT_EQ(Narrow(part.GetDisplayName()), "Primary FAT32");
}

TEST_F(Partition, Fat32DriverMountsFromTheCopyAndReadsTheFiles)
{
    Load("disk 0 fat32.img\n");
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    CKDevice device(Record(kDisk0)); // the kernel's own FAT driver
    ASSERT_EQ(device.GetDriveCount(), 1u);
    CKDrive* drive = device.GetDrive(0);
    EXPECT_EQ(drive->GetFileSystem(), FsCode::Fat32);
    EXPECT_EQ(drive->GetBootSectorInfo().serial, 0x0A0B0C0Du);
    EXPECT_EQ(events.Count("Message"), 1u);
    CKEntry* hello = FindEntryOnDrive(drive, CKString(u"HELLO.TXT"), false);
    ASSERT_NE(hello, nullptr);
    std::unique_ptr<CKHandle> handle(hello->OpenHandle(0));
    ASSERT_NE(handle, nullptr);
    std::string data(static_cast<size_t>(handle->GetLength()), '\0');
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(handle->Read(0, static_cast<uint32_t>(data.size()), &data[0]), 0);
    EXPECT_EQ(data, "mounted from the copy\n");
}

TEST_F(Partition, BootSectorsWinOverTheTableCode)
{
    // An NTFS volume in an entry whose type says FAT16, and in one of a
    // type the kernel does not know.
    Load("disk 0 ntfs-wide.img\n");
    CKDevice device(Record(kDisk0));
    const struct {
        uint8_t code;
        uint8_t type;
        const char* name;
    } cases[] = {{FsCode::Fat16, 0x06, "FAT16"}, {FsCode::Unknown, 0x83, "Unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFactory factory;
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        CKPartition part(&device, 0, 0, 2048, 20480, c.code, c.type, nullptr);
        EXPECT_EQ(events.Lines("Message"),
                  (std::vector<std::string>{"Message(7, \"File system in Boot Sectors (NTFS) differs from defined in "
                                            "the Partition Table (" +
                                            std::string(c.name) + ") for device " + Narrow(device.GetSystemName()) +
                                            ", partition " + Narrow(GetSizeText(20480ull * 512)) +
                                            " starting from sector 2048.\")"}));
        EXPECT_EQ(events.Count("Confirm"), 0u);
        EXPECT_EQ(part.GetFileSystem(), FsCode::Ntfs);
        ASSERT_NE(part.GetVolume(), nullptr);
        EXPECT_EQ(part.GetVolume()->GetFileSystem(), FsCode::Ntfs);
    }
}

// A backup device (a whole-disk image of kind 9) and an array that detects
// no file systems mount nothing, whatever their sectors hold.
TEST(PartitionMemory, NoDetectionOnBackupsAndPlainArrays)
{
    struct Device : MemoryDevice {
        Device(uint8_t kind, uint8_t arrayMode) : MemoryDevice(200)
        {
            m_kind = kind;
            m_arrayMode = arrayMode;
        }
    };
    const std::string boot = Dd(Fixture("fat32.img"), 2048 + 6, 1);
    RecordingFactory factory;
    RecordingFactory::Made().clear();
    const struct {
        uint8_t kind;
        uint8_t arrayMode;
        bool mounted;
    } cases[] = {{kKindBackup, 0, false}, {kKindVirtual, 2, false}, {kKindVirtual, 1, true}, {kKindFixedDisk, 0, true}};
    for (const auto& c : cases) {
        Device device(c.kind, c.arrayMode);
        device.Put(10, 0, boot);
        CKPartition part(&device, 0, 0, 10, 100, FsCode::Fat32, 0x0C, nullptr);
        EXPECT_EQ(part.GetVolume() != nullptr, c.mounted) << int(c.kind) << "/" << int(c.arrayMode);
        EXPECT_EQ(part.GetFileSystem(), FsCode::Fat32);
    }
}

// The Joliet descriptor (block 17) is the primary record and names the
// volume; the primary descriptor (block 16) is the copy; the volume gets the
// root blocks of both, and the two are no reason to ask. (A device of
// 2048-byte sectors in memory: the raw transfer moves 512-byte sectors only.)
TEST(PartitionMemory, JolietCdUsesTheJolietDescriptorWithBothRoots)
{
    const std::string iso = kvtest::ReadFileBytes(Fixture("joliet.iso"));
    ASSERT_EQ(iso.size() % 2048, 0u);
    const int64_t blocks = static_cast<int64_t>(iso.size() / 2048);
    MemoryDevice device(blocks, 2048);
    device.Put(0, 0, iso);
    RecordingFactory factory;
    RecordingFactory::Made().clear();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    CKPartition part(&device, 1, 0, 0, blocks, FsCode::Cdfs, 0, nullptr);
    EXPECT_EQ(part.GetFileSystem(), FsCode::Cdfs);
    ASSERT_EQ(RecordingFactory::Made().size(), 1u);
    const RecordingDrive* drive = RecordingFactory::Made()[0];
    EXPECT_EQ(part.GetVolume(), drive);
    EXPECT_EQ(drive->source.fileSystem, FsCode::Cdfs);
    EXPECT_EQ(drive->values.fatCount, 2) << "the supplementary descriptor";
    EXPECT_EQ(Narrow(drive->GetLabel()), "A_LONG_VOLUME_LA") << "Joliet names hold 16 characters";
    const std::string primary = iso.substr(16 * 2048, 2048);
    const std::string joliet = iso.substr(17 * 2048, 2048);
    ASSERT_EQ(joliet.substr(0, 6), std::string("\x02" "CD001"));
    EXPECT_EQ(drive->source.primaryRoot, Le32(joliet, 158));
    EXPECT_EQ(drive->source.copyRoot, Le32(primary, 158));
    EXPECT_NE(drive->source.primaryRoot, drive->source.copyRoot);
    EXPECT_EQ(events.Count("Confirm"), 0u);
    EXPECT_EQ(events.Count("Message"), 0u);
}

TEST_F(Partition, VolumeWhoseMountFailsIsNotKept)
{
    Load("disk 0 ntfs-wide.img\n");
    CKDevice device(Record(kDisk0));
    RecordingFactory factory;
    RecordingFactory::ForcedCode() = FsCode::Unknown;
    CKPartition part(&device, 0, 0, 2048, 20480, FsCode::Ntfs, 0x07, nullptr);
    EXPECT_EQ(part.GetVolume(), nullptr);
    EXPECT_EQ(part.GetDriveCount(), 0u);
    RecordingFactory::ForcedCode() = 0;
}

TEST(PartitionMemory, FailedBootSectorReadIsNoBootSector)
{
    // The primary's read fails after leaving a valid FAT32 boot sector in
    // the buffer; the copy (sector 6) is blank. Nothing is mounted and the
    // partition keeps its table code.
    MemoryDevice device(200);
    const std::string boot = Dd(Fixture("fat32.img"), 2048 + 6, 1);
    ASSERT_EQ(boot.size(), 512u);
    device.failing = {10};
    device.leftover = boot;
    RecordingFactory factory;
    RecordingFactory::Made().clear();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    CKPartition part(&device, 0, 0, 10, 100, FsCode::Fat32, 0x0C, nullptr);
    EXPECT_TRUE(RecordingFactory::Made().empty());
    EXPECT_EQ(part.GetVolume(), nullptr);
    EXPECT_EQ(part.GetFileSystem(), FsCode::Fat32);
    EXPECT_EQ(events.Count("Confirm"), 0u);

    // The same sector read without error is mounted.
    device.failing.clear();
    device.Put(10, 0, boot);
    CKPartition readable(&device, 0, 0, 10, 100, FsCode::Fat32, 0x0C, nullptr);
    EXPECT_NE(readable.GetVolume(), nullptr);
}

// A sector with the 0xAA55 mark and a partition table instead of a
// parameter block (a boot loader's with a blank table, or a nested table) is
// no volume: the partition keeps its table code, and a FAT32 copy is taken
// over it without a question.
TEST(PartitionMemory, TableLikeBootSectorIsNoVolume)
{
    std::string blank(512, '\0');
    blank[510] = 0x55;
    blank[511] = static_cast<char>(0xAA);
    std::string nested = blank;
    nested[446 + 4] = 0x83;
    nested[446 + 8] = 63;
    nested[446 + 12] = 16;
    const std::string fat32 = Dd(Fixture("fat32.img"), 2048 + 6, 1);
    const struct {
        const char* what;
        uint8_t code;
        uint8_t type;
        std::string primary;
        uint8_t result;
        bool mounted;
        size_t messages;
    } cases[] = {
        {"blank table, unknown type", FsCode::Unknown, 0x83, blank, FsCode::Unknown, false, 0},
        {"nested table, FAT16 type", FsCode::Fat16, 0x06, nested, FsCode::Fat16, false, 0},
        {"blank table, FAT32 copy", FsCode::Fat32, 0x0C, blank, FsCode::Fat32, true, 1},
    };
    RecordingFactory factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device(200);
        device.Put(10, 0, c.primary);
        device.Put(16, 0, fat32);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scope(&events);
        CKPartition part(&device, 0, 0, 10, 100, c.code, c.type, nullptr);
        EXPECT_EQ(part.GetFileSystem(), c.result);
        EXPECT_EQ(part.GetVolume() != nullptr, c.mounted);
        EXPECT_EQ(part.GetLogicalCount(), 0u);
        EXPECT_EQ(events.Count("Confirm"), 0u);
        EXPECT_EQ(events.Count("Message"), c.messages);
    }
}

TEST_F(Partition, TransfersStayInsideThePartition)
{
    const std::string image = ScratchCopy("bounds.img");
    Load("disk 0 " + kvtest::NativePath(image) + "\n");
    CKDevice device(Record(kDisk0));
    CKPartition first(&device, 0, 0, 2048, 2048, FsCode::Unknown, 0x83, nullptr);
    EXPECT_EQ(first.GetVolume(), nullptr) << "random bytes hold no file system";

    std::vector<uint8_t> ones(8 * 512, 0xA5);
    DeviceMap::ClearCalls();
    const struct {
        int64_t lba;
        uint8_t count;
    } outside[] = {{2047, 2}, {2048, 1}, {4000, 1}, {-1, 1}, {-2048, 4}, {2041, 8}, {INT64_MAX, 1}};
    for (const auto& o : outside) {
        EXPECT_EQ(first.WriteSectors(o.lba, o.count, ones.data()), 27) << o.lba << "+" << int(o.count);
        EXPECT_EQ(first.ReadSectors(o.lba, o.count, ones.data()), 27) << o.lba << "+" << int(o.count);
    }
    size_t transfers = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        transfers += c.function == "ReadFile" || c.function == "WriteFile";
    EXPECT_EQ(transfers, 0u) << "a refused transfer never reaches the device";

    // The partition's own last sectors are fine.
    std::fill(ones.begin(), ones.end(), 0xA5);
    EXPECT_EQ(first.WriteSectors(2040, 8, ones.data()), 0);
    EXPECT_EQ(Dd(image, 2048 + 2040, 8), std::string(ones.begin(), ones.end()));

    // The next partition's bytes are what the fixture made.
    const std::string command = "cmp -i " + std::to_string(4096 * 512) + " -n " + std::to_string(2048 * 512) + " " +
                                Quote(image) + " " + Quote(Fixture("bounds.img"));
    EXPECT_EQ(kvtest::RunTool(command), 0) << command;
}

TEST_F(Partition, UdfVolumeInAnNtfsTypedPartition)
{
    // No boot sector at all, but the UDF recognition sequence: the
    // partition mounts UDF whatever its type byte says.
    Load("disk 0 udf.img\n");
    CKDevice device(Record(kDisk0));
    RecordingFactory factory;
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scope(&events);
    CKPartition part(&device, 0, 0, 2048, 8192, FsCode::Ntfs, 0x07, nullptr);
    ASSERT_EQ(RecordingFactory::Made().size(), 1u);
    EXPECT_EQ(RecordingFactory::Made()[0]->source.fileSystem, FsCode::Udf);
    EXPECT_EQ(RecordingFactory::Made()[0]->source.values, nullptr);
    EXPECT_EQ(part.GetFileSystem(), FsCode::Udf);
    EXPECT_EQ(events.Count("Confirm"), 0u);

    // The sequence is looked for from the volume's first sector on.
    EXPECT_TRUE(IsUdfVolume(&device, 2048));
    EXPECT_FALSE(IsUdfVolume(&device, 0)) << "the disk itself starts with its MBR";
}

TEST(PartitionMemory, UdfSequenceMustBeComplete)
{
    MemoryDevice device(200);
    auto put = [&](int n, const char* id) {
        const std::string d = std::string(1, '\0') + id + std::string(1, '\x01');
        device.Put(64 + 4 * n, 0, d);
    };
    put(0, "BEA01");
    put(1, "NSR02");
    EXPECT_FALSE(IsUdfVolume(&device, 0)) << "no TEA01";
    put(2, "TEA01");
    EXPECT_TRUE(IsUdfVolume(&device, 0));
    device.failing = {64 + 12};
    EXPECT_FALSE(IsUdfVolume(&device, 0)) << "the ending blank sector cannot be read";
    device.failing.clear();
    put(1, "CD001");
    EXPECT_FALSE(IsUdfVolume(&device, 0)) << "TEA01 without NSR";
}
