// Writes on FAT volumes whose chains one FAT entry damaged: a file's chain
// bent into another file's (a cross-link: deleting the one would free the
// other's clusters) or back into itself, a folder's bent into a file's, a
// cluster of a live file's or folder's chain that the FAT calls free (the
// next file would get it), in both FATs or in the first only. Each volume
// refuses every change with nothing written and says why once. Damage the
// writer never meets (the second FAT, which it does not read) or that
// leaves each cluster to one chain (clusters past a file's size, a chain
// ending on a bad mark) is written, and every file that was there keeps
// its bytes. Volumes made by mkfs.fat and mcopy, judged by cmp and by the
// files and listing mtools reads.
#include "FatTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/fat/FatLayoutCheck.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/FakeEvents.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace {

using namespace fattest;
using LF = fat::LayoutFault;

constexpr uint32_t kBadMark = 0x0FFFFFF7; // FAT16 keeps its low 16 bits: 0xFFF7

struct sChainDamage {
    const char* name;
    const char* chain;  // whose entry changes ("DOCS/FILE2.BIN", "Many")
    int at;             // which of its clusters (-1: the last)
    const char* target; // the chain the entry then points into; null: value
    int targetAt;       // which cluster of that one
    uint32_t value;     // the entry's value without a target (0: free)
    int copy;           // FAT copy changed: -1 both, 0 the first, 1 the second
    uint32_t size;      // not 0: the chain's file gets this size instead (the FAT stays)
    LF fault;           // None: the writes are made
};

void PrintTo(const sChainDamage& c, std::ostream* os) { *os << c.name; }

const sChainDamage kDamages[] = {
    {"cross_link_middle", "DOCS/FILE2.BIN", 100, "DOCS/FILE3.BIN", 5, 0, -1, 0, LF::SharedCluster},
    {"cross_link_from_the_last", "DOCS/FILE2.BIN", -1, "DOCS/FILE3.BIN", 150, 0, -1, 0, LF::SharedCluster},
    {"cross_link_first_fat_only", "DOCS/FILE2.BIN", 100, "DOCS/FILE3.BIN", 5, 0, 0, 0, LF::SharedCluster},
    {"cross_link_into_a_start", "DOCS/FILE2.BIN", -1, "DOCS/FILE3.BIN", 0, 0, -1, 0, LF::SharedCluster},
    {"loop_back", "DOCS/FILE2.BIN", -1, "DOCS/FILE2.BIN", 10, 0, -1, 0, LF::SharedCluster},
    {"folder_into_a_file", "Many", -1, "DOCS/FILE1.BIN", 3, 0, -1, 0, LF::SharedCluster},
    {"free_in_the_middle", "DOCS/FILE3.BIN", 100, nullptr, 0, 0, -1, 0, LF::LiveClusterFree},
    {"free_at_the_end", "DOCS/FILE3.BIN", -1, nullptr, 0, 0, -1, 0, LF::LiveClusterFree},
    {"free_in_the_middle_first_fat_only", "DOCS/FILE3.BIN", 100, nullptr, 0, 0, 0, 0, LF::LiveClusterFree},
    {"free_at_the_end_first_fat_only", "DOCS/FILE3.BIN", -1, nullptr, 0, 0, 0, 0, LF::LiveClusterFree},
    {"free_in_a_folder", "Many", 1, nullptr, 0, 0, -1, 0, LF::LiveClusterFree},
    {"free_in_the_second_fat_only", "DOCS/FILE3.BIN", 100, nullptr, 0, 0, 1, 0, LF::None},
    {"cross_link_second_fat_only", "DOCS/FILE2.BIN", 100, "DOCS/FILE3.BIN", 5, 0, 1, 0, LF::None},
    {"clusters_past_the_size", "DOCS/FILE3.BIN", 0, nullptr, 0, 0, -1, 1000, LF::None},
    {"ends_on_a_bad_mark", "DOCS/FILE3.BIN", 100, nullptr, 0, kBadMark, -1, 0, LF::None},
};

class FatLiveChains : public ::testing::TestWithParam<std::tuple<uint8_t, sChainDamage>> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FatLiveChains,
                         ::testing::Combine(::testing::Values(FsCode::Fat16, FsCode::Fat32),
                                            ::testing::ValuesIn(kDamages)),
                         [](const ::testing::TestParamInfo<std::tuple<uint8_t, sChainDamage>>& i) {
                             return std::string(std::get<0>(i.param) == FsCode::Fat16 ? "fat16_" : "fat32_") +
                                    std::get<1>(i.param).name;
                         });

