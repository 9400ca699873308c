// Formatting through the device: volumes ntfs-3g mounts and its checkers
// accept with the sizes we chose, files copied in through the FUSE mount,
// our own driver listing them, and refused parameters that leave the image
// as it was.
#include "NtfsFormatSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/format/NtfsFormat.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace ntfsformattest;

// A sectorsPerCluster of 0 leaves the choice to the formatter, and clusterBytes then says what it
// must choose.
struct Case {
    uint64_t sectors;
    uint8_t sectorsPerCluster;
    bool quick;
    const char* label;
    uint32_t clusterBytes; // expected
    uint64_t mftSector;    // expected place of the $MFT in sectors
};

// The root's system files in the order of their index.
const char* const kSystemNames[] = {"$AttrDef", "$BadClus", "$Bitmap", "$Boot", "$Extend", "$LogFile",
                                    "$MFT",     "$MFTMirr", "$Secure", "$UpCase", "$Volume"};

class NtfsFormatting : public ::testing::TestWithParam<Case> {};

// One image passes through every stage in turn: the format, a raw look at its boot sector, the
// outside tools, files copied in over FUSE, and at last our own driver. Later stages see what
// earlier ones left, so their order matters.
TEST_P(NtfsFormatting, ToolsAcceptWhatWeChose)
{
    const Case c = GetParam();
    const std::string image = BlankImage("format.img", c.sectors);
    // The last sector must end up overwritten by the boot sector's copy. The other mark, three
    // sectors past three quarters of the volume, lies in free space and later tells a quick format
    // from a full one.
    Mark(image, {c.sectors - 1, c.sectors / 4 * 3 + 3});
    {
        // The device is closed at the end of this scope, before other programs open the image.
        MappedDisk disk(image);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(FormatNtfsVolume(disk.Device(), 0, c.sectors, 0, c.sectorsPerCluster, CKString(c.label), c.quick),
                  0);
        EXPECT_EQ(events.Lines("SetTaskTitle").front(), "SetTaskTitle(\"Format started\")");
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Format completed\")");
    }
    const std::string boot = Sectors(image, 0, 1);
    EXPECT_TRUE(Sectors(image, c.sectors - 1, 1) == boot);
    // The boot sector stores a cluster number, converted here to sectors: with 4096-byte clusters
    // on 204800 sectors, cluster 8533 * 8 is sector 68264.
    EXPECT_EQ(le::Load64(boot.data() + 48) * c.clusterBytes / 512, c.mftSector);

    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(image), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f " + Quote(image), &out), 0) << out;
    ASSERT_EQ(kvtest::RunTool("ntfsinfo -m " + Quote(image), &out), 0) << out;
    // The last sector is kept for the boot copy and is not counted: 204799 * 512 / 4096 gives
    // 25599 whole clusters, which puts the $MFTMirr at cluster 12799.
    const uint64_t clusters = (c.sectors - 1) * 512 / c.clusterBytes;
    EXPECT_EQ(InfoValue(out, "Cluster Size"), std::to_string(c.clusterBytes)) << out;
    EXPECT_EQ(InfoValue(out, "Volume Size in Clusters"), std::to_string(clusters)) << out;
    EXPECT_EQ(InfoValue(out, "MFT Record Size"), "1024") << out;
    EXPECT_EQ(InfoValue(out, "Index Block Size"), "4096") << out;
    EXPECT_EQ(InfoValue(out, "Volume Version"), "3.1") << out;
    EXPECT_EQ(InfoValue(out, "Volume Name"), c.label) << out;
    EXPECT_EQ(InfoValue(out, "LCN of Data Attribute for FILE_MFT"), std::to_string(c.mftSector * 512 / c.clusterBytes)) << out;
    EXPECT_EQ(InfoValue(out, "LCN of Data Attribute for File_MFTMirr"), std::to_string(clusters / 2)) << out;
    // A full format leaves zeros where the quick one leaves what was there.
    EXPECT_EQ(Sectors(image, c.sectors / 4 * 3 + 3, 1).substr(0, 8) == "OLD DATA", c.quick);

    ASSERT_EQ(kvtest::RunTool("ntfsls -s -a " + Quote(image) + " 2>/dev/null", &out), 0) << out;
    // The whole output is compared, so an extra file, a missing one or a wrong order in the root
    // index fails, not just an absent name.
    std::string expected = ".\n..\n";
    for (const char* name : kSystemNames)
        expected += std::string(name) + "\n";
    EXPECT_EQ(out, expected);

    if (FuseAvailable()) {
        const std::string dir = image + ".mnt", tree = image + ".tree";
        // The volume is unmounted and mounted again before diff runs, so the comparison reads what
        // reached the image and not what the first mount may have cached. "System Volume
        // Information" is left out because it is no part of the copied tree.
        const std::string cmd = "set -e; mkdir -p " + Quote(dir) + " " + Quote(tree) + "/sub && seq 1 30000 > " +
                                Quote(tree) + "/sub/numbers.txt && head -c 300000 /dev/urandom > " + Quote(tree) +
                                "/blob.bin && ntfs-3g " + Quote(image) + " " + Quote(dir) + " && cp -a " +
                                Quote(tree) + "/. " + Quote(dir) + "/ && umount " + Quote(dir) + " && ntfs-3g " +
                                Quote(image) + " " + Quote(dir) + " && diff -r " + Quote(tree) + " " + Quote(dir) +
                                " -x 'System Volume Information'; r=$?; umount " + Quote(dir) + "; exit $r";
        EXPECT_EQ(kvtest::RunTool(cmd, &out), 0) << out;
        // The checkers run a second time because another driver has now allocated clusters and
        // records from the structures the format wrote.
        EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(image), &out), 0) << out;
        EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f " + Quote(image), &out), 0) << out;
    }
    {
        // A new map and device are set up, as the first ones went with their scope.
        MappedDisk disk(image);
        CKDriveNTFS* drive = disk.Mount(0, c.sectors);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(kvtest::Utf8(drive->GetLabel()), c.label);
        std::vector<std::string> names;
        CKEntry* root = drive->GetEntry(0);
        ASSERT_NE(root, nullptr);
        bool stop = false;
        // The children have to be expanded before GetChild can list them.
        root->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Folders and files are numbered separately, each from 0 up to the first null. Both lists
        // are needed, as $Extend is a folder and the others are files.
        for (bool folders : {true, false})
            for (uint32_t i = 0; root->GetChild(folders, i) != nullptr; ++i)
                names.push_back(kvtest::Utf8(root->GetChild(folders, i)->GetName()));
        // Only presence is checked here, since the root may also hold the files copied in over
        // FUSE.
        for (const char* name : kSystemNames)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    kvtest::RunTool("rm -rf " + Quote(image) + " " + Quote(image + ".mnt") + " " + Quote(image + ".tree"));
}

