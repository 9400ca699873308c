// The list's sort stays inside its range whatever the comparison answers,
// sorts like the standard sort when the comparison is sound, and stops early
// when told.
#include "app/GuardedSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

// Runs guardedsort::IntroSort over int arrays and checks the result against std::sort, its
// behaviour under comparisons that contradict themselves, and an early end. Each call gets the
// data pointer, the count, the comparison and an atomic flag; the flag stays false except in the
// last test, where the comparison itself raises it.
TEST(GuardedSort, SortsLikeTheStandardSortAtEverySize)
{
    std::mt19937 rng(7);
    std::atomic<bool> stop{false};
    for (size_t n : {0u, 1u, 2u, 31u, 32u, 33u, 100u, 1000u, 50000u}) {
        for (int dup : {0, 1}) {
            std::vector<int> v(n);
            for (auto& x : v)
                x = dup ? static_cast<int>(rng() % 5) : static_cast<int>(rng());
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            guardedsort::IntroSort(v.data(), v.size(), [](int a, int b) { return a < b; }, stop);
            EXPECT_EQ(v, expected) << n;
        }
    }
    // Already sorted and reversed inputs (the quick sort's bad cases).
    std::vector<int> v(20000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int>(v.size() - i);
    guardedsort::IntroSort(v.data(), v.size(), [](int a, int b) { return a < b; }, stop);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(GuardedSort, InconsistentComparisonsStayInsideAndKeepEveryElement)
{
    std::atomic<bool> stop{false};
    const std::vector<std::function<bool(int, int)>> liars = {
        [](int, int) { return true; },
        [](int, int) { return false; },
        [](int a, int b) { return a <= b; },
        [n = 0u](int, int) mutable { return (++n * 2654435761u) >> 31; },
    };
    for (const auto& liar : liars) {
        for (size_t n : {5u, 33u, 1000u, 30000u}) {
            std::vector<int> v(n);
            for (size_t i = 0; i < n; ++i)
                v[i] = static_cast<int>(i);
            // The copy has its own counter, so every size starts the last liar at n = 0 and a
            // failure can be repeated.
            auto copy = liar;
            guardedsort::IntroSort(v.data(), v.size(), [&](int a, int b) { return copy(a, b); }, stop);
            // The order left by a liar means nothing; sorting again and comparing with 0..n-1
            // shows that no element was lost or doubled.
            std::sort(v.begin(), v.end());
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(v[i], static_cast<int>(i));
        }
    }
}

TEST(GuardedSort, StopEndsTheSortEarly)
{
    std::atomic<bool> stop{false};
    std::vector<int> v(100000);
    // 7919 shares no factor with 100000, so each value from 0 to 99999 comes once, well mixed:
    // v[1] is 7919, v[13] is 2947.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int>((i * 7919) % v.size());
    size_t comparisons = 0;
    guardedsort::IntroSort(v.data(), v.size(),
                           [&](int a, int b) {
                               if (++comparisons == 1000)
                                   stop = true;
                               return a < b;
                           },
                           stop);
    // A full sort of this many mixed values takes well over a million comparisons; the bound
    // leaves room for work under way at the 1000th.
    EXPECT_LT(comparisons, 200000u);
}
