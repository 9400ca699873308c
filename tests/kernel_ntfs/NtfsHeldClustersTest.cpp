// The held-cluster set the check before the first write builds from every
// record in use: runs that share a cluster (in any order they were met),
// and runs holding a cluster the volume bitmap calls free, where the
// bitmap is read piece by piece (the pieces of 512 Ki clusters meet at a
// byte, and a run may end one cluster into the next piece).
#include "kernel/fs/ntfs/write/NtfsHeldClusters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using ntfs::HeldClusters;
using ntfs::sHeldRun;

namespace {

struct sRun {
    int64_t start, count;
    uint32_t record;
};

struct sSharedCase {
    const char* what;
    std::vector<sRun> runs;
    bool shared;
    uint32_t first, second; // records of the pair found
};

class NtfsHeldShared : public ::testing::TestWithParam<sSharedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Runs, NtfsHeldShared,
    ::testing::Values(
        sSharedCase{"adjacent", {{10, 5, 30}, {15, 5, 31}, {0, 10, 7}}, false, 0, 0},
        sSharedCase{"lastClusterOfOne", {{20, 5, 31}, {10, 11, 30}}, true, 30, 31},
        sSharedCase{"insideALongerOne", {{0, 100, 40}, {200, 3, 41}, {60, 10, 42}, {10, 5, 43}}, true, 40, 43},
        sSharedCase{"twoOfOneFile", {{5000, 8, 64}, {5004, 8, 64}}, true, 64, 64},
        // A run longer than 2^32 clusters is kept in pieces, which touch only.
        sSharedCase{"hugeRunInPieces", {{1, (int64_t{1} << 33) + 5, 9}, {(int64_t{1} << 33) + 6, 4, 10}}, false, 0, 0}),
    [](const ::testing::TestParamInfo<sSharedCase>& i) { return std::string(i.param.what); });

} // namespace

TEST_P(NtfsHeldShared, FindsTheFirstPairSharingACluster)
{
    const sSharedCase& c = GetParam();
    HeldClusters held;
    for (const sRun& r : c.runs)
        held.Add(r.start, r.count, r.record);
    sHeldRun a, b;
    ASSERT_EQ(held.FindShared(a, b), c.shared);
    if (c.shared) {
        EXPECT_EQ(a.record, c.first);
        EXPECT_EQ(b.record, c.second);
        EXPECT_LT(b.start, a.start + static_cast<int64_t>(a.count));
    }
}

namespace {

constexpr int64_t kPieceClusters = 64 * 1024 * 8;

struct sFreeCase {
    const char* what;
    std::vector<sRun> runs;
    std::vector<int64_t> freeClusters; // clear bits of a bitmap otherwise full
    HeldClusters::Verdict verdict;
    uint32_t record;           // of the run found
    std::set<int64_t> pieces;  // bitmap pieces read (by first byte)
};

class NtfsHeldFree : public ::testing::TestWithParam<sFreeCase> {};

constexpr int64_t kClusters = 3 * kPieceClusters + 100;

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, NtfsHeldFree,
    ::testing::Values(
        sFreeCase{"sound", {{0, 16, 7}, {kPieceClusters - 3, 9, 30}}, {16, kPieceClusters + 6}, HeldClusters::Verdict::Sound,
                  0, {0, kPieceClusters / 8}},
        // The free cluster is the first of the next piece, the run's last.
        sFreeCase{"lastClusterInNextPiece", {{kPieceClusters - 8, 9, 31}}, {kPieceClusters},
                  HeldClusters::Verdict::FreeHeld, 31, {0, kPieceClusters / 8}},
        // Inside a whole byte, and a lone bit at a run's first cluster.
        sFreeCase{"wholeByteRun", {{800, 64, 32}, {2000, 3, 33}}, {843}, HeldClusters::Verdict::FreeHeld, 32, {0}},
        sFreeCase{"oddStart", {{800, 64, 32}, {2001, 3, 33}}, {2001}, HeldClusters::Verdict::FreeHeld, 33, {0}},
        // Pieces no run lies in are not read; clusters past the volume are
        // not the bitmap's.
        sFreeCase{"farPieceOnly", {{3 * kPieceClusters + 10, 90, 34}, {kClusters, 500, 35}}, {kClusters},
                  HeldClusters::Verdict::Sound, 0, {3 * kPieceClusters / 8}},
        sFreeCase{"lastCluster", {{kClusters - 4, 4, 36}}, {kClusters - 1}, HeldClusters::Verdict::FreeHeld, 36,
                  {3 * kPieceClusters / 8}}),
    [](const ::testing::TestParamInfo<sFreeCase>& i) { return std::string(i.param.what); });

} // namespace

TEST_P(NtfsHeldFree, FindsAHeldClusterTheBitmapCallsFree)
{
    const sFreeCase& c = GetParam();
    std::vector<uint8_t> bitmap(static_cast<size_t>((kClusters + 7) / 8), 0xFF);
    for (int64_t f : c.freeClusters) {
        if (f < kClusters)
            bitmap[static_cast<size_t>(f / 8)] &= static_cast<uint8_t>(~(1u << (f % 8)));
    }
    HeldClusters held;
    for (const sRun& r : c.runs)
        held.Add(r.start, r.count, r.record);
    std::set<int64_t> read;
    sHeldRun found;
    const auto verdict = held.FindFreeHeld(
        kClusters,
        [&](int64_t byte, uint32_t count, uint8_t* out) {
            EXPECT_LE(byte + count, static_cast<int64_t>(bitmap.size())) << "read past the bitmap";
            read.insert(byte);
            std::copy(bitmap.begin() + byte, bitmap.begin() + byte + count, out);
            return true;
        },
        found);
    EXPECT_EQ(verdict, c.verdict);
    if (c.verdict == HeldClusters::Verdict::FreeHeld) {
        EXPECT_EQ(found.record, c.record);
    }
    EXPECT_EQ(read, c.pieces);
}

TEST(NtfsHeldFreeRead, ABitmapThatCannotBeReadIsNoVerdictOfSound)
{
    HeldClusters held;
    held.Add(10, 5, 40);
    sHeldRun found;
    EXPECT_EQ(held.FindFreeHeld(1000, [](int64_t, uint32_t, uint8_t*) { return false; }, found),
              HeldClusters::Verdict::Unreadable);
}
