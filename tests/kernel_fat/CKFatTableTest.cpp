// The FAT table and its cache: entry widths, special values, flushing into
// every copy, unreadable sectors and failed writes, and chains compared
// with what mtools reports for tool-made volumes.
#include "MemorySectors.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reserved 1, two FATs of 4 sectors, clusters up to lastCluster.
struct SmallVolume {
    // The FAT copies lie in sectors 1-4 and 5-8, which is why the tests look at At(1) and At(5).
    // The codes are 2 for FAT12, 4 for FAT16 and 8 for FAT32.
    explicit SmallVolume(uint8_t code, uint32_t lastCluster = 600) : disk(64)
    {
        table.Setup(&disk, code, 1, 4, 2, 0, lastCluster);
    }
    // Declared before the table, which is given its address, so the disk outlives it.
    MemorySectors disk;
    CKFatTable table;
};

TEST(CKFatTable, EntryWidthsAndSpecialValues)
{
    SmallVolume v12(2);
    // Cluster 3 of FAT12: the 16 bits at offset 4, shifted right by 4.
    le::Store16(v12.disk.At(1) + 4, 0xFF80 | 0x7);
    // 0xFF87 >> 4 is 0xFF8, an end mark; the low 7 belongs to cluster 2's entry.
    EXPECT_EQ(v12.table.Get(3), CKFatTable::kEndOfChain);
    le::Store16(v12.disk.At(1) + 4, 0xFF70);
    // The bytes were changed behind the table's back, so without this the cached sector would
    // answer with the old value.
    v12.table.DropCache();
    EXPECT_EQ(v12.table.Get(3), CKFatTable::kBad);
    le::Store16(v12.disk.At(1) + 4, 0xFF30);
    v12.table.DropCache();
    EXPECT_EQ(v12.table.Get(3), CKFatTable::kReserved);
    le::Store16(v12.disk.At(1) + 4, 0x1230);
    v12.table.DropCache();
    EXPECT_EQ(v12.table.Get(3), 0x123u);

    SmallVolume v32(8, 400);
    le::Store32(v32.disk.At(1) + 20, 0xF0000005);
    // A FAT32 entry has 28 bits of value, so the top four are masked off.
    EXPECT_EQ(v32.table.Get(5), 5u);
    // Changing it keeps the reserved top bits.
    ASSERT_TRUE(v32.table.Set(5, 9));
    // Set changes only the cache; the disk can be compared after the flush.
    ASSERT_EQ(v32.table.Flush(), 0);
    EXPECT_EQ(le::Load32(v32.disk.At(1) + 20), 0xF0000009u);
    EXPECT_EQ(le::Load32(v32.disk.At(5) + 20), 0xF0000009u);

    // Out of range: below 2, above the last cluster, beyond the FAT itself.
    EXPECT_EQ(v32.table.Get(1), CKFatTable::kBad);
    EXPECT_EQ(v32.table.Get(401), CKFatTable::kBad);
    EXPECT_FALSE(v32.table.Set(401, 0));
    SmallVolume tooLong(4, 5000); // 4 sectors hold 1024 entries
    // Entries 0 to 1023 fit, so the last cluster is cut from 5000 to 1023.
    EXPECT_EQ(tooLong.table.GetLastCluster(), 1023u);
}

// Cluster 682 starts at byte 1023 and straddles a boundary just as 341 does. The neighbours 340,
// 342 and 683 show that the shared bytes keep their other half.
TEST(CKFatTable, Fat12EntriesAcrossSectorBoundariesReachBothCopies)
{
    SmallVolume v(2, 1300);
    // 341 starts at byte 511: its 12 bits straddle sectors 1 and 2 of the FAT.
    for (uint32_t c : {2u, 3u, 340u, 341u, 342u, 682u, 683u, 1300u})
        ASSERT_TRUE(v.table.Set(c, c == 1300 ? CKFatTable::kEndOfChain : c + 7)) << c;
    EXPECT_TRUE(v.table.IsDirty());
    ASSERT_EQ(v.table.Flush(), 0);
    EXPECT_FALSE(v.table.IsDirty());
    EXPECT_EQ(std::memcmp(v.disk.At(1), v.disk.At(5), 4 * 512), 0);
    CKFatTable fresh;
    // A new table has no cache, so the values below must come from the disk.
    fresh.Setup(&v.disk, 2, 1, 4, 2, 1, 1300); // read from the second copy
    for (uint32_t c : {2u, 3u, 340u, 341u, 342u, 682u, 683u})
        EXPECT_EQ(fresh.Get(c), c + 7) << c;
    EXPECT_EQ(fresh.Get(1300), CKFatTable::kEndOfChain);
    // Never set: the write to cluster 3 beside it must not spill over.
    EXPECT_EQ(fresh.Get(4), 0u);
    EXPECT_EQ(le::Load16(v.disk.At(1) + 1300 * 3 / 2) & 0xFFF, 0xFFF);
}

