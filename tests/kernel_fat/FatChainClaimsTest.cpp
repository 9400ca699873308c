// Claiming the chains of live files and folders: each chain whole, as the
// table links it, past where a file's size would stop; a cluster of a
// chain the table calls free, and one that two chains (or one chain twice)
// reach, are told; a chain ends on any entry that names no cluster.
#include "MemorySectors.h"
#include "kernel/fs/fat/CKFatChainClaims.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatClusterRuns.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using R = CKFatChainClaims::Result;
constexpr uint32_t kEnd = CKFatTable::kEndOfChain;

struct sClaimCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> entries; // cluster, entry (FAT16 values)
    std::vector<uint32_t> firsts;                        // claimed in turn
    std::vector<R> results;
};

void PrintTo(const sClaimCase& c, std::ostream* os) { *os << c.name; }

class FatChainClaims : public ::testing::TestWithParam<sClaimCase> {};

INSTANTIATE_TEST_SUITE_P(
    Chains, FatChainClaims,
    ::testing::Values(
        sClaimCase{"apart", {{2, 3}, {3, kEnd}, {5, 6}, {6, kEnd}}, {2, 5}, {R::Held, R::Held}},
        // The first chain's last entry bends into the second's middle,
        // whichever is claimed first.
        sClaimCase{"bent_into_another", {{2, 3}, {3, 6}, {5, 6}, {6, 7}, {7, kEnd}}, {2, 5}, {R::Held, R::Shared}},
        sClaimCase{"bent_into_another_claimed_first", {{2, 3}, {3, 6}, {5, 6}, {6, 7}, {7, kEnd}}, {5, 2},
                   {R::Held, R::Shared}},
        // Into another's first cluster: the entry naming it meets the claim.
        sClaimCase{"bent_into_a_start", {{2, 3}, {3, 5}, {5, 6}, {6, kEnd}}, {2, 5}, {R::Held, R::Shared}},
        sClaimCase{"two_entries_one_chain", {{2, 3}, {3, kEnd}}, {2, 2}, {R::Held, R::Shared}},
        sClaimCase{"loops_back", {{2, 3}, {3, 4}, {4, 3}}, {2}, {R::Shared}},
        sClaimCase{"points_at_itself", {{2, 2}}, {2}, {R::Shared}},
        // A cluster the table calls free in the middle or at the end.
        sClaimCase{"free_in_the_middle", {{2, 3}, {3, 0}, {4, 5}, {5, kEnd}}, {2}, {R::Free}},
        sClaimCase{"free_first", {}, {2}, {R::Free}},
        // Ends on values that name no cluster: the chain is what it links.
        sClaimCase{"ends_on_bad", {{2, 3}, {3, 0xFFF7}, {4, kEnd}}, {2, 4}, {R::Held, R::Held}},
        sClaimCase{"ends_out_of_range", {{2, 3}, {3, 500}, {4, kEnd}}, {2, 4}, {R::Held, R::Held}},
        sClaimCase{"ends_on_reserved", {{2, 0xFFF0}, {3, 1}}, {2, 3}, {R::Held, R::Held}},
        sClaimCase{"first_out_of_range", {}, {0, 1, 101, 0xFFFF}, {R::Held, R::Held, R::Held, R::Held}}),
    [](const ::testing::TestParamInfo<sClaimCase>& i) { return std::string(i.param.name); });

TEST_P(FatChainClaims, TellsFreeAndSharedClusters)
{
    const sClaimCase& c = GetParam();
    MemorySectors disk(16);
    CKFatTable table;
    table.Setup(&disk, 4, 1, 4, 2, 0, 100);
    for (const auto& [cluster, entry] : c.entries)
        ASSERT_TRUE(table.Set(cluster, entry));
    CKFatChainClaims claims(table, 20, 2);
    ASSERT_EQ(c.firsts.size(), c.results.size());
    for (size_t i = 0; i < c.firsts.size(); ++i)
        EXPECT_EQ(claims.Claim(c.firsts[i]), c.results[i]) << "claim " << i;
}

// A folder's chain gives the sectors of its first clusters, up to the
// bound, and is still claimed whole.
TEST(FatChainClaimsRuns, FolderRunsUpToTheBound)
{
    MemorySectors disk(16);
    CKFatTable table;
    table.Setup(&disk, 4, 1, 4, 2, 0, 100);
    for (const auto& [cluster, entry] : std::vector<std::pair<uint32_t, uint32_t>>{{10, 11}, {11, 20}, {20, 30}, {30, kEnd}})
        ASSERT_TRUE(table.Set(cluster, entry));
    CKFatChainClaims claims(table, 100, 2);
    sFatRuns runs;
    EXPECT_EQ(claims.Claim(10, &runs, 6), R::Held);
    EXPECT_EQ(runs.firstSector, (std::vector<uint64_t>{116, 136}));
    EXPECT_EQ(runs.sectorCount, (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(claims.Claim(30), R::Shared) << "past the bound, still claimed";
}

} // namespace
