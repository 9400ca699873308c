// The segmented vector: against std::vector under random operation
// sequences, the growth and block rules, and clean failure when memory or
// addressable size runs out.
#include "kernel/base/tVECTOR.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Record40 {
    uint32_t key;
    uint8_t body[36];
    bool operator==(const Record40&) const = default;
};
static_assert(sizeof(Record40) == 40);

template <typename T>
T MakeValue(std::mt19937& rng)
{
    T v;
    unsigned char* p = reinterpret_cast<unsigned char*>(&v);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<unsigned char>(rng());
    return v;
}

template <typename T>
bool Same(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The data through the raw blocks, and every element (or, while a random
// sequence runs, a sample of them) through GetAt.
template <typename T, typename H>
void ExpectEqual(const tVECTOR<T, H>& v, const std::vector<T>& model, std::mt19937* sample = nullptr)
{
    ASSERT_EQ(v.GetCount(), model.size());
    if (sample) {
        for (int k = 0; k < 64 && !model.empty(); ++k) {
            const uint32_t i = static_cast<uint32_t>((*sample)() % model.size());
            ASSERT_TRUE(Same(*v.GetAt(i), model[i])) << "element " << i;
        }
    } else {
        uint32_t i = 0;
        while (i < model.size() && Same(*v.GetAt(i), model[i]))
            ++i;
        ASSERT_EQ(i, model.size()) << "first difference";
    }
    const uint32_t bs = v.GetBlockSize();
    for (uint32_t done = 0, b = 0; done < model.size(); done += bs, ++b) {
        const T* block = v.GetBlock(static_cast<uint16_t>(b));
        ASSERT_NE(block, nullptr);
        const size_t n = std::min<size_t>(bs, model.size() - done);
        ASSERT_EQ(std::memcmp(block, model.data() + done, n * sizeof(T)), 0) << "block " << b;
    }
    ASSERT_TRUE(Same(*v.GetAt(static_cast<uint32_t>(model.size())), v.GetFill()));
}

// Random Add / SetAt / RemoveAt / RemoveLast / SetSize / Copy / SetFill,
// sized so that the sequences run across several block boundaries.
template <typename T>
void RunDifferential(uint32_t seed, int steps)
{
    std::mt19937 rng(seed);
    tVECTOR<T> v;
    std::vector<T> model;
    const uint32_t bs = v.GetBlockSize();
    const uint32_t limit = 2 * bs + bs / 2;
    uint32_t blocksReached = 0;
    auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0u; };

    for (int step = 0; step < steps; ++step) {
        // Full blocks never move while the vector grows or shrinks.
        std::vector<const T*> fullBlocks;
        for (uint32_t b = 0; b < v.GetCapacity() / bs; ++b)
            fullBlocks.push_back(v.GetBlock(static_cast<uint16_t>(b)));
        bool replaced = false;

        const uint32_t op = pick(100);
        const uint32_t count = v.GetCount();
        if (op < 35) {
            // A burst of appends, sometimes long enough to fill a block.
            const uint32_t n = pick(8) == 0 ? pick(bs) : 1 + pick(3 * v.GetGrowStep());
            for (uint32_t k = 0; k < n && model.size() < limit; ++k) {
                const T x = MakeValue<T>(rng);
                ASSERT_EQ(v.Add(x), 1);
                model.push_back(x);
            }
        } else if (op < 50) {
            const uint32_t i = pick(count + 2);
            const T x = MakeValue<T>(rng);
            ASSERT_EQ(v.SetAt(i, x), i < count ? 1 : 0);
            if (i < count)
                model[i] = x;
        } else if (op < 58) {
            const T r = v.RemoveLast();
            if (model.empty()) {
                ASSERT_TRUE(Same(r, v.GetFill()));
            } else {
                ASSERT_TRUE(Same(r, model.back()));
                model.pop_back();
            }
        } else if (op < 63) {
            const uint32_t i = pick(8) == 0 ? count : pick(count);
            const T r = v.RemoveAt(i);
            if (i < count) {
                ASSERT_TRUE(Same(r, model[i]));
                model.erase(model.begin() + i);
            } else {
                ASSERT_TRUE(Same(r, v.GetFill()));
            }
        } else if (op < 83) {
            // Shrink, regrow within the capacity, or grow past it.
            uint32_t n;
            switch (pick(3)) {
            case 0: n = pick(count + 1); break;
            case 1: n = count + pick(v.GetCapacity() - count + 1); break;
            default: n = count + pick(bs / 2 + bs / 3); break;
            }
            n = std::min(n, limit);
            ASSERT_EQ(v.SetSize(n), 1);
            model.resize(n, v.GetFill());
        } else if (op < 88) {
            // Copy out into a fresh vector, then back over the used one.
            tVECTOR<T> other;
            other.SetFill(MakeValue<T>(rng));
            ASSERT_EQ(other.Copy(v), 1);
            ExpectEqual(other, model);
            ASSERT_EQ(v.Copy(other), 1);
            replaced = true;
        } else if (op < 92) {
            v.SetFill(MakeValue<T>(rng));
        } else {
            const uint32_t i = pick(count + 3);
            ASSERT_TRUE(Same(*v.GetAt(i), i < count ? model[i] : v.GetFill()));
        }

        ASSERT_EQ(v.GetCount(), model.size());
        blocksReached = std::max(blocksReached, v.GetCount() / bs + 1);
        ASSERT_GE(v.GetCapacity(), v.GetCount());
        ASSERT_EQ(v.GetCapacity() % v.GetGrowStep(), 0u);
        if (!replaced) {
            for (uint32_t b = 0; b < fullBlocks.size(); ++b)
                ASSERT_EQ(v.GetBlock(static_cast<uint16_t>(b)), fullBlocks[b]) << "block " << b << " moved";
        }
        if (step % 8 == 0 || op >= 58)
            ExpectEqual(v, model, &rng);
    }
    ExpectEqual(v, model);
    // The sequence must have run across block boundaries to mean anything.
    EXPECT_GE(blocksReached, 3u);
}

TEST(Vector, MatchesStdVectorUnderRandomOperations)
{
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        RunDifferential<unsigned char>(seed, 250);
        RunDifferential<int64_t>(seed, 400);
        RunDifferential<void*>(seed, 400);
        RunDifferential<Record40>(seed, 1000);
    }
}