TEST(CKFatTable, FreeCountHintAndSearch)
{
    SmallVolume v(4, 20);
    uint32_t lastUsed = 0;
    // Clusters 2 to 20 are 19; with none in use the last used one is reported as 0.
    EXPECT_EQ(v.table.CountFree(lastUsed), 19u);
    EXPECT_EQ(lastUsed, 0u);
    ASSERT_TRUE(v.table.Set(5, CKFatTable::kEndOfChain));
    EXPECT_EQ(v.table.GetFreeCount(), 18u);
    EXPECT_EQ(v.table.GetHint(), 5u);
    // The search starts after the given cluster: 5 is taken, so 6 is found. From 20, or from a
    // number out of range, it goes on at 2.
    EXPECT_EQ(v.table.FindFree(4), 6u);
    EXPECT_EQ(v.table.FindFree(20), 2u);
    EXPECT_EQ(v.table.FindFree(0xFFFFFFFF), 2u);
    // Cluster 5 is already in use and is set again here; counting it twice would spoil the free
    // count of 0 expected below.
    for (uint32_t c = 2; c <= 20; ++c)
        ASSERT_TRUE(v.table.Set(c, CKFatTable::kEndOfChain));
    EXPECT_EQ(v.table.GetFreeCount(), 0u);
    EXPECT_EQ(v.table.FindFree(3), 0u);
    ASSERT_TRUE(v.table.Set(7, 0));
    EXPECT_EQ(v.table.GetFreeCount(), 1u);
    EXPECT_EQ(v.table.FindFree(7), 0u) << "the search ends where it began";
    EXPECT_EQ(v.table.FindFree(9), 7u);
    EXPECT_EQ(v.table.CountFree(lastUsed), 1u);
    EXPECT_EQ(lastUsed, 20u);
}

// Entry 300 is at byte 600 of the FAT. After the failed flush the disk still holds 0 and the table
// stays dirty, so the second flush writes 301 to both copies without another Set.
TEST(CKFatTable, FailedFlushKeepsChangesForTheNextOne)
{
    SmallVolume v(4, 600);
    ASSERT_TRUE(v.table.Set(300, 301));
    v.disk.failWrites = true;
    EXPECT_EQ(v.table.Flush(), 29);
    EXPECT_TRUE(v.table.IsDirty());
    EXPECT_EQ(le::Load16(v.disk.At(1) + 600), 0);
    v.disk.failWrites = false;
    EXPECT_EQ(v.table.Flush(), 0);
    EXPECT_FALSE(v.table.IsDirty());
    EXPECT_EQ(le::Load16(v.disk.At(1) + 600), 301);
    EXPECT_EQ(le::Load16(v.disk.At(5) + 600), 301);
}

TEST(CKFatTable, UnreadableSectorSparesTheRest)
{
    SmallVolume v(4, 1000);
    le::Store16(v.disk.At(1) + 4, 77);
    // Sector 3 is the third of the FAT and starts at cluster 2 * 256 = 512, so byte 4 is entry
    // 514.
    le::Store16(v.disk.At(3) + 4, 88); // cluster 514
    v.disk.badReads.insert(2);         // clusters 256-511
    EXPECT_EQ(v.table.Get(2), 77u);
    EXPECT_EQ(v.table.Get(300), CKFatTable::kBad);
    // A change is refused where the old sector could not be read, as its other entries are
    // unknown.
    EXPECT_FALSE(v.table.Set(300, 5));
    EXPECT_NE(v.table.GetLastError(), 0);
    EXPECT_EQ(v.table.Get(514), 88u);
}

