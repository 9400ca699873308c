// The image set and its device: descriptors given as text, chunk lists,
// writes to raw and compressed images, and the Image facade's hand-over of
// the device to the device list (ids, Refresh, CloseImage), and the record
// of a range without a table.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/VirtualDeviceIds.h"

using namespace imgtest;

namespace {

class ImageDevice : public ImageTest {
protected:
    // A raw image of sectors [first, first + count) in chunks of chunkSize.
    std::string MakeImage(const std::string& name, int64_t first, int64_t count, int64_t chunkSize, uint8_t level)
    {
        std::unique_ptr<Device> disk = DeviceAt(0);
        const std::string base = PathIn(name);
        EXPECT_EQ(disk->CreateImage(ProgramPath(base), chunkSize, level, first, count, u"", 0, 0, 1, false), 0);
        return base;
    }
};

std::string Sector(Device& device, int64_t sector)
{
    tVECTOR<uint8_t> buffer;
    if (device.ReadSector(sector, buffer) != 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer.GetAt(0)), buffer.GetCount());
}

} // namespace

// A descriptor given as text opens without a file; without NUMBER_OF_FILES
// the chunks are FILE1, FILE2 up to the first missing name.
TEST_F(ImageDevice, DescriptorAsTextAndUncountedChunks)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    const std::string base = MakeImage("text", 0, 1000, 102400, 0);
    const std::string text = ".[PARAMS]\r\nNAME=x\r\nBYTES_PER_SECTOR=512\r\nSECTORS_PER_TRACK=63\r\n"
                             "NUMBER_OF_SECTORS=1000\r\n[CHECK]\r\n0000-0000\r\n[FILES]\r\nFILE1=" +
                             Text(ProgramPath(base + ".001")) + "\r\nFILE2=" + Text(ProgramPath(base + ".002")) +
                             "\r\nFILE4=" + Text(ProgramPath(base + ".004")) + "\r\n";
    uint8_t opened = 0xFF;
    std::unique_ptr<Image> image = OpenImage(CKString(text.c_str()), &opened);
    ASSERT_EQ(opened, 0) << Text(image->GetOpenError());
    CKDateTime created;
    int64_t first = -1, size = -1;
    uint32_t bps = 0, spt = 0;
    CKString description(u"x");
    EXPECT_EQ(image->GetInfo(created, first, size, bps, description, spt), 0u) << "no descriptor file";
    EXPECT_EQ(size, 0);
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(spt, 1u);
    EXPECT_TRUE(description.IsEmpty());
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    // Two chunks of 189 sectors: sector 300 is there, sector 400 is not.
    EXPECT_TRUE(Sector(*device, 300) == Dd(Fixture("disk.img"), 300, 1));
    uint16_t error = 0;
    const std::string rest = ReadAll(Kernel(device.get()), 378, 100, &error);
    EXPECT_EQ(error, 38);
    EXPECT_TRUE(rest == std::string(100 * 512, '\0')) << "sectors no chunk holds read as zeros";
    EXPECT_EQ(events.Count("AskFileName"), 0u) << "no chunk past the listed ones is asked for";
    // Verify meets the missing blocks: it stops there.
    EXPECT_EQ(image->Verify() & 1, 1);
}