// Step and block size follow from the element size on every build: the
// step is the number of elements in 1 KiB (at least one), the block the
// number in 1 MiB rounded down to whole steps.
template <typename T>
void ExpectSizingRule()
{
    // On the heap: the fill element of the largest type does not fit a thread's stack.
    auto owner = std::make_unique<tVECTOR<T>>();
    tVECTOR<T>& v = *owner;
    const uint64_t step = v.GetGrowStep(), block = v.GetBlockSize();
    ASSERT_GE(step, 1u);
    if (sizeof(T) <= 1024) {
        EXPECT_LE(step * sizeof(T), 1024u);
        EXPECT_GT((step + 1) * sizeof(T), 1024u);
    } else {
        EXPECT_EQ(step, 1u);
    }
    EXPECT_EQ(block % step, 0u);
    EXPECT_GE(block, step);
    if (step * sizeof(T) <= 1048576) {
        EXPECT_LE(block * sizeof(T), 1048576u);
        EXPECT_GT((block + step) * sizeof(T), 1048576u);
    }
    EXPECT_EQ(v.GetCount(), 0u);
    EXPECT_EQ(v.GetCapacity(), 0u);
    EXPECT_EQ(v.GetBlock(0), nullptr);
}

struct Odd3 {
    uint8_t b[3];
};
struct Big {
    uint8_t b[5000];
};
struct Huge {
    uint8_t b[1048576 + 8];
};