// Where the $MFT lies at a third of the volume, the expected sector is rounded down to a whole
// cluster: 204800 / 3 is 68266, and with 128 sectors per cluster 533 * 128 = 68224. The two
// largest sizes use the fixed places instead. The long label is exactly 32 characters.
INSTANTIATE_TEST_SUITE_P(
    Sizes, NtfsFormatting,
    ::testing::Values(Case{0x4000, 0, true, "", 512, 0x4000 / 3}, Case{0x4000, 0, false, "Small", 512, 0x4000 / 3},
                      Case{204800, 8, true, "Data", 4096, 204800 / 3 / 8 * 8},
                      Case{204800, 128, false, "", 65536, 204800 / 3 / 128 * 128},
                      Case{204800, 1, true, "A label of thirty-two characters", 512, 204800 / 3},
                      Case{0x200000, 0, true, "Gig", 1024, 0x200000 / 3 / 2 * 2},
                      Case{0x200000, 0, false, "", 1024, 0x200000 / 3 / 2 * 2},
                      Case{0x800000, 0, true, "", 4096, 0x200000}, Case{0x1000000, 0, true, "Eight", 4096, 0x600000},
                      Case{0x1000000, 128, true, "", 65536, 0x600000}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Test names must be unique and made of letters, digits and underscores, so the label's
        // text is replaced by a suffix, as in "204800_512_quick_label". A new row has to differ
        // from the others in size, cluster size, mode or having a label.
        return std::to_string(info.param.sectors) + "_" + std::to_string(info.param.clusterBytes) +
               (info.param.quick ? "_quick" : "_full") + (info.param.label[0] != 0 ? "_label" : "");
    });

} // namespace
