// Dynamic disks built from the documented LDM layout (two MBR disks of type
// 0x42 and a GPT disk with sgdisk's LDM partitions): the kernel places each
// disk's dynamic partitions and builds one array per volume, which agree
// with what ldmtool shows of the same files and mount the FAT volumes laid
// into them. With a disk absent, RAID 5 comes up with a member missing and
// the volumes that need the disk are left out with message 32. An image of
// one of the disks shows that disk's dynamic partitions.
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/api/CIDrive.h"
#include "kernel/api/CIPartition.h"
#include "kernel/api/Image.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

using namespace arrtest;

namespace {

const char* const kDisks[] = {"ldm/disk1.img", "ldm/disk2.img", "ldm/disk3.img"};

struct sShownVolume {
    std::string type;
    int64_t size = 0;
    uint32_t chunk = 0;
    std::string parts;
};
struct sShownPartition {
    int64_t start = 0;
    int64_t size = 0;
    std::string disk;
};

struct sShown {
    std::map<std::string, sShownVolume> volumes;
    std::map<std::string, sShownPartition> partitions;
    std::map<std::string, int64_t> dataStarts;
};

// What ldmtool showed of the three disks (ldm/ldmtool.txt); false without it.
bool ReadShown(sShown& shown)
{
    const std::string text = kvtest::ReadFileBytes(Fixture("ldm/ldmtool.txt"));
    if (text.empty())
        return false;
    std::istringstream in(text);
    std::string what, name;
    while (in >> what >> name) {
        if (what == "volume") {
            sShownVolume& v = shown.volumes[name];
            in >> v.type >> v.size >> v.chunk >> v.parts;
        } else if (what == "partition") {
            sShownPartition& p = shown.partitions[name];
            in >> p.start >> p.size >> p.disk;
        } else {
            in >> shown.dataStarts[name];
        }
    }
    return true;
}

// Our arrays by their volume name.
std::map<std::string, Device*> ArraysByName(const std::vector<std::unique_ptr<Device>>& devices)
{
    std::map<std::string, Device*> out;
    for (const auto& d : devices)
        if (d->GetMediaType() == kKindDynamicDisk)
            out[kvtest::Utf8(d->GetBiosName())] = d.get();
    return out;
}

// "[Disk1-03]+[Disk2-02]" as "Disk1-03,Disk2-02".
std::string Members(const CKString& biosVersion)
{
    std::string s = kvtest::Utf8(biosVersion), out;
    for (char c : s) {
        if (c == '[')
            continue;
        out += c == ']' ? ' ' : c == '+' ? ',' : c;
    }
    std::string trimmed;
    for (char c : out)
        if (c != ' ')
            trimmed += c;
    return trimmed;
}

const char* VolumeImage(const std::string& name)
{
    static const std::map<std::string, const char*> images = {{"Volume1", "simple"}, {"Volume2", "span"},
                                                              {"Volume3", "stripe"}, {"Volume4", "mirror"},
                                                              {"Volume5", "raid5"}};
    return images.at(name);
}

class DynamicDiskTest : public KernelTest {
protected:
    std::vector<std::unique_ptr<Device>> AllDevices()
    {
        std::vector<std::unique_ptr<Device>> out;
        for (uint32_t i = 0; i < m_devices->GetCount(); ++i)
            out.push_back(DeviceAt(i));
        return out;
    }

    void ExpectVolumeData(Device* array, const std::string& name)
    {
        const std::string image = std::string("ldm/") + VolumeImage(name);
        const std::string original = kvtest::ReadFileBytes(Fixture(image + ".img"));
        CKDevice* k = Kernel(array);
        ASSERT_EQ(k->GetTotalSectors(), static_cast<int64_t>(original.size() / 512)) << name;
        EXPECT_TRUE(ReadDevice(k, k->GetTotalSectors()) == original) << name;
        CKPartition* volume = k->GetPartition(0, PartFilter::All);
        ASSERT_NE(volume, nullptr) << name;
        EXPECT_EQ(VolumeList(volume->GetVolume()), ListFile(Fixture(image + ".list"))) << name;
    }
};

} // namespace

