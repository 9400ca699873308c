// What the formatter refuses before writing, the cluster sizes it picks,
// bad clusters met while zeroing, stops and failed writes, and the fixed
// tables of the system streams.
#include "NtfsFormatSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/format/NtfsFormat.h"
#include "kernel/fs/ntfs/format/NtfsFormatPlan.h"
#include "kernel/fs/ntfs/format/NtfsFormatTables.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/base/CKProgress.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>
#include <string>
#include <vector>

namespace {

using namespace ntfsformattest;

// Each row formats a fresh image and must come back with its result code, a byte-identical file
// and no BeginTask event, so a refusal has to happen before the first write and before any
// progress task opens.
TEST(NtfsFormatRules, RefusedParametersLeaveTheImageUnchanged)
{
    // The two geometry members have defaults, so the first five rows can stop after the result and
    // still describe a disk of 255 heads and 63 sectors per track.
    struct Refused {
        uint64_t first, sectors, hidden;
        uint8_t cluster;
        uint32_t bytesPerSector;
        uint8_t result;
        uint32_t heads = 255, sectorsPerTrack = 63;
    } cases[] = {
        {0, 0x3FFF, 0, 0, 512, 6},        // too small
        {0, 0x8000, 0, 3, 512, 10},       // no power of two
        {0, 0x8000, 0, 0, 4096, 10},      // not 512-byte sectors
        {0x1000, 0x8000, 0, 0, 512, 10},  // past the device's end
        {0, 0x8000, 1ull << 32, 0, 512, 10}, // a hidden-sectors value that does not fit
        // Geometry the boot sector's 16-bit fields cannot hold.
        {0, 0x8000, 0, 0, 512, 10, 0x10000, 63},
        {0, 0x8000, 0, 0, 512, 10, 255, 0x10000},
    };
    for (const Refused& r : cases) {
        const std::string image = BlankImage("refused.img", 0x8000);
        // A blank image is all zeros, so zeros written to it would go unnoticed. The marks put
        // text in the first two sectors, in the middle and in the last sector, where a format
        // would leave its traces.
        Mark(image, {0, 1, 0x4000, 0x7FFF});
        const std::string before = kvtest::ReadFileBytes(image);
        {
            // The inner scope destroys the device and unloads the map before the file is read back
            // for the comparison.
            MappedDisk disk(image, "", r.bytesPerSector, r.heads, r.sectorsPerTrack);
            kvtest::FakeEvents events;
            kvtest::ScopedKernelEvents scoped(&events);
            EXPECT_EQ(FormatNtfsVolume(disk.Device(), r.first, r.sectors, r.hidden, r.cluster, CKString(), true),
                      r.result)
                << r.sectors << " " << int(r.cluster);
            EXPECT_EQ(events.Count("BeginTask"), 0u);
        }
        EXPECT_TRUE(kvtest::ReadFileBytes(image) == before) << r.sectors << " " << int(r.cluster);
    }
}

// The rows sit on both sides of each limit: 0x100000 sectors still get shift 0 and one sector more
// gets shift 1. The large rows fit a count that keeps one sector back: (2^36 - 1) >> 4 is
// 0xFFFFFFFF and just fits, while (2^37 + 1 - 1) >> 5 is 2^32 and does not, so the shift becomes
// 6.
TEST(NtfsFormatRules, ClusterSizesAndTheClusterLimit)
{
    struct Pick {
        uint64_t sectors;
        uint8_t given;
        uint8_t result;
        uint32_t shift;
    } picks[] = {
        {0x4000, 0, 0, 0},      {0x100000, 0, 0, 0},     {0x100001, 0, 0, 1},      {0x200001, 0, 0, 2},
        {0x400001, 0, 0, 3},    {0x8000, 128, 0, 7},     {0x8000, 0xFF, 10, 0},
        // Above 16 TiB the default grows until the clusters fit 32 bits;
        // a given size that does not fit is refused.
        {1ull << 36, 0, 0, 4},  {(1ull << 37) + 1, 0, 0, 6}, {1ull << 36, 8, 10, 0},
    };
    for (const Pick& p : picks) {
        sNtfsFormatPlan plan;
        EXPECT_EQ(plan.Choose(p.sectors, p.given), p.result) << p.sectors << " " << int(p.given);
        // A refused row carries 0 as a filler for the shift, so the plan's members are compared
        // only after a result of 0.
        if (p.result == 0) {
            EXPECT_EQ(plan.shift, p.shift) << p.sectors;
            EXPECT_LE(plan.clusters, 0xFFFFFFFFull);
        }
    }
    // The $MFT at sector 0x600000 or 0x200000 when they lie below 7/16 of
    // the clusters, else at a third.
    sNtfsFormatPlan plan;
    // For 0x1000000 sectors 7/16 is 0x700000, so 0x600000 is low enough. For 0x800000 it is
    // 0x380000, which leaves 0x200000. For 0x400000 it is 0x1C0000, below both places, so the
    // third is used: 1398101 >> 2 gives cluster 349525. Shifting a start left by plan.shift turns
    // clusters back into sectors.
    ASSERT_EQ(plan.Choose(0x1000000, 0), 0);
    EXPECT_EQ(plan.place[sNtfsFormatPlan::Mft].start << plan.shift, 0x600000u);
    ASSERT_EQ(plan.Choose(0x800000, 0), 0);
    EXPECT_EQ(plan.place[sNtfsFormatPlan::Mft].start << plan.shift, 0x200000u);
    ASSERT_EQ(plan.Choose(0x400000, 0), 0);
    EXPECT_EQ(plan.place[sNtfsFormatPlan::Mft].start, (0x400000u / 3) >> 2);
}

TEST(NtfsFormatRules, BootSectorFields)
{
    std::vector<uint8_t> b(kNtfsBootAreaBytes);
    // The record is 1024 bytes and the index block 4096. Where a cluster is no larger than the
    // item, the byte is a count of clusters: 2 and 8 at one sector per cluster. Where the cluster
    // is larger, it is a negative power of two: 0xF6 is -10, so 2^10 = 1024, and 0xF4 is -12, so
    // 2^12 = 4096.
    for (auto [spc, record, block] : {std::tuple<uint8_t, uint8_t, uint8_t>{1, 2, 8}, {2, 1, 4}, {8, 0xF6, 1},
                                      {128, 0xF6, 0xF4}}) {
        BuildNtfsBootSector(b.data(), 512, spc, 0xF8, 63, 255, 2048, 100000, 5, 6, 2, 8, 0x1122334455667788ull);
        EXPECT_EQ(b[64], record) << int(spc);
        EXPECT_EQ(b[68], block) << int(spc);
    }
    // The buffer now holds the last build, with 128 sectors per cluster; the fields read from here
    // on were given the same arguments in each round.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()) + 3, 8), "NTFS    ");
    EXPECT_EQ(le::Load32(b.data() + 28), 2048u);
    EXPECT_EQ(le::Load64(b.data() + 40), 100000u);
    EXPECT_EQ(le::Load16(b.data() + 510), 0xAA55);
    const uint64_t serial = MakeVolumeSerial(0x5A3C1234);
    EXPECT_EQ(static_cast<uint32_t>(serial), 0x5A3C1234u);
    // The lower half of the serial is the seed itself and the upper half is recomputed here. Round
    // i adds byte i of the running value and rotates the sum right by two bits; the first round
    // makes 0x5A3C1234 + 0x34 = 0x5A3C1268, then 0x168F049A. Sums wrap at 32 bits.
    uint32_t x = 0x5A3C1234;
    for (int i = 0; i < 4; ++i) {
        x += (x >> (8 * i)) & 0xFF;
        x = (x >> 2) | (x << 30);
    }
    EXPECT_EQ(serial >> 32, x);
}

TEST(NtfsFormatRules, UpCaseAndSecurityTables)
{
    std::vector<uint8_t> upcase;
    ntfsformat::BuildUpCase(upcase);
    // The table holds one little-endian 16-bit value for each code unit, so entry i starts at byte
    // 2 * i.
    auto at = [&](uint32_t i) { return le::Load16(&upcase[2 * i]); };
    EXPECT_EQ(at(0x61), 0x41);
    EXPECT_EQ(at(0xFF), 0x178);
    EXPECT_EQ(at(0x101), 0x100);
    EXPECT_EQ(at(0x3C2), 0x3A3);
    EXPECT_EQ(at(0x1F70), 0x1FBA);
    EXPECT_EQ(at(0xFF41), 0xFF21);
    // U+0450 has an uppercase partner in Unicode, yet this table must map it to itself; replacing
    // the table with a current Unicode mapping would fail here.
    EXPECT_EQ(at(0x450), 0x450);
    EXPECT_EQ(at(0x100), 0x100);
    // Counting the entries that differ from their own index covers the code units not sampled
    // above: a single added or lost mapping changes the total.
    uint32_t differ = 0;
    for (uint32_t i = 0; i < 65536; ++i)
        differ += at(i) != i;
    EXPECT_EQ(differ, 636u);

    std::vector<uint8_t> sds;
    ntfsformat::BuildSds(sds);
    // Entries start on 16-byte boundaries, and length counts the 20-byte header but not the
    // padding: 0 + 124 is rounded up to 128, 128 + 124 to 256, while 256 + 96 = 352 needs no
    // padding.
    struct Entry {
        uint32_t id, offset, length, hash;
    } entries[] = {{256, 0, 124, 0xF80312F0}, {257, 128, 124, 0x00B32451}, {258, 256, 96, 0x0A9F9B62},
                   {259, 352, 96, 0x0A9F9562}, {260, 448, 120, 0x453F0A2E}};
    for (const Entry& e : entries) {
        const uint8_t* h = &sds[e.offset];
        EXPECT_EQ(le::Load32(h + 4), e.id);
        EXPECT_EQ(le::Load64(h + 8), e.offset);
        EXPECT_EQ(le::Load32(h + 16), e.length);
        EXPECT_EQ(le::Load32(h), e.hash) << e.id;
        // The hash covers the descriptor alone, without the header that stores it.
        EXPECT_EQ(ntfsformat::SecurityHash(h + 20, e.length - 20), e.hash) << e.id;
    }
    // The last entry ends at 448 + 120 = 568, padded to 576, and those bytes are repeated 256 KiB
    // further on.
    EXPECT_TRUE(std::equal(sds.begin(), sds.begin() + 576, sds.begin() + 262144));
    EXPECT_EQ(ntfsformat::RootDescriptor().size(), 4144u);
    // 104 is also the descriptor length of the first two entries, 124 - 20.
    EXPECT_EQ(ntfsformat::SystemDescriptor(0x120089).size(), 104u);
}

TEST(NtfsFormatRules, BadClustersAreKeptOutAndStreamsMoved)
{
    // 100 MiB of 512-byte clusters: the $MFT is planned at cluster 68266,
    // the $UpCase at 102545.
    const uint64_t sectors = 204800;
    const std::string image = BlankImage("bad.img", sectors);
    {
        MappedDisk disk(image);
        // The lines are added after the constructor, which loads the map they extend. Sector and
        // cluster numbers are equal here. Sector 68270 lies in the 128-cluster chunk from 68224
        // (0x10a80), which also holds the planned $MFT; 102600 lies in the chunk from 102528
        // (0x19080), which holds the planned $UpCase. Both streams therefore have to move.
        ASSERT_TRUE(DeviceMap::AddLines("bad disk0 68270 21\nbad disk0 102600 21\n")) << DeviceMap::LastError();
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        // The full format matters, because the bad sectors are met while zeroing.
        EXPECT_EQ(FormatNtfsVolume(disk.Device(), 0, sectors, 0, 0, CKString(u"Bad"), false), 0);
    }
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(image), &out), 0) << out;
    // Each failed 64 KiB chunk puts its 128 clusters into $Bad.
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f --bad-sectors " + Quote(image), &out), 0) << out;
    ASSERT_EQ(kvtest::RunTool("ntfsinfo -m " + Quote(image), &out), 0) << out;
    const std::string boot = Sectors(image, 0, 1);
    // Offset 48 of the boot sector holds the $MFT's cluster, which with 512-byte clusters can be
    // passed to Sectors as it is.
    const uint64_t mft = le::Load64(boot.data() + 48);
    EXPECT_NE(mft, 68266u) << "the $MFT left the bad cluster";
    EXPECT_EQ(InfoValue(out, "LCN of Data Attribute for FILE_MFT"), std::to_string(mft)) << out;
    EXPECT_EQ(Sectors(image, mft, 1).substr(0, 4), "FILE");
    // Record 8 is $BadClus, whose runs must name both whole chunks.
    ASSERT_EQ(kvtest::RunTool("ntfsinfo -i 8 -v " + Quote(image) + " 2>/dev/null", &out), 0) << out;
    // Runs as ntfsinfo prints them: VCN, LCN, length in hex.
    EXPECT_NE(out.find("0x10a80\t\t0x10a80\t\t0x80"), std::string::npos) << out;
    EXPECT_NE(out.find("0x19080\t\t0x19080\t\t0x80"), std::string::npos) << out;
    ASSERT_EQ(kvtest::RunTool("ntfsls -s -a " + Quote(image) + " 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find("$UpCase\n"), std::string::npos) << out;
    kvtest::RunTool("rm -f " + Quote(image));
}

TEST(NtfsFormatRules, FailuresLeaveNoNtfsBootSector)
{
    const uint64_t sectors = 0x8000;
    // Bytes 3 to 10 of sector 0 hold the name that marks an NTFS boot sector; without it the
    // half-made volume is not taken for a finished one.
    auto noBoot = [&](const std::string& image) { return Sectors(image, 0, 1).substr(3, 8) != "NTFS    "; };
    {
        // A bad first cluster.
        const std::string image = BlankImage("first.img", sectors);
        MappedDisk disk(image);
        ASSERT_TRUE(DeviceMap::AddLines("bad disk0 0 21\n"));
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(FormatNtfsVolume(disk.Device(), 0, sectors, 0, 0, CKString(), false), 10);
        std::string lines;
        for (const std::string& line : events.Lines())
            lines += line + "\n";
        EXPECT_NE(lines.find("NTFS volume initialization failure"), std::string::npos) << lines;
        EXPECT_TRUE(noBoot(image));
    }
    {
        // Stopped while zeroing.
        const std::string image = BlankImage("stop.img", sectors);
        MappedDisk disk(image);
        kvtest::FakeEvents events;
        events.defaultCancelled = true;
        // The progress reads a fake clock that moves one step with each event call, so the time it
        // sees depends on the calls made and not on the machine's speed.
        GetKernelProgress().SetClock(kvtest::FakeClock::Now);
        events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(FormatNtfsVolume(disk.Device(), 0, sectors, 0, 0, CKString(), false), 1);
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Format stopped\")");
        EXPECT_TRUE(noBoot(image));
    }
    {
        // The record writes fail: a quick format does not zero the $MFT first.
        const std::string image = BlankImage("records.img", sectors);
        MappedDisk disk(image);
        // 0x8000 / 3 is sector 10922, where the $MFT of a volume this small starts with 512-byte
        // clusters. The first write to meet the bad sector is then that of the records.
        ASSERT_TRUE(DeviceMap::AddLines("bad disk0 " + std::to_string(sectors / 3) + " 21\n"));
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(FormatNtfsVolume(disk.Device(), 0, sectors, 0, 0, CKString(), true), 10);
        EXPECT_TRUE(noBoot(image));
    }
}

} // namespace
