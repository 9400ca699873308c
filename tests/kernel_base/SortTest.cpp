/*
 * Runs QuickSort and SelectionSort through index-based compare and swap callbacks over a
 * Container, which reaches the callbacks as a void pointer. The callbacks count their calls and
 * record an index outside the vector, so a test can check bounds and cost as well as order.
 * ExpectSorted builds the container from plain keys, sorts an inclusive range and compares the
 * outcome with std::stable_sort. Other tests call the sorts directly to pin down ties, swap
 * counts, empty ranges and an inconsistent comparison.
 */
#include "kernel/base/KernelSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

struct Item {
    int key;
    int id; // original position, to check that nothing is lost or doubled
};

struct Container {
    std::vector<Item> items;
    int64_t compares = 0;
    int64_t swaps = 0;
    // Stays set once raised: from then on CompareItems answers 0 and SwapItems moves nothing, so a
    // bad index ends in a failed expectation and not in an access outside the vector.
    bool outOfRange = false;
};

// Tests against the whole vector, not the range being sorted; ExpectSorted catches swaps that
// leave a narrower range by comparing ids.
void Check(Container& c, int32_t i, int32_t j)
{
    if (i < 0 || j < 0 || static_cast<size_t>(i) >= c.items.size() || static_cast<size_t>(j) >= c.items.size())
        c.outOfRange = true;
}

int16_t CompareItems(void* p, int32_t i, int32_t j)
{
    Container& c = *static_cast<Container*>(p);
    Check(c, i, j);
    ++c.compares;
    if (c.outOfRange)
        return 0;
    const int a = c.items[static_cast<size_t>(i)].key, b = c.items[static_cast<size_t>(j)].key;
    return static_cast<int16_t>(a < b ? -1 : (a > b ? 1 : 0));
}

void SwapItems(void* p, int32_t i, int32_t j)
{
    Container& c = *static_cast<Container*>(p);
    Check(c, i, j);
    ++c.swaps;
    if (!c.outOfRange)
        std::swap(c.items[static_cast<size_t>(i)], c.items[static_cast<size_t>(j)]);
}

using SortFn = void (*)(void*, int32_t, int32_t, bool, SortCompare, SortSwap);

std::vector<int> Keys(const std::vector<Item>& v)
{
    std::vector<int> k;
    for (const Item& i : v)
        k.push_back(i.key);
    return k;
}

// Takes a copy because it sorts the ids: two vectors give equal results when they hold the same
// items in whatever order.
std::vector<int> Ids(std::vector<Item> v)
{
    std::vector<int> ids;
    for (const Item& i : v)
        ids.push_back(i.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Sorts items[first..last] with fn and checks it against std::stable_sort.
void ExpectSorted(SortFn fn, const std::vector<int>& keys, int32_t first, int32_t last, bool ascending)
{
    Container c;
    for (size_t i = 0; i < keys.size(); ++i)
        c.items.push_back(Item{keys[i], static_cast<int>(i)});
    std::vector<Item> expected = c.items;
    // With no keys the callers pass last = -1, and the iterators below must not be formed from
    // that. Since last is inclusive, the end iterator is one past it.
    if (last >= first) {
        auto b = expected.begin() + first, e = expected.begin() + last + 1;
        if (ascending)
            std::stable_sort(b, e, [](const Item& x, const Item& y) { return x.key < y.key; });
        else
            std::stable_sort(b, e, [](const Item& x, const Item& y) { return x.key > y.key; });
    }
    fn(&c, first, last, ascending, CompareItems, SwapItems);
    ASSERT_FALSE(c.outOfRange) << keys.size();
    // Keys are compared in order but ids only as a set, because equal keys may end up in a
    // different order than a stable sort leaves them.
    EXPECT_EQ(Keys(c.items), Keys(expected)) << keys.size() << (ascending ? " up" : " down");
    EXPECT_EQ(Ids(c.items), Ids(expected));
    // Outside the range nothing moves.
    for (int32_t i = 0; i < static_cast<int32_t>(keys.size()); ++i) {
        if (i < first || i > last) {
            EXPECT_EQ(c.items[static_cast<size_t>(i)].id, i);
        }
    }
}

// Draws from -distinct to distinct inclusive, so distinct = 1 gives the three keys -1, 0 and 1 and
// therefore many ties.
std::vector<int> RandomKeys(std::mt19937& rng, size_t n, int distinct)
{
    std::uniform_int_distribution<int> d(-distinct, distinct);
    std::vector<int> k(n);
    for (int& x : k)
        x = d(rng);
    return k;
}

} // namespace

TEST(Sort, QuickSortMatchesStdSort)
{
    std::mt19937 rng(20240601);
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 40; ++n)
        sizes.push_back(n);
    for (size_t n : {63u, 64u, 65u, 100u, 257u, 500u, 1000u, 1999u, 2000u})
        sizes.push_back(n);
    for (size_t n : sizes) {
        for (int distinct : {1, 3, 1000000}) {
            const std::vector<int> keys = RandomKeys(rng, n, distinct);
            for (bool up : {true, false}) {
                ExpectSorted(QuickSort, keys, 0, static_cast<int32_t>(n) - 1, up);
                // Leaves two items outside the range at each end; the smallest case, n = 5, sorts
                // the single index 2.
                if (n > 4)
                    ExpectSorted(QuickSort, keys, 2, static_cast<int32_t>(n) - 3, up);
            }
        }
    }
}

