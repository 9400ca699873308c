// Arrays over member disks split by an independent script from a volume
// mkfs.fat (and mkntfs) made: what the array reads equals the volume, its
// FAT volume lists as mdir lists the original, a read past its end is an
// error, and a RAID 5 reads the same with any one member missing.
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/devices/CKPartition.h"
#include "kernel/os/VirtualDeviceIds.h"
#include "tests/support/ImageFiles.h"

#include <fstream>

using namespace arrtest;

namespace {

constexpr int64_t kVolumeSectors = 8192;

struct sArrayCase {
    const char* name;
    char kind;         // 'p' span, 's' stripe, 'm' mirror, '5' RAID 5
    uint32_t members;
    uint32_t unit;
    uint8_t layout;
    int64_t lead;      // sectors before the data on each member
};

const sArrayCase kCases[] = {
    {"span", 'p', 3, 0, 0, 0},          {"stripe1", 's', 2, 1, 0, 16},   {"stripe16", 's', 3, 16, 0, 16},
    {"stripe128", 's', 4, 128, 0, 16},  {"mirror", 'm', 2, 0, 0, 0},     {"raid5-ls", '5', 3, 16, 5, 0},
    {"raid5-la", '5', 3, 16, 6, 0},     {"raid5-rs", '5', 3, 16, 7, 0},  {"raid5-ra", '5', 3, 16, 8, 0},
    {"raid5-ls4", '5', 4, 64, 5, 0},
};

int64_t FileSectors(const std::string& path)
{
    std::ifstream f(kvtest::NativePath(path), std::ios::binary | std::ios::ate);
    return f.good() ? static_cast<int64_t>(f.tellg()) / 512 : 0;
}

class ArrayReadTest : public KernelTest, public ::testing::WithParamInterface<sArrayCase> {
protected:
    std::vector<std::string> MemberFiles(const sArrayCase& c)
    {
        std::vector<std::string> files;
        for (uint32_t i = 0; i < c.members; ++i)
            files.push_back(std::string(c.name) + "." + std::to_string(i));
        return files;
    }

    // The array over the listed disks; missing: the member left out.
    std::unique_ptr<Device> Build(const sArrayCase& c, int32_t missing)
    {
        tVECTOR<Device*> members;
        tVECTOR<int64_t> offsets, sizes;
        std::vector<std::unique_ptr<Device>> disks;
        for (uint32_t i = 0; i < c.members; ++i) {
            disks.push_back(DeviceAt(i));
            members.Add(static_cast<int32_t>(i) == missing ? nullptr : disks.back().get());
            offsets.Add(c.lead);
            sizes.Add(FileSectors(Fixture(MemberFiles(c)[i])) - c.lead);
        }
        switch (c.kind) {
        case 'p':
            return std::unique_ptr<Device>(m_devices->CreateSpan(members, offsets, sizes));
        case 's':
            return std::unique_ptr<Device>(m_devices->CreateStripe(c.unit, members, offsets, sizes));
        case 'm':
            return std::unique_ptr<Device>(m_devices->CreateMirror(members, offsets, sizes));
        default:
            return std::unique_ptr<Device>(m_devices->CreateRaid5(c.layout, c.unit, members, offsets, sizes));
        }
    }

    void ExpectVolume(Device* array, const std::string& what)
    {
        CKDevice* k = Kernel(array);
        ASSERT_GE(k->GetTotalSectors(), kVolumeSectors) << what;
        const std::string original = kvtest::ReadFileBytes(Fixture("vol.img"));
        EXPECT_TRUE(ReadDevice(k, kVolumeSectors) == original) << what;
        // Reads that cross units and members at odd places.
        std::string odd(37 * 512, '\0');
        for (int64_t at = 5; at + 37 <= kVolumeSectors; at += 301) {
            ASSERT_EQ(k->ReadSectors(at, 37, &odd[0]), 0) << what << " at " << at;
            EXPECT_TRUE(odd == original.substr(static_cast<size_t>(at) * 512, odd.size())) << what << " at " << at;
        }
        // Nothing past the end, not even member bytes that lie there.
        uint8_t two[1024];
        const int64_t total = k->GetTotalSectors();
        EXPECT_EQ(k->ReadSectors(total - 1, 2, two), 27) << what;
        EXPECT_EQ(k->ReadSectors(total, 1, two), 27) << what;
        EXPECT_EQ(k->ReadSectors(-1, 1, two), 27) << what;
        EXPECT_EQ(k->WriteSectors(0, 1, two), 0xFFFF) << what;
        // The array's FAT volume lists as mdir lists the original.
        CKPartition* first = k->GetPartition(0, PartFilter::All);
        ASSERT_NE(first, nullptr) << what;
        EXPECT_EQ(VolumeList(first->GetVolume()), ListFile(Fixture("vol.list"))) << what;
    }
};

} // namespace