uint32_t Pick(const std::vector<uint32_t>& chain, int at)
{
    EXPECT_GT(chain.size(), static_cast<size_t>(at < 0 ? 0 : at));
    return at < 0 ? chain.back() : chain.at(static_cast<size_t>(at));
}

// The file's size in its short slot ("FILE3   BIN"), the one place the
// image holds those 11 bytes.
void PutSize(const std::string& image, const std::string& name11, uint32_t size)
{
    const std::string bytes = Bytes(image);
    const size_t at = bytes.find(name11);
    ASSERT_NE(at, std::string::npos) << name11;
    ASSERT_EQ(bytes.find(name11, at + 1), std::string::npos) << name11;
    std::fstream f(kvtest::NativePath(image), std::ios::binary | std::ios::in | std::ios::out);
    uint8_t v[4];
    le::Store32(v, size);
    f.seekp(static_cast<std::streamoff>(at + 28));
    f.write(reinterpret_cast<const char*>(v), 4);
}

TEST_P(FatLiveChains, ChangesAreRefusedOrKeepEveryFile)
{
    const uint8_t code = std::get<0>(GetParam());
    const sChainDamage c = std::get<1>(GetParam());
    const std::string image = ScratchCopy(code == FsCode::Fat16 ? "chains16.img" : "chains32.img");
    if (c.size != 0) {
        PutSize(image, "FILE3   BIN", c.size);
    } else {
        const uint32_t cluster = Pick(ChainOf(image, c.chain), c.at);
        const uint32_t value = c.target != nullptr ? Pick(ChainOf(image, c.target), c.targetAt) : c.value;
        PutFatEntry(image, code, c.copy, cluster, value);
    }
    std::string out;
    const std::string before = image + ".before";
    ASSERT_EQ(kvtest::RunTool("cp " + Quote(image) + " " + Quote(before), &out), 0) << out;
    const std::map<std::string, std::string> files = MtoolsFiles(image);
    ASSERT_EQ(files.count("DOCS/FILE1.BIN"), 1u);

    // Delete the file a cross-link bends, then write what would take the
    // clusters it gave back, and more.
    const std::string big(300 * 1024, 'n');
    const CKDateTime when = When();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    {
        MountedFat mounted(image, code);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        events.ClearCalls();
        const uint16_t expected = c.fault == LF::None ? 0 : kDiskCorrupt;
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(CKString(u"X:\\DOCS\\FILE2.BIN"), false), expected);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\a new file.bin"), big, when), expected);
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when), expected);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\New Folder\\inner.txt"), "inner\r\n", when), expected);
        EXPECT_EQ(d->SetLabel(CKString(u"WRITTEN")), expected == 0);
        d->EndWrite();
        const std::vector<std::string> told = events.Lines("Message");
        if (c.fault != LF::None) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(kvtest::Utf8(fat::LayoutFaultText(c.fault))), std::string::npos) << told[0];
            EXPECT_NE(told[0].find("recover its files first"), std::string::npos) << told[0];
        } else {
            EXPECT_TRUE(told.empty()) << told[0];
        }
    }
    if (c.fault != LF::None) {
        EXPECT_EQ(kvtest::RunTool("cmp " + Quote(before) + " " + Quote(image), &out), 0) << out;
        return;
    }
    // Written: every file mtools read whole before reads the same, but the
    // one deleted; the new ones read as written.
    const std::map<std::string, std::string> after = MtoolsFiles(image);
    EXPECT_EQ(ChangedFiles(files, after, "DOCS/FILE2.BIN"), "");
    ASSERT_EQ(after.count("a new file.bin"), 1u);
    EXPECT_TRUE(after.at("a new file.bin") == big);
    ASSERT_EQ(after.count("New Folder/inner.txt"), 1u);
    EXPECT_EQ(after.at("New Folder/inner.txt"), "inner\r\n");
}