TEST(Sort, QuickSortOrderedAndEqualInputs)
{
    for (size_t n : {11u, 12u, 100u, 2000u}) {
        std::vector<int> up(n), down(n), same(n, 7), organ(n);
        for (size_t i = 0; i < n; ++i) {
            up[i] = static_cast<int>(i);
            down[i] = static_cast<int>(n - i);
            // Rises and then falls: n = 12 gives 0 to 5 followed by 6 down to 1.
            organ[i] = static_cast<int>(i < n / 2 ? i : n - i);
        }
        for (const auto& keys : {up, down, same, organ})
            for (bool asc : {true, false})
                ExpectSorted(QuickSort, keys, 0, static_cast<int32_t>(n) - 1, asc);
    }
}

TEST(Sort, SelectionSortMatchesStdSort)
{
    std::mt19937 rng(7);
    for (size_t n = 0; n <= 64; ++n)
        for (int distinct : {1, 2, 1000})
            for (bool up : {true, false})
                ExpectSorted(SelectionSort, RandomKeys(rng, n, distinct), 0, static_cast<int32_t>(n) - 1, up);
}

TEST(Sort, SelectionSortTieRules)
{
    // Ascending: the first of equal smallest goes front, so equal keys
    // already in place never move. Descending: the last of equal largest.
    Container c;
    c.items = {{1, 0}, {1, 1}, {1, 2}};
    SelectionSort(&c, 0, 2, true, CompareItems, SwapItems);
    EXPECT_EQ(c.swaps, 0);
    SelectionSort(&c, 0, 2, false, CompareItems, SwapItems);
    EXPECT_EQ(c.items[0].id, 2);
}

TEST(Sort, ShortRangesAreSortedBySelection)
{
    // Up to 11 elements: exactly the comparisons of a selection sort.
    for (int32_t n = 2; n <= 11; ++n) {
        std::mt19937 rng(static_cast<uint32_t>(n));
        const std::vector<int> keys = RandomKeys(rng, static_cast<size_t>(n), 100);
        Container q, s;
        for (int i = 0; i < n; ++i) {
            q.items.push_back(Item{keys[static_cast<size_t>(i)], i});
            s.items.push_back(Item{keys[static_cast<size_t>(i)], i});
        }
        QuickSort(&q, 0, n - 1, true, CompareItems, SwapItems);
        SelectionSort(&s, 0, n - 1, true, CompareItems, SwapItems);
        // Each pass compares the front item with all items after it, so n = 11 takes 10 + 9 + ...
        // + 1 = 55 comparisons.
        EXPECT_EQ(q.compares, int64_t{n} * (n - 1) / 2) << n;
        EXPECT_EQ(q.swaps, s.swaps) << n;
    }
}

TEST(Sort, EmptyAndInvertedRangesDoNothing)
{
    Container c;
    c.items = {{2, 0}, {1, 1}};
    QuickSort(&c, 1, 0, true, CompareItems, SwapItems);
    QuickSort(&c, 1, 1, true, CompareItems, SwapItems);
    SelectionSort(&c, 1, 0, true, CompareItems, SwapItems);
    // Keys 2 and 1 are out of order here, so a sort that ran would swap them; without a compare
    // function it must return with the items untouched.
    QuickSort(&c, 0, 1, true, nullptr, SwapItems);
    EXPECT_EQ(c.compares + c.swaps, 0);
    EXPECT_EQ(c.items[0].key, 2);
}

TEST(Sort, InconsistentCompareStaysInRange)
{
    // A broken order (as from damaged entries) must not drive the sort past
    // its range.
    Container c;
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i)
        c.items.push_back(Item{static_cast<int>(rng() % 50), i});
    QuickSort(
        &c, 0, 499, true,
        [](void* p, int32_t i, int32_t j) -> int16_t {
            Container& ct = *static_cast<Container*>(p);
            Check(ct, i, j);
            // The answer follows the call count alone, repeating -1, 1, 1 whatever the indices, so
            // the same pair can compare differently each time.
            return static_cast<int16_t>(ct.compares++ % 3 == 0 ? -1 : 1); // always "below"
        },
        SwapItems);
    EXPECT_FALSE(c.outOfRange);
    EXPECT_EQ(Ids(c.items).size(), 500u);
    EXPECT_EQ(Ids(c.items).back(), 499);
}
