// Cluster chains as sector runs: fragments, chains that end early, guessing
// through free clusters for deleted files, and chains that loop.
#include "MemorySectors.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatClusterRuns.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// FAT16, one FAT of 4 sectors at sector 1, clusters 2-200, data from 100.
struct Chains {
    Chains() : disk(16)
    {
        table.Setup(&disk, 4, 1, 4, 1, 0, 200);
        uint32_t last = 0;
        table.CountFree(last);
    }
    void Link(std::vector<uint32_t> clusters, bool end = true)
    {
        for (size_t i = 0; i + 1 < clusters.size(); ++i)
            ASSERT_TRUE(table.Set(clusters[i], clusters[i + 1]));
        if (end) {
            ASSERT_TRUE(table.Set(clusters.back(), CKFatTable::kEndOfChain));
        }
    }
    std::vector<std::pair<uint64_t, uint32_t>> Walk(uint32_t first, uint64_t wanted, bool guess, uint32_t c = 1)
    {
        WalkClusterChain(table, 100, c, first, wanted, guess, runs);
        std::vector<std::pair<uint64_t, uint32_t>> out;
        for (size_t i = 0; i < runs.firstSector.size(); ++i)
            out.emplace_back(runs.firstSector[i], runs.sectorCount[i]);
        return out;
    }
    MemorySectors disk;
    CKFatTable table;
    sFatRuns runs;
};

using Runs = std::vector<std::pair<uint64_t, uint32_t>>;

TEST(FatClusterRuns, FragmentsBecomeRuns)
{
    Chains c;
    c.Link({10, 11, 12, 20, 21, 5});
    EXPECT_EQ(c.Walk(10, UINT64_MAX, false, 4), (Runs{{132, 12}, {172, 8}, {112, 4}}));
    EXPECT_FALSE(c.runs.broken);
    EXPECT_EQ(c.runs.clusterCount, 6u);
    EXPECT_EQ(c.runs.lastCluster, 5u);
    // A file stops as soon as it has its sectors.
    EXPECT_EQ(c.Walk(10, 9, false, 4), (Runs{{132, 12}}));
    EXPECT_EQ(c.runs.lastCluster, 12u);
    EXPECT_FALSE(c.runs.broken);
}

TEST(FatClusterRuns, LiveChainThatEndsEarlyIsBrokenNotGuessed)
{
    Chains c;
    c.Link({30, 31}, false); // 31 points nowhere (free)
    EXPECT_EQ(c.Walk(30, 5, false), (Runs{{128, 2}}));
    EXPECT_TRUE(c.runs.broken);
    // Out of range: nothing at all.
    EXPECT_TRUE(c.Walk(0, 5, false).empty());
    EXPECT_TRUE(c.runs.broken);
    EXPECT_TRUE(c.Walk(201, 5, false).empty());
}

TEST(FatClusterRuns, DeletedFileContinuesInFreeClusters)
{
    // 3,000 bytes at 100, one sector per cluster; 101-105 in use, 106 free.
    Chains c;
    for (uint32_t k = 101; k <= 105; ++k)
        ASSERT_TRUE(c.table.Set(k, CKFatTable::kEndOfChain));
    EXPECT_EQ(c.Walk(100, 6, true), (Runs{{198, 1}, {204, 5}}));
    EXPECT_FALSE(c.runs.broken);
}

TEST(FatClusterRuns, LoopsEndWithEachClusterOnce)
{
    Chains c;
    c.Link({40, 41, 42, 43, 41}, false);
    EXPECT_EQ(c.Walk(40, UINT64_MAX, false), (Runs{{138, 4}}));
    EXPECT_TRUE(c.runs.broken);
    EXPECT_EQ(c.runs.clusterCount, 4u);
    c.Link({50, 50}, false);
    EXPECT_EQ(c.Walk(50, UINT64_MAX, false), (Runs{{148, 1}}));
    // A long loop back to the start.
    std::vector<uint32_t> ring;
    for (uint32_t k = 60; k < 160; ++k)
        ring.push_back(k);
    ring.push_back(60);
    c.Link(ring, false);
    EXPECT_EQ(c.Walk(60, UINT64_MAX, false), (Runs{{158, 100}}));
    // A file wanting more than the loop holds.
    EXPECT_EQ(c.Walk(60, 1000, false), (Runs{{158, 100}}));
    EXPECT_TRUE(c.runs.broken);
}

} // namespace