TEST_P(ArrayReadTest, ReadsTheVolumeTheMembersWereSplitFrom)
{
    const sArrayCase& c = GetParam();
    ASSERT_TRUE(Open(MemberFiles(c)));
    std::unique_ptr<Device> array = Build(c, -1);
    ASSERT_NE(array, nullptr);
    const uint8_t type = c.kind == 'p' ? 2 : c.kind == 's' ? 3 : c.kind == 'm' ? 4 : c.layout;
    EXPECT_EQ(array->GetRaidType(), type);
    EXPECT_EQ(array->GetStripeSize(), c.kind == 's' || c.kind == '5' ? c.unit : 0u);
    ExpectVolume(array.get(), "whole");

    // RAID 5 rebuilds any one missing member; a mirror reads from the other.
    if (c.kind == '5' || c.kind == 'm') {
        for (uint32_t missing = 0; missing < c.members; ++missing) {
            std::unique_ptr<Device> degraded = Build(c, static_cast<int32_t>(missing));
            if (c.kind == 'm') {
                EXPECT_EQ(degraded, nullptr) << "the facade wants every mirror member";
                continue;
            }
            ASSERT_NE(degraded, nullptr) << missing;
            ExpectVolume(degraded.get(), "member " + std::to_string(missing) + " missing");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArrayReadTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<sArrayCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST_F(KernelTest, MirrorReadsAroundABadSectorAndReportsOneBadOnEveryMember)
{
    // Sector 100 cannot be read on the first member; 300 on neither.
    ASSERT_TRUE(Open({"mirror.0", "mirror.1"}, "bad disk0 100 23\nbad disk0 300 23\nbad disk1 300 31\n"));
    std::unique_ptr<Device> d0 = DeviceAt(0), d1 = DeviceAt(1);
    tVECTOR<Device*> members;
    tVECTOR<int64_t> none;
    Put<Device*>(members, {d0.get(), d1.get()});
    std::unique_ptr<Device> mirror(m_devices->CreateMirror(members, none, none));
    ASSERT_NE(mirror, nullptr);
    CKDevice* k = Kernel(mirror.get());
    const std::string original = kvtest::ReadFileBytes(Fixture("vol.img"));
    std::string sectors(20 * 512, '\0');
    ASSERT_EQ(k->ReadSectors(90, 20, &sectors[0]), 0);
    EXPECT_TRUE(sectors == original.substr(90 * 512, sectors.size()));
    // Every member fails: the last member's error; around it the others read.
    uint8_t one[512];
    EXPECT_EQ(k->ReadSectors(300, 1, one), 31);
    EXPECT_EQ(k->ReadSectors(295, 10, &sectors[0]), 31);
    EXPECT_TRUE(sectors.substr(0, 5 * 512) == original.substr(295 * 512, 5 * 512));
    EXPECT_TRUE(sectors.substr(6 * 512, 4 * 512) == original.substr(301 * 512, 4 * 512));
}

TEST_F(KernelTest, NtfsVolumeOverAStripeReadsAsMkntfsWroteIt)
{
    ASSERT_TRUE(Open({"ntfs-stripe.0", "ntfs-stripe.1"}));
    std::unique_ptr<Device> d0 = DeviceAt(0), d1 = DeviceAt(1);
    tVECTOR<Device*> members;
    tVECTOR<int64_t> none;
    Put<Device*>(members, {d0.get(), d1.get()});
    std::unique_ptr<Device> stripe(m_devices->CreateStripe(16, members, none, none));
    ASSERT_NE(stripe, nullptr);
    const std::string original = kvtest::ReadFileBytes(Fixture("ntfs.img"));
    const int64_t sectors = static_cast<int64_t>(original.size() / 512);
    ASSERT_EQ(stripe->GetTotalSectors(), sectors);
    const std::string bytes = ReadDevice(Kernel(stripe.get()), sectors);
    ASSERT_TRUE(bytes == original);
    // ntfsls reads our bytes as it read the original.
    const std::string copy = kvtest::ScratchDir("arrays-ntfs") + "/ntfs.img";
    std::ofstream(kvtest::NativePath(copy), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string listing;
    ASSERT_EQ(kvtest::RunTool("ntfsls -R " + kvtest::ShellQuote(copy) + " 2>/dev/null | sort", &listing), 0);
    EXPECT_EQ(listing, kvtest::ReadFileBytes(Fixture("ntfs.list")));
}

TEST_F(KernelTest, MembersWithOffsetsAndNoSizesEndWhereTheirDisksEnd)
{
    // Each member holds 16 sectors of 0xEE, then its share of the volume:
    // without sizes the array is as large as the members hold from there.
    ASSERT_TRUE(Open({"stripe16.0", "stripe16.1", "stripe16.2"}));
    std::unique_ptr<Device> d0 = DeviceAt(0), d1 = DeviceAt(1), d2 = DeviceAt(2);
    tVECTOR<Device*> members;
    tVECTOR<int64_t> offsets, none;
    Put<Device*>(members, {d0.get(), d1.get(), d2.get()});
    Put<int64_t>(offsets, {16, 16, 16});
    std::unique_ptr<Device> stripe(m_devices->CreateStripe(16, members, offsets, none));
    ASSERT_NE(stripe, nullptr);
    const int64_t share = d0->GetTotalSectors() - 16;
    EXPECT_EQ(stripe->GetTotalSectors(), share / 16 * 16 * 3);
    const std::string all = ReadDevice(Kernel(stripe.get()), stripe->GetTotalSectors());
    ASSERT_FALSE(all.empty()) << "a sector of the array could not be read";
    EXPECT_TRUE(all.substr(0, kVolumeSectors * 512) == kvtest::ReadFileBytes(Fixture("vol.img")));
}