TEST(CKFatTable, WhollyUnreadableBlockIsReadOnce)
{
    // A disk whose FAT cannot be read at all (or is cut off): every entry
    // reads as bad, and the disk is asked once, not again for each entry.
    SmallVolume v(4, 1000);
    for (uint64_t s = 1; s <= 4; ++s)
        v.disk.badReads.insert(s);
    for (uint32_t c = 2; c <= 1000; ++c)
        ASSERT_EQ(v.table.Get(c), CKFatTable::kBad) << c;
    EXPECT_LE(v.disk.reads, 5u) << "one block transfer, then each of its sectors";
    EXPECT_FALSE(v.table.Set(600, 3));
    // The refused Set left nothing to write, so the flush succeeds without touching the disk.
    EXPECT_EQ(v.table.Flush(), 0);
    EXPECT_EQ(v.disk.writes, 0u);
}

TEST(CKFatTable, ReadsWholeBlocks)
{
    SmallVolume v(8, 400);
    for (uint32_t c = 2; c < 400; ++c)
        v.table.Get(c);
    // Clusters up to 399 reach into the fourth sector at 128 entries each, so a single read must
    // have fetched all four.
    EXPECT_EQ(v.disk.reads, 1u);
}

// Parses mshowfat's "::/path <a-b> <c>" into the cluster list.
std::vector<uint32_t> ShowFatClusters(const std::string& line)
{
    // A line "<5-7> <12>" gives 5, 6, 7, 12. A line without brackets gives an empty list, which
    // the caller skips.
    std::vector<uint32_t> out;
    for (size_t p = line.find('<'); p != std::string::npos; p = line.find('<', p + 1)) {
        const size_t end = line.find('>', p);
        const std::string range = line.substr(p + 1, end - p - 1);
        const size_t dash = range.find('-');
        const uint32_t a = static_cast<uint32_t>(std::stoul(range.substr(0, dash)));
        const uint32_t b = dash == std::string::npos ? a : static_cast<uint32_t>(std::stoul(range.substr(dash + 1)));
        for (uint32_t c = a; c <= b; ++c)
            out.push_back(c);
    }
    return out;
}

TEST(CKFatTable, ChainsEqualWhatMtoolsShows)
{
    for (const char* name : {"fat12", "fat16", "fat32"}) {
        const std::string dir = kvtest::FixtureDir("kernel_fat");
        const std::string image = dir + "/" + name + ".img";
        std::string listing;
        // The echo ends each file's output with a line break, so that every chain is a line of its
        // own.
        ASSERT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; cut -f2 " + dir + "/" + name +
                                      ".files | while IFS= read -r p; do mshowfat -i " + image +
                                      " \"$p\"; echo; done",
                                  &listing),
                  0)
            << listing;
        MemorySectors disk(kvtest::ReadFileBytes(image));
        const uint8_t* boot = disk.At(0);
        const uint8_t code = name[3] == '1' ? (name[4] == '2' ? 2 : 4) : 8;
        const uint32_t fatSectors = code == 8 ? le::Load32(boot + 36) : le::Load16(boot + 22);
        // The 16-bit sector count is 0 when the volume needs the 32-bit one.
        const uint64_t total = le::Load16(boot + 19) ? le::Load16(boot + 19) : le::Load32(boot + 32);
        // First data sector: the reserved sectors, two FATs, and the root directory at 32 bytes an
        // entry, rounded up to sectors. 512 root entries take 32 sectors.
        const uint64_t data = le::Load16(boot + 14) + 2ull * fatSectors + (le::Load16(boot + 17) * 32 + 511) / 512;
        CKFatTable table;
        // Clusters are numbered from 2, so 100 clusters end at 101, hence the + 1.
        table.Setup(&disk, code, le::Load16(boot + 14), fatSectors, 2, 0,
                    static_cast<uint32_t>((total - data) / boot[13] + 1));
        std::istringstream lines(listing);
        std::string line;
        int chains = 0;
        while (std::getline(lines, line)) {
            const std::vector<uint32_t> expected = ShowFatClusters(line);
            if (expected.empty())
                continue;
            std::vector<uint32_t> walked{expected[0]};
            // Only the first cluster is taken from mtools; the rest is followed through the table
            // until a value is no cluster number.
            for (uint32_t c = table.Get(expected[0]); c >= 2 && c <= table.GetLastCluster(); c = table.Get(c))
                walked.push_back(c);
            // The walk also stops at a free or bad entry, so the end mark is checked separately.
            EXPECT_EQ(table.Get(walked.back()), CKFatTable::kEndOfChain) << line;
            EXPECT_EQ(walked, expected) << name << " " << line;
            ++chains;
        }
        // Guards against passing with an empty or nearly empty listing.
        EXPECT_GT(chains, 60) << name;
    }
}

} // namespace