// The check before the first write of a mount reads every folder; what it
// found holds for the mount, through the driver's own writes (files, the
// label, a boot sector that keeps the layout): later writes read no folder
// they do not write in. A write by another writer has the next write
// check again.
TEST(FatLiveChainsCheck, RunsOncePerMountAndAgainAfterAnotherWriter)
{
    const std::string image = ScratchCopy("fat16.img");
    MountedFat mounted(image, FsCode::Fat16);
    CKDriveFAT* d = mounted.Drive();
    ASSERT_NE(d, nullptr);
    const std::map<std::string, sListed> tree = Tree(d, false);
    const uint64_t deep = d->ClusterToSector(tree.at("Dir1/Sub2/Deep3").entry->startLocation) * 512;
    auto readsDeep = [&]() {
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            if (call.function == "ReadFile" && call.offset <= deep && deep < call.offset + call.length)
                return true;
        return false;
    };
    const CKDateTime when = When();
    auto write = [&](const char16_t* path) {
        DeviceMap::ClearCalls();
        d->BeginWrite();
        EXPECT_EQ(WriteNew(d, CKString(path), "written\r\n", when), 0);
        d->EndWrite();
        return readsDeep();
    };
    EXPECT_TRUE(write(u"X:\\first.txt")) << "the check reads every folder";
    EXPECT_FALSE(write(u"X:\\second.txt"));
    d->BeginWrite();
    EXPECT_TRUE(d->SetLabel(CKString(u"RELABELLED")));
    d->EndWrite();
    EXPECT_FALSE(write(u"X:\\after the label.txt"));
    uint8_t boot[512];
    ASSERT_EQ(d->ReadBootSector(true, boot), 0);
    boot[39] ^= 0xFF; // the serial number
    ASSERT_EQ(d->WriteBootSector(true, boot, true), 0);
    EXPECT_FALSE(write(u"X:\\after the boot sector.txt"));
    // Another writer (the hex editor, a partition command): a sector of the
    // data area written, as every such write is told to the volume.
    std::vector<uint8_t> sector(512, 0);
    const uint64_t free = d->ClusterToSector(d->FindFreeCluster(1));
    ASSERT_EQ(d->WriteSectors(free, 1, sector.data()), 0);
    d->SectorsWritten(free, 1, sector.data());
    EXPECT_TRUE(write(u"X:\\after another writer.txt"));
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
}

// A file whose chain runs round 100 places of a FAT of 3.3 MB three
// times (each 32 KiB block of the FAT visited again after the 99 others):
// the check before the first write reads each FAT sector once, not once
// for each visit.
TEST(FatLiveChainsCheck, ReadsEachFatSectorOnce)
{
    const std::string image = BlankImage("roundabout.img", 420ull * 2048);
    std::string out;
    ASSERT_EQ(kvtest::RunTool("mkfs.fat -F 32 -s 1 " + Quote(image) + " >/dev/null && head -c 153600 /dev/zero > " +
                                  Quote(image + ".file") + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(image) + " " +
                                  Quote(image + ".file") + " ::ROUND.BIN",
                              &out),
              0)
        << out;
    const std::vector<uint32_t> made = ChainOf(image, "ROUND.BIN");
    ASSERT_EQ(made.size(), 300u);
    ASSERT_EQ(made.front(), 3u);
    // Cluster k of the new chain lies in FAT block k % 100 (8,192 entries
    // a block); the clusters it leaves are freed.
    auto at = [](uint32_t k) { return 3 + (k % 100) * 8192 + k / 100; };
    for (uint32_t c : made)
        PutFatEntry(image, FsCode::Fat32, -1, c, 0);
    for (uint32_t k = 0; k < 300; ++k)
        PutFatEntry(image, FsCode::Fat32, -1, at(k), k + 1 < 300 ? at(k + 1) : 0x0FFFFFFF);
    ASSERT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;

    MountedFat mounted(image, FsCode::Fat32);
    CKDriveFAT* d = mounted.Drive();
    ASSERT_NE(d, nullptr);
    const sFatGeometry g = d->Geometry();
    ASSERT_GT(g.sectorsPerFat * 512ull, 100ull * 32768);
    const uint64_t fatStart = g.reservedSectors * 512ull, fatEnd = fatStart + g.sectorsPerFat * 512ull;
    DeviceMap::ClearCalls();
    d->BeginWrite();
    EXPECT_EQ(WriteNew(d, CKString(u"X:\\new.txt"), "new\r\n", When()), 0);
    d->EndWrite();
    uint64_t fatRead = 0;
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        if (call.function == "ReadFile" && call.offset < fatEnd && call.offset + call.length > fatStart)
            fatRead += std::min<uint64_t>(call.offset + call.length, fatEnd) - std::max<uint64_t>(call.offset, fatStart);
    // The 100 blocks once, and the block a new cluster is found in.
    EXPECT_LE(fatRead, 102ull * 32768);
    EXPECT_GE(fatRead, 100ull * 32768) << "the check walks the chain";
}

} // namespace