// Writing sector 10 of a raw image changes those 512 bytes of the chunk;
// a compressed image refuses writes with 5.
TEST_F(ImageDevice, WritesLandInRawImagesOnly)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    const std::string raw = MakeImage("raw", 0, 400, 0, 0);
    const std::string packed = MakeImage("packed", 0, 400, 0, 1);
    const std::string before = kvtest::ReadFileBytes(raw + ".001");
    tVECTOR<uint8_t> data;
    data.SetSize(512);
    for (uint32_t i = 0; i < 512; ++i)
        data.SetAt(i, static_cast<uint8_t>(i * 7));
    {
        std::unique_ptr<Image> image = OpenImage(ProgramPath(raw));
        std::unique_ptr<Device> device(image->GetDevice(0));
        EXPECT_EQ(device->WriteSector(10, data), 0);
        EXPECT_TRUE(Sector(*device, 10) == std::string(reinterpret_cast<const char*>(data.GetAt(0)), 512));
    }
    const std::string after = kvtest::ReadFileBytes(raw + ".001");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.substr(0, 5120) == before.substr(0, 5120));
    EXPECT_TRUE(after.substr(5120, 512) == std::string(reinterpret_cast<const char*>(data.GetAt(0)), 512));
    EXPECT_TRUE(after.substr(5632) == before.substr(5632));

    const std::string packedBefore = kvtest::ReadFileBytes(packed + ".001");
    std::unique_ptr<Image> image = OpenImage(ProgramPath(packed));
    std::unique_ptr<Device> device(image->GetDevice(0));
    EXPECT_EQ(device->WriteSector(10, data), 5);
    EXPECT_TRUE(kvtest::ReadFileBytes(packed + ".001") == packedBefore);
}

// Close(keep) lists the image device after the disks with a virtual-device
// id; it survives Refresh with its volumes; CloseImage removes it.
TEST_F(ImageDevice, KeptImageJoinsTheDeviceList)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    const std::string base = MakeImage("kept", 0, 0, 0, 1);
    const uint32_t count = devices->GetCount();
    const uint32_t heldIds = GetHeldVirtualDeviceIdCount();
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    EXPECT_EQ(image->GetDeviceCount(), 1u);
    EXPECT_TRUE(image->HasMbr(0));
    EXPECT_EQ(image->Close(true), 1u);
    EXPECT_EQ(image->GetDeviceCount(), 0u);
    EXPECT_EQ(image->Close(true), 0u);
    ASSERT_EQ(devices->GetCount(), count + 1);
    std::unique_ptr<Device> kept = DeviceAt(count);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetMediaType(), 8);
    EXPECT_EQ(Text(kept->GetDisplayName()), "Image Hard Disk 0");
    EXPECT_TRUE(IsVirtualDeviceId(Kernel(kept.get()).GetId())) << int(Kernel(kept.get()).GetId());
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), heldIds + 1);
    const int64_t id = kept->GetId();
    kept.reset();

    std::unique_ptr<Drives> drives(m_root->GetDrives());
    const uint32_t volumes = drives->GetCount();
    EXPECT_EQ(devices->Refresh(), 1u);
    ASSERT_EQ(devices->GetCount(), count + 1);
    kept = DeviceAt(count);
    EXPECT_EQ(kept->GetId(), id);
    EXPECT_EQ(kept->GetDriveCount(), 2u);
    EXPECT_EQ(drives->GetCount(), volumes) << "the image's volumes stay listed";
    std::unique_ptr<Drive> drive(kept->GetDrive(0));
    std::unique_ptr<Folder> root(drive->GetRootFolder());
    ASSERT_NE(root, nullptr);
    EXPECT_GE(root->FindFile(u"random1.bin"), 0);
    root.reset();
    drive.reset();
    kept.reset();

    EXPECT_EQ(devices->CloseImage(id + 1), 0u);
    EXPECT_EQ(devices->CloseImage(id), 1u);
    EXPECT_EQ(devices->GetCount(), count);
    EXPECT_EQ(drives->GetCount(), volumes - 2);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), heldIds);
}

// With every virtual-device id in use the device cannot be built: Close
// answers 0 and the set stays with the facade.
TEST_F(ImageDevice, NoFreeIdKeepsTheSet)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    const std::string base = MakeImage("noid", 0, 200, 0, 0);
    std::unique_ptr<Image> image = OpenImage(ProgramPath(base));
    std::vector<uint8_t> taken;
    for (uint8_t id = AcquireVirtualDeviceId(); id != kNoDevice; id = AcquireVirtualDeviceId())
        taken.push_back(id);
    const uint32_t count = devices->GetCount();
    EXPECT_EQ(image->Close(true), 0u);
    EXPECT_EQ(image->GetDeviceCount(), 1u);
    EXPECT_EQ(devices->GetCount(), count);
    for (uint8_t id : taken)
        ReleaseVirtualDeviceId(id);
    EXPECT_EQ(image->Close(true), 1u);
    EXPECT_EQ(devices->GetCount(), count + 1);
}

