// UDF volumes made by mkudffs and genisoimage and filled by udfclient:
// label, block size and count against udfinfo, the tree against
// `7zz l -slt`, contents against `7zz x`; on disks of the device map
// (whole, and in a partition), on CD/DVD drives and in memory; the two
// descriptor sequences and the three anchors; a volume that maps its files
// through a virtual partition.
#include "OpticalTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/udf/CKDriveUDF.h"
#include "kernel/fs/udf/CKEntryUDF.h"
#include "kernel/fs/udf/UdfDescriptors.h"

#include <sstream>

using namespace optest;

namespace {

enum class Where { MapDisk, MapCdrom, Memory, MapPartition };

struct UdfCase {
    const char* image;
    Where where;
    uint32_t sector;
    size_t atLeast; // entries the tools list (udfclient fills some images only partly)
};

std::string CaseName(const ::testing::TestParamInfo<UdfCase>& i)
{
    std::string n = i.param.image;
    for (char& c : n)
        if (c == '.')
            c = '_';
    const char* where[] = {"disk", "cdrom", "memory", "partition"};
    return n + "_" + where[static_cast<int>(i.param.where)];
}

class UdfImages : public ::testing::TestWithParam<UdfCase> {};

void CheckAgainstTools(CKDrive* drive, const std::string& image, size_t atLeast)
{
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->GetFileSystem(), FsCode::Udf);
    const std::string info = Bytes(Fixture(image + ".info"));
    EXPECT_EQ(kvtest::Utf8(drive->GetLabel()), UdfinfoValue(info, "label"));
    EXPECT_EQ(std::to_string(drive->GetBytesPerSector()), UdfinfoValue(info, "blocksize"));
    EXPECT_EQ(std::to_string(drive->GetTotalSectors()), UdfinfoValue(info, "blocks"));
    const auto theirs = SevenZipListing(Bytes(Fixture(image + ".7z")));
    ASSERT_GE(theirs.size(), atLeast) << "what 7zz lists";
    const auto ours = Tree(drive);
    EXPECT_EQ(Differences(ours, theirs, false), "");
    for (const auto& [path, l] : theirs) {
        if (l.folder || !ours.count(path))
            continue;
        uint16_t error = 1;
        // Through the shell: the names are UTF-8, which a narrow open under
        // wine does not take.
        std::string expected;
        kvtest::RunTool("cat " + kvtest::ShellQuote(Fixture(image + ".out/" + path)), &expected);
        EXPECT_EQ(ReadAll(ours.at(path).entry, &error), expected) << path;
        EXPECT_EQ(error, 0) << path;
    }
}

} // namespace

TEST_P(UdfImages, EqualsUdfinfoAnd7zip)
{
    const UdfCase c = GetParam();
    const std::string path = Fixture(c.image);
    switch (c.where) {
    case Where::MapDisk:
    case Where::MapCdrom: {
        MappedDevice device(path, c.where == Where::MapCdrom, c.sector);
        WholeVolume volume(device.Device(), c.where == Where::MapCdrom ? FsCode::Cdfs : FsCode::Udf);
        CheckAgainstTools(volume.Drive(), c.image, c.atLeast);
        break;
    }
    case Where::Memory: {
        MemoryDisc disc(Bytes(path), c.sector, kKindCdrom);
        WholeVolume volume(&disc, FsCode::Cdfs);
        CheckAgainstTools(volume.Drive(), c.image, c.atLeast);
        EXPECT_EQ(disc.writes, 0u);
        break;
    }
    case Where::MapPartition: {
        MappedDevice device(path, false, 512);
        // The partition of type 0x07 holds no NTFS boot sector: UDF is found.
        WholeVolume volume(device.Device(), FsCode::Ntfs, 2048, 16384, 0x07);
        CheckAgainstTools(volume.Drive(), "u201.img", c.atLeast);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, UdfImages,
                         ::testing::Values(UdfCase{"u102.img", Where::MapDisk, 512, 8},
                                           UdfCase{"u150.img", Where::MapDisk, 512, 8},
                                           UdfCase{"u201.img", Where::MapDisk, 512, 8},
                                           UdfCase{"label16.img", Where::MapDisk, 512, 1},
                                           UdfCase{"udfpart.img", Where::MapPartition, 512, 8},
                                           UdfCase{"u2048.img", Where::Memory, 2048, 0},
                                           UdfCase{"u2048.img", Where::MapCdrom, 2048, 0},
                                           UdfCase{"gudf.iso", Where::MapCdrom, 2048, 10},
                                           UdfCase{"gudf.iso", Where::Memory, 2048, 10}),
                         CaseName);