TEST_F(DynamicDiskTest, VolumesAgreeWithLdmtoolAndMountTheirFatVolumes)
{
    sShown shown;
    if (!ReadShown(shown))
        GTEST_SKIP() << "ldmtool is not installed";
    std::map<std::string, sShownVolume>& volumes = shown.volumes;
    std::map<std::string, sShownPartition>& partitions = shown.partitions;
    std::map<std::string, int64_t>& dataStarts = shown.dataStarts;
    ASSERT_EQ(volumes.size(), 5u);

    ASSERT_TRUE(Open({kDisks[0], kDisks[1], kDisks[2]}));
    std::vector<std::unique_ptr<Device>> devices = AllDevices();
    ASSERT_EQ(devices.size(), 3u + volumes.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(devices[i]->HasLdm()) << i;
    std::map<std::string, Device*> arrays = ArraysByName(devices);
    const std::map<std::string, uint8_t> types = {
        {"simple", 1}, {"spanned", 2}, {"striped", 3}, {"mirrored", 4}, {"RAID5", 5}};
    const std::map<std::string, std::string> kindNames = {{"simple", "Simple"}, {"spanned", "Span"},
                                                          {"striped", "Stripe"}, {"mirrored", "Mirror"},
                                                          {"RAID5", "Raid5"}};
    for (const auto& [volumeName, v] : volumes) {
        SCOPED_TRACE(volumeName);
        ASSERT_EQ(arrays.count(volumeName), 1u);
        Device* array = arrays[volumeName];
        EXPECT_EQ(array->GetRaidType(), types.at(v.type));
        EXPECT_EQ(array->GetTotalSectors(), v.size);
        EXPECT_EQ(array->GetStripeSize(), v.chunk);
        EXPECT_EQ(Members(array->GetBiosVersion()), v.parts);
        EXPECT_EQ(kvtest::Utf8(array->GetDisplayName()),
                  "Dynamic " + kindNames.at(v.type) + " #" + kvtest::Utf8(array->GetBiosSerial()));
        ExpectVolumeData(array, volumeName);
    }

    // Each disk's dynamic partitions where ldmtool puts them, each leading
    // to its volume's drive.
    uint32_t placed = 0;
    for (int disk = 0; disk < 3; ++disk) {
        const std::string diskName = "Disk" + std::to_string(disk + 1);
        for (uint32_t i = 0;; ++i) {
            std::unique_ptr<Part> part(devices[disk]->GetPartition(i, PartFilter::Dynamic));
            if (!part)
                break;
            CKPartition* k = CIPartition::KernelObjectOf(part.get());
            const std::string partName = kvtest::Utf8(k->GetName());
            SCOPED_TRACE(partName);
            ASSERT_EQ(partitions.count(partName), 1u);
            const sShownPartition& p = partitions[partName];
            EXPECT_EQ(p.disk, diskName);
            EXPECT_EQ(part->GetFirstSector(), dataStarts[diskName] + p.start);
            EXPECT_EQ(part->GetTotalSectors(), p.size);
            EXPECT_EQ(kvtest::Utf8(part->GetDisplayName()), "Dynamic " + partName);
            std::unique_ptr<Drive> drive(part->GetDynamicDrive());
            ASSERT_NE(drive, nullptr);
            bool found = false;
            for (const auto& [volumeName, v] : volumes)
                if (v.parts.find(partName) != std::string::npos)
                    found = CIDrive::KernelObjectOf(drive.get()) ==
                            Kernel(arrays[volumeName])->GetPartition(0, PartFilter::All)->GetVolume();
            EXPECT_TRUE(found);
            ++placed;
        }
    }
    EXPECT_EQ(placed, partitions.size());

    // A refresh builds them again, with fresh ids.
    devices.clear();
    arrays.clear();
    EXPECT_EQ(m_devices->Refresh(), 1u);
    EXPECT_EQ(m_devices->GetCount(), 3u + volumes.size());
}

TEST_F(DynamicDiskTest, AnAbsentDiskLeavesRaid5DegradedAndSpanAndStripeOut)
{
    ASSERT_TRUE(Open({kDisks[0], kDisks[2]}));
    std::vector<std::unique_ptr<Device>> devices = AllDevices();
    std::map<std::string, Device*> arrays = ArraysByName(devices);
    // Disk 2 held half the span, a stripe column, a mirror copy and a RAID 5
    // column.
    ASSERT_EQ(arrays.size(), 3u);
    ASSERT_EQ(arrays.count("Volume1"), 1u);
    ASSERT_EQ(arrays.count("Volume4"), 1u);
    ASSERT_EQ(arrays.count("Volume5"), 1u);
    EXPECT_EQ(kvtest::Utf8(arrays["Volume5"]->GetBiosVersion()), "[Disk1-05]+[BAD]+[Disk3-02]");
    ExpectVolumeData(arrays["Volume5"], "Volume5");
    ExpectVolumeData(arrays["Volume4"], "Volume4");
    ExpectVolumeData(arrays["Volume1"], "Volume1");
    // A re-read of a member disk's table keeps the partitions the volumes
    // read through.
    devices[0]->RefreshPartitionTable();
    EXPECT_EQ(devices[0]->GetPartitionCount(PartFilter::Dynamic), 5u);
    ExpectVolumeData(arrays["Volume5"], "Volume5");
    bool told = false;
    for (const kvtest::FakeEvents::Call& c : events.Calls())
        if (c.name == "Message" && c.args.size() >= 2 && c.args[1] == "Not all dynamic devices present on computer.")
            told = c.args[0] == "2";
    EXPECT_TRUE(told);
}

TEST_F(DynamicDiskTest, ADamagedHeaderOnTheSecondDiskKeepsTheFirstDisksVolumes)
{
    // Disk 2's private header is zeroed: without its mark it is no dynamic
    // disk of the group any more, and its empty group text must not drop
    // the group disk 1 loaded.
    const std::string copy = kvtest::ScratchDir("arrays-ldm") + "/disk2.img";
    ASSERT_EQ(kvtest::RunTool("cp " + kvtest::ShellQuote(Fixture(kDisks[1])) + " " + kvtest::ShellQuote(copy) +
                              " && dd if=/dev/zero of=" + kvtest::ShellQuote(copy) +
                              " bs=512 seek=6 count=1 conv=notrunc status=none"),
              0);
    ASSERT_TRUE(Open({kDisks[0], copy, kDisks[2]}));
    std::vector<std::unique_ptr<Device>> devices = AllDevices();
    std::map<std::string, Device*> arrays = ArraysByName(devices);
    EXPECT_EQ(arrays.size(), 3u);
    ASSERT_EQ(arrays.count("Volume5"), 1u);
    ExpectVolumeData(arrays["Volume5"], "Volume5");
}

TEST_F(DynamicDiskTest, Raid5WithTwoDisksAbsentIsNotBuilt)
{
    ASSERT_TRUE(Open({kDisks[0]}));
    std::vector<std::unique_ptr<Device>> devices = AllDevices();
    std::map<std::string, Device*> arrays = ArraysByName(devices);
    EXPECT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays.count("Volume1"), 1u);
    EXPECT_EQ(arrays.count("Volume4"), 1u);
    EXPECT_EQ(arrays.count("Volume5"), 0u);
}