TEST(Vector, StepAndBlockSizeFollowTheElementSize)
{
    ExpectSizingRule<unsigned char>();
    ExpectSizingRule<int64_t>();
    ExpectSizingRule<void*>();
    ExpectSizingRule<uint32_t>();
    ExpectSizingRule<Record40>();
    ExpectSizingRule<Odd3>();
    ExpectSizingRule<Big>();
    ExpectSizingRule<Huge>();
    // Sizes that do not depend on the build.
    EXPECT_EQ((tVECTOR<unsigned char>::kGrowStep), 1024);
    EXPECT_EQ((tVECTOR<unsigned char>::kBlockSize), 1048576u);
    EXPECT_EQ((tVECTOR<int64_t>::kGrowStep), 128);
    EXPECT_EQ((tVECTOR<int64_t>::kBlockSize), 131072u);
    EXPECT_EQ((tVECTOR<Record40>::kGrowStep), 25);
    EXPECT_EQ((tVECTOR<Record40>::kBlockSize), 26200u);
    EXPECT_EQ((tVECTOR<Huge>::kBlockSize), 1u);
}

TEST(Vector, GrowsTheLastBlockThenStartsANewOne)
{
    tVECTOR<void*> v;
    const uint32_t step = v.GetGrowStep(), bs = v.GetBlockSize();
    ASSERT_EQ(v.Add(nullptr), 1);
    EXPECT_EQ(v.GetCapacity(), step);
    for (uint32_t i = 1; i <= step; ++i)
        ASSERT_EQ(v.Add(&v), 1);
    EXPECT_EQ(v.GetCount(), step + 1);
    EXPECT_EQ(v.GetCapacity(), 2 * step);
    EXPECT_EQ(v.GetBlock(1), nullptr);

    while (v.GetCount() < bs)
        ASSERT_EQ(v.Add(&v), 1);
    EXPECT_EQ(v.GetCapacity(), bs);
    void** first = v.GetBlock(0);
    EXPECT_EQ(v.GetBlock(1), nullptr);
    ASSERT_EQ(v.Add(nullptr), 1);
    EXPECT_EQ(v.GetBlock(0), first);
    ASSERT_NE(v.GetBlock(1), nullptr);
    EXPECT_EQ(v.GetCapacity(), bs + step);
    EXPECT_EQ(v.GetAt(bs - 1), first + bs - 1);
    EXPECT_EQ(v.GetAt(bs), v.GetBlock(1));
}

TEST(Vector, OutOfRangeAndEmptyAccessAnswerTheFillElement)
{
    tVECTOR<int64_t> v;
    v.SetFill(-7);
    EXPECT_EQ(v.RemoveLast(), -7);
    EXPECT_EQ(v.GetCount(), 0u);
    EXPECT_EQ(v.RemoveAt(0), -7);
    EXPECT_EQ(*v.GetAt(0), -7);
    for (int64_t x = 1; x <= 5; ++x)
        ASSERT_EQ(v.Add(x), 1);
    EXPECT_EQ(v.GetAt(5), &v.GetFill());
    EXPECT_EQ(v.SetAt(5, 99), 0);
    EXPECT_EQ(v.GetAt(UINT32_MAX), &v.GetFill());
    EXPECT_EQ(v.RemoveAt(5), -7);
    EXPECT_EQ(v.GetCount(), 5u);

    tVECTOR<char> abc;
    abc.Add('A');
    abc.Add('B');
    abc.Add('C');
    EXPECT_EQ(abc.RemoveAt(0), 'A');
    ASSERT_EQ(abc.GetCount(), 2u);
    EXPECT_EQ(*abc.GetAt(0), 'B');
    EXPECT_EQ(*abc.GetAt(1), 'C');
}

