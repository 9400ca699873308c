// Growing, cutting and freeing chains for the write interface.
#include "MemorySectors.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatChainAllocation.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Volume {
    Volume() : disk(16)
    {
        table.Setup(&disk, 4, 1, 4, 2, 0, 100);
        uint32_t last = 0;
        table.CountFree(last);
    }
    std::vector<uint32_t> Chain(uint32_t first)
    {
        std::vector<uint32_t> out;
        for (uint32_t c = first; c >= 2 && c <= 100 && out.size() < 200; c = table.Get(c))
            out.push_back(c);
        return out;
    }
    MemorySectors disk;
    CKFatTable table;
};

TEST(FatChainAllocation, NewChainGrowsAndShrinks)
{
    Volume v;
    ASSERT_TRUE(v.table.Set(3, CKFatTable::kEndOfChain)); // in use by another file
    v.table.SetHint(1);
    uint32_t first = 0;
    std::vector<uint32_t> added;
    ASSERT_EQ(ResizeClusterChain(v.table, first, 2049, 1024, &added), 0);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(v.Chain(first), (std::vector<uint32_t>{2, 4, 5}));
    EXPECT_EQ(added, (std::vector<uint32_t>{2, 4, 5}));
    EXPECT_EQ(v.table.GetFreeCount(), 99u - 4);
    EXPECT_FALSE(v.table.IsDirty());
    // Both FAT copies on disk.
    EXPECT_EQ(std::memcmp(v.disk.At(1), v.disk.At(5), 2048), 0);

    // Shrinking frees what follows the last cluster kept.
    ASSERT_EQ(ResizeClusterChain(v.table, first, 1024, 1024, nullptr), 0);
    EXPECT_EQ(v.Chain(first), (std::vector<uint32_t>{2}));
    EXPECT_EQ(v.table.Get(4), 0u);
    EXPECT_EQ(v.table.Get(5), 0u);
    EXPECT_EQ(v.table.GetFreeCount(), 99u - 2);
    // Size 0 frees the chain entirely.
    ASSERT_EQ(ResizeClusterChain(v.table, first, 0, 1024, nullptr), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(v.table.Get(2), 0u);
}

TEST(FatChainAllocation, FullVolumeBrokenAndLoopingChains)
{
    Volume v;
    uint32_t first = 0;
    EXPECT_EQ(ResizeClusterChain(v.table, first, 1024 * 200, 1024, nullptr), 112);
    EXPECT_EQ(v.Chain(first).size(), 99u) << "what was linked stays linked";
    EXPECT_EQ(v.table.GetFreeCount(), 0u);
    uint32_t none = 0;
    EXPECT_EQ(ResizeClusterChain(v.table, none, 1, 1024, nullptr), 112);

    Volume b;
    ASSERT_TRUE(b.table.Set(10, 11));
    ASSERT_TRUE(b.table.Set(11, 0)); // 11 claims to be free: the chain is broken
    uint32_t broken = 10;
    EXPECT_EQ(ResizeClusterChain(b.table, broken, 5000, 1024, nullptr), 23);
    EXPECT_EQ(b.table.Get(11), 0u) << "nothing is guessed";

    // 20 -> 21 -> 22 -> 21: cutting after 22 must not free 21.
    ASSERT_TRUE(b.table.Set(20, 21));
    ASSERT_TRUE(b.table.Set(21, 22));
    ASSERT_TRUE(b.table.Set(22, 21));
    uint32_t loop = 20;
    EXPECT_EQ(ResizeClusterChain(b.table, loop, 3000, 1024, nullptr), 23);
    EXPECT_EQ(b.table.Get(21), 22u);
    // Freeing a looping chain frees each cluster once and ends.
    EXPECT_EQ(FreeClusterChain(b.table, 20), 0);
    EXPECT_EQ(b.table.Get(20) | b.table.Get(21) | b.table.Get(22), 0u);
}

} // namespace