// Facades without an image set.
TEST_F(ImageDevice, EmptyFacade)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Image> image(m_root->GetImage());
    EXPECT_EQ(image->Verify(), -1);
    EXPECT_EQ(image->Close(false), 0u);
    EXPECT_EQ(image->GetDevice(0), nullptr);
    uint8_t fs = 9;
    EXPECT_TRUE(image->GetImageType(fs).IsEmpty());
    EXPECT_EQ(fs, 0);
    EXPECT_EQ(image->Open(u""), 2);
    EXPECT_EQ(image->Open(ProgramIn("missing")), 2);
}

// A sector range without a table (here sectors out of the FAT16 volume's
// FAT, cut by dd) reads as one free record; the partition type byte its
// descriptor gives turns that record into a partition of that type, whose
// code the boot sector would settle (unknown here). Without a type byte,
// or with a table, the records stay as read.
TEST_F(ImageDevice, ARangeWithoutTableTakesTheDescriptorsType)
{
    Load();
    ASSERT_NE(Open(), nullptr);
    const std::string chunk = PathIn("range.bin");
    Shell("dd if=" + Quote(Fixture("disk.img")) + " of=" + Quote(chunk) + " bs=512 skip=" +
          std::to_string(kFatStart + 1) + " count=1000 status=none");
    struct sCase {
        const char* type;
        uint8_t fileSystem;
        uint8_t code;     // of the partition the device shows
        uint8_t typeByte; // its partition type byte
    } cases[] = {{"SECTORS", 6, FsCode::Unknown, 6}, {"SECTORS", 0x83, FsCode::Unknown, 0x83},
                 {"SECTORS", 0, FsCode::Unallocated, 0}, {"DRIVE", 0, FsCode::Unallocated, 0}};
    for (const sCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.fileSystem));
        const std::string text = ".[PARAMS]\r\nNAME=range\r\nIMAGE_TYPE=" + std::string(c.type) +
                                 "\r\nFILE_SYSTEM=" + std::to_string(c.fileSystem) +
                                 "\r\nBYTES_PER_SECTOR=512\r\nNUMBER_OF_SECTORS=1000\r\n[FILES]\r\nFILE1=" +
                                 Text(ProgramPath(chunk)) + "\r\n";
        std::unique_ptr<Image> image = OpenImage(CKString(text.c_str()));
        std::unique_ptr<Device> device(image->GetDevice(0));
        ASSERT_NE(device, nullptr);
        CKDevice& k = Kernel(device.get());
        ASSERT_EQ(k.GetPartitionCount(PartFilter::All), 1u);
        const CKPartition* p = k.GetPartition(0, PartFilter::All);
        EXPECT_EQ(p->GetFileSystem(), c.code);
        EXPECT_EQ(p->GetPartitionType(), c.typeByte);
        EXPECT_EQ(p->GetVolume(), nullptr);
        device.reset();
        EXPECT_EQ(image->Close(false), 1u);
    }

    // A device image of the fixture disk keeps its table's two partitions.
    const std::string disk = ".[PARAMS]\r\nNAME=disk\r\nIMAGE_TYPE=DEVICE\r\nFILE_SYSTEM=6\r\nBYTES_PER_SECTOR=512"
                             "\r\nNUMBER_OF_SECTORS=" +
                             std::to_string(kDiskSectors) + "\r\n[FILES]\r\nFILE1=" +
                             Text(ProgramPath(Fixture("disk.img"))) + "\r\n";
    std::unique_ptr<Image> image = OpenImage(CKString(disk.c_str()));
    std::unique_ptr<Device> device(image->GetDevice(0));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Kernel(device.get()).GetPartitionCount(PartFilter::Used), 2u);
    EXPECT_EQ(Kernel(device.get()).GetPartition(0, PartFilter::Used)->GetFileSystem(), FsCode::Fat16);
}