TEST(Vector, SectorBuffersLieInOneBlockBelowOneMebibyte)
{
    tVECTOR<unsigned char> v;
    uint32_t n = 0;
    EXPECT_TRUE(v.IsSingleBlock(&n));
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(v.SetSize(512), 1);
    EXPECT_TRUE(v.IsSingleBlock(&n));
    EXPECT_EQ(n, 512u);
    EXPECT_NE(v.GetBlock(0), nullptr);
    EXPECT_EQ(v.GetBlock(1), nullptr);

    ASSERT_EQ(v.SetSize(1048576), 1);
    EXPECT_FALSE(v.IsSingleBlock(&n));
    EXPECT_EQ(n, 1048576u);
    EXPECT_EQ(v.GetBlock(1), nullptr);
    ASSERT_EQ(v.SetSize(1048577), 1);
    EXPECT_FALSE(v.IsSingleBlock(&n));
    EXPECT_EQ(n, 1048576u);
    EXPECT_NE(v.GetBlock(1), nullptr);
    EXPECT_EQ(v.GetBlock(2), nullptr);
    EXPECT_EQ(v.GetBlock(65535), nullptr);
}

TEST(Vector, SetSizeRoundsTheCapacityAndFills)
{
    for (unsigned char fill : {0x00, 0xAA}) {
        tVECTOR<unsigned char> v;
        v.SetFill(fill);
        ASSERT_EQ(v.SetSize(3000), 1);
        EXPECT_EQ(v.GetCount(), 3000u);
        EXPECT_EQ(v.GetCapacity(), 3072u);
        const unsigned char* block = v.GetBlock(0);
        for (uint32_t i = 0; i < 3072; ++i)
            ASSERT_EQ(block[i], fill) << i;
    }
}

// Slots given up by a shrink must not bring their old contents back when
// the count grows again: a sector buffer reused for a shorter read and then
// extended would otherwise show the previous sector's bytes.
TEST(Vector, SlotsRegainedAfterAShrinkReadAsFill)
{
    tVECTOR<unsigned char> v;
    v.SetFill(0x11);
    ASSERT_EQ(v.SetSize(4096), 1);
    std::memset(v.GetBlock(0), 0xEE, 4096);
    ASSERT_EQ(v.SetSize(100), 1);
    v.RemoveLast();
    v.RemoveAt(3);
    EXPECT_EQ(v.GetCapacity(), 4096u);
    ASSERT_EQ(v.SetSize(5000), 1);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(*v.GetAt(i), i < 98 ? 0xEE : 0x11) << i;
    // Within the capacity alone, and with another filler set meanwhile.
    ASSERT_EQ(v.SetSize(10), 1);
    v.SetFill(0x22);
    ASSERT_EQ(v.SetSize(20), 1);
    for (uint32_t i = 10; i < 20; ++i)
        ASSERT_EQ(*v.GetAt(i), 0x22) << i;
}

// A heap that runs out after a given number of allocations.
struct FailingHeap {
    static inline int allocationsLeft = -1; // -1: never fail
    static void* Allocate(size_t bytes) noexcept
    {
        if (allocationsLeft == 0)
            return nullptr;
        if (allocationsLeft > 0)
            --allocationsLeft;
        return std::malloc(bytes);
    }
    static void Free(void* p) noexcept { std::free(p); }
};

template <typename T>
std::vector<T> Contents(const tVECTOR<T, FailingHeap>& v)
{
    std::vector<T> out;
    for (uint32_t i = 0; i < v.GetCount(); ++i)
        out.push_back(*v.GetAt(i));
    return out;
}

