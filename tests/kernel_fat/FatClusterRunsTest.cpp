// Cluster chains as sector runs: fragments, chains that end early, guessing
// through free clusters for deleted files, chains that loop, walks cut at
// a bound, and a lost live chain read as one run of free clusters.
#include "MemorySectors.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatClusterRuns.h"

#include <gtest/gtest.h>
#include <string>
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
    std::vector<std::pair<uint64_t, uint32_t>> Walk(uint32_t first, uint64_t wanted, bool guess, uint32_t c = 1,
                                                    uint64_t maxSectors = UINT64_MAX)
    {
        WalkClusterChain(table, 100, c, first, wanted, guess, runs, maxSectors);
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

// A live file whose chain the table lost: one run of free clusters from its
// first, which ends (broken) at a cluster another chain holds or at the
// volume's end.
TEST(FatClusterRuns, FreeRunTakesOnlyFreeClusters)
{
    Chains c;
    ASSERT_TRUE(c.table.Set(34, CKFatTable::kEndOfChain));
    const struct {
        uint32_t first;
        uint64_t wanted;
        Runs runs;
        bool broken;
    } cases[] = {
        {30, 4, {{128, 4}}, false}, // 30-33 free
        {30, 6, {{128, 4}}, true},  // 34 is another's
        {198, 5, {{296, 3}}, true}, // 198-200, then the volume ends
        {34, 1, {}, true},          // no free first cluster: nothing
        {1, 1, {}, true},
        {201, 1, {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " x " + std::to_string(k.wanted));
        WalkFreeRun(c.table, 100, 1, k.first, k.wanted, c.runs);
        Runs got;
        for (size_t i = 0; i < c.runs.firstSector.size(); ++i)
            got.emplace_back(c.runs.firstSector[i], c.runs.sectorCount[i]);
        EXPECT_EQ(k.runs, got);
        EXPECT_EQ(k.broken, c.runs.broken);
    }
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

// A folder's walk is cut at a bound: a longer chain is not broken, and a
// loop that repeats within the bound (even one the loop watch only sees far
// past it) keeps each cluster once.
TEST(FatClusterRuns, BoundedWalksKeepEachClusterOnce)
{
    std::vector<uint32_t> ring; // 60 .. 159 and back to 60
    for (uint32_t k = 60; k < 160; ++k)
        ring.push_back(k);
    ring.push_back(60);
    std::vector<uint32_t> twenty; // 10 .. 29, ended
    for (uint32_t k = 10; k < 30; ++k)
        twenty.push_back(k);
    std::vector<uint32_t> tail; // 170 .. 179, then a ring of 60 from 40
    for (uint32_t k = 170; k < 180; ++k)
        tail.push_back(k);
    for (uint32_t k = 40; k < 100; ++k)
        tail.push_back(k);
    tail.push_back(40);
    struct Case {
        const char* what;
        const std::vector<uint32_t>* chain;
        bool ended;
        uint32_t perCluster;
        uint64_t bound;
        Runs runs;
        uint32_t clusters;
        uint32_t last;
    };
    const Case cases[] = {
        {"longer than the bound", &twenty, true, 1, 8, {{108, 8}}, 8, 17},
        {"shorter than the bound", &twenty, true, 1, 64, {{108, 20}}, 20, 29},
        {"bound in part of a cluster", &twenty, true, 4, 10, {{132, 8}}, 2, 11},
        {"bound below one cluster", &twenty, true, 4, 3, {{132, 4}}, 1, 10},
        {"ring repeating within the bound", &ring, false, 1, 150, {{158, 100}}, 100, 159},
        {"lead and ring within the bound", &tail, false, 1, 100, {{268, 10}, {138, 60}}, 70, 99},
        {"ring repeating past the bound", &ring, false, 1, 30, {{158, 30}}, 30, 89},
    };
    for (const Case& k : cases) {
        Chains c;
        c.Link(*k.chain, k.ended);
        EXPECT_EQ(c.Walk(k.chain->front(), UINT64_MAX, false, k.perCluster, k.bound), k.runs) << k.what;
        EXPECT_EQ(c.runs.clusterCount, k.clusters) << k.what;
        EXPECT_EQ(c.runs.lastCluster, k.last) << k.what;
        if (k.ended) {
            EXPECT_FALSE(c.runs.broken) << k.what;
        }
    }
}

} // namespace