// A raw image of a dynamic disk (the disk file itself, its descriptor given
// as text) shows the disk's dynamic partitions where ldmtool puts them, for
// the MBR and the GPT disk alike, each reading the disk's sectors there; an
// image builds no arrays.
TEST_F(DynamicDiskTest, AnImageOfADynamicDiskShowsItsPartitions)
{
    sShown shown;
    if (!ReadShown(shown))
        GTEST_SKIP() << "ldmtool is not installed";
    ASSERT_TRUE(Open({"vol.img"}));
    const uint32_t count = m_devices->GetCount();
    for (int disk : {0, 2}) {
        const std::string diskName = "Disk" + std::to_string(disk + 1);
        SCOPED_TRACE(diskName);
        const std::string path = Fixture(kDisks[disk]);
        const std::string bytes = kvtest::ReadFileBytes(path);
        const std::string text = ".[PARAMS]\r\nNAME=" + diskName +
                                 "\r\nIMAGE_TYPE=DEVICE\r\nFILE_SYSTEM=0\r\nBYTES_PER_SECTOR=512\r\nNUMBER_OF_SECTORS=" +
                                 std::to_string(bytes.size() / 512) + "\r\n[FILES]\r\nFILE1=" +
                                 kvtest::Utf8(kvtest::ProgramPath(path)) + "\r\n";
        std::unique_ptr<Image> image(m_root->GetImage());
        ASSERT_EQ(image->Open(CKString(text.c_str())), 0) << kvtest::Utf8(image->GetOpenError());
        std::unique_ptr<Device> device(image->GetDevice(0));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetMediaType(), kKindImage);

        std::set<std::string> expected;
        for (const auto& [name, p] : shown.partitions)
            if (p.disk == diskName)
                expected.insert(name + " " + std::to_string(shown.dataStarts[diskName] + p.start) + " " +
                                std::to_string(p.size));
        ASSERT_FALSE(expected.empty());
        std::set<std::string> placed;
        for (uint32_t i = 0;; ++i) {
            std::unique_ptr<Part> part(device->GetPartition(i, PartFilter::Dynamic));
            if (!part)
                break;
            CKPartition* k = CIPartition::KernelObjectOf(part.get());
            const std::string name = kvtest::Utf8(k->GetName());
            placed.insert(name + " " + std::to_string(part->GetFirstSector()) + " " +
                          std::to_string(part->GetTotalSectors()));
            EXPECT_EQ(kvtest::Utf8(part->GetDisplayName()), "Dynamic " + name);
            // The partition reads the image's sectors at its place.
            std::vector<uint8_t> sector(512);
            ASSERT_EQ(k->ReadSectors(1, 1, sector.data()), 0);
            EXPECT_TRUE(std::memcmp(sector.data(), bytes.data() + (part->GetFirstSector() + 1) * 512, 512) == 0);
        }
        EXPECT_EQ(placed, expected);
        EXPECT_EQ(m_devices->GetCount(), count) << "an image builds no arrays";
        device.reset();
        EXPECT_EQ(image->Close(false), 1u);
    }
}