// Every allocation a growth makes may fail; the vector must then be exactly
// as before and stay usable (ASan checks that nothing leaks).
TEST(Vector, FailedGrowthLeavesTheVectorUnchanged)
{
    using V = tVECTOR<Record40, FailingHeap>;
    const uint32_t bs = V::kBlockSize;
    // Starting points: empty, a partial last block, exactly one full block,
    // a full block plus a partial one.
    for (uint32_t start : {0u, 30u, bs, bs + 40}) {
        for (int fail = 0; fail < 4; ++fail) {
            SCOPED_TRACE(testing::Message() << "start " << start << " fail after " << fail);
            V v;
            for (uint32_t i = 0; i < start; ++i) {
                Record40 r{};
                r.key = i;
                ASSERT_EQ(v.Add(r), 1);
            }
            const auto before = Contents(v);
            const uint32_t capacity = v.GetCapacity();
            Record40 x{};
            x.key = 0xABCD;

            FailingHeap::allocationsLeft = fail;
            const bool added = v.Add(x) == 1;
            FailingHeap::allocationsLeft = fail;
            // Grows across the next block boundary and beyond.
            const bool sized = v.SetSize(v.GetCount() + 2 * bs) == 1;
            FailingHeap::allocationsLeft = -1;

            if (!added && !sized) {
                EXPECT_EQ(Contents(v), before);
                EXPECT_EQ(v.GetCapacity(), capacity);
            }
            std::vector<Record40> expect = before;
            if (added)
                expect.push_back(x);
            if (sized)
                expect.resize(expect.size() + 2 * bs, Record40{});
            EXPECT_EQ(Contents(v).size(), expect.size());
            EXPECT_TRUE(Contents(v) == expect);
            ASSERT_EQ(v.Add(x), 1);
            EXPECT_EQ(v.GetAt(v.GetCount() - 1)->key, 0xABCDu);
        }
    }
}

// Counts read from a damaged disk can be anything: sizes whose rounding to
// whole steps does not fit in 32 bits are refused outright, and a size that
// fits but cannot be allocated fails without a trace.
TEST(Vector, ImpossibleSizesFailCleanly)
{
    tVECTOR<unsigned char> bytes;
    ASSERT_EQ(bytes.SetSize(10), 1);
    for (uint32_t n : {UINT32_MAX, UINT32_MAX - 1, 0xFFFFFC01u}) {
        EXPECT_EQ(bytes.SetSize(n), 0) << n;
        EXPECT_EQ(bytes.GetCount(), 10u);
        EXPECT_EQ(bytes.GetCapacity(), 1024u);
    }
    tVECTOR<Record40> records;
    EXPECT_EQ(records.SetSize(UINT32_MAX), 0);
    EXPECT_EQ(records.SetSize(UINT32_MAX - 10), 0);
    EXPECT_EQ(records.GetCapacity(), 0u);
    if (sizeof(void*) == 4) {
        // 2^31 records of 40 bytes can never fit a 32-bit address space.
        EXPECT_EQ(records.SetSize(0x80000000u), 0);
    }

    // 4 GiB of bytes: the heap runs out part-way.
    tVECTOR<unsigned char, FailingHeap> big;
    ASSERT_EQ(big.SetSize(100), 1);
    FailingHeap::allocationsLeft = 40;
    EXPECT_EQ(big.SetSize(0xFFFFFC00u), 0);
    FailingHeap::allocationsLeft = -1;
    EXPECT_EQ(big.GetCount(), 100u);
    EXPECT_EQ(big.GetCapacity(), 1024u);
    EXPECT_EQ(big.GetBlock(1), nullptr);
}

TEST(Vector, CopyTakesElementsButNotTheFiller)
{
    tVECTOR<int64_t> a, b;
    a.SetFill(5);
    b.SetFill(9);
    for (int64_t x = 0; x < 300000; ++x)
        ASSERT_EQ(a.Add(x * 3), 1);
    ASSERT_EQ(b.Copy(a), 1);
    EXPECT_EQ(b.GetCount(), 300000u);
    EXPECT_EQ(*b.GetAt(299999), 299999 * 3);
    EXPECT_EQ(*b.GetAt(300000), 9);
    ASSERT_EQ(b.Copy(b), 1);
    EXPECT_EQ(b.GetCount(), 300000u);
    tVECTOR<int64_t> empty;
    ASSERT_EQ(b.Copy(empty), 1);
    EXPECT_EQ(b.GetCount(), 0u);
    EXPECT_EQ(b.GetCapacity(), 0u);
}

} // namespace
