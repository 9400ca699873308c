/*
 * Sorts an array in place by quicksort partitions, with two fallbacks: insertion sort finishes
 * ranges of at most 32 elements, and heap sort takes over once the partition budget is spent.
 * IntroSort sets that budget and hands the comparison object and the stop flag down through Sort.
 * A stopped sort leaves the same elements, but not necessarily in order.
 */
#pragma once
// An unstable introspective sort that stays inside its range whatever the
// comparison answers (no unguarded loops relying on a sentinel), and stops
// early when asked to.
#include <atomic>
#include <cstddef>
#include <utility>

namespace guardedsort {

template <class T, class Less>
void InsertionSort(T* a, ptrdiff_t n, Less& less)
{
    for (ptrdiff_t i = 1; i < n; ++i)
        for (ptrdiff_t j = i; j > 0 && less(a[j], a[j - 1]); --j)
            std::swap(a[j], a[j - 1]);
}

template <class T, class Less>
void SiftDown(T* a, ptrdiff_t root, ptrdiff_t n, Less& less)
{
    for (;;) {
        ptrdiff_t child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && less(a[child], a[child + 1]))
            ++child;
        if (!less(a[root], a[child]))
            return;
        std::swap(a[root], a[child]);
        root = child;
    }
}

template <class T, class Less>
void HeapSort(T* a, ptrdiff_t n, Less& less)
{
    for (ptrdiff_t i = n / 2 - 1; i >= 0; --i)
        SiftDown(a, i, n, less);
    for (ptrdiff_t end = n - 1; end > 0; --end) {
        std::swap(a[0], a[end]);
        SiftDown(a, 0, end, less);
    }
}

template <class T, class Less>
void Sort(T* a, ptrdiff_t n, Less& less, int depth, const std::atomic<bool>& stop)
{
    while (n > 32) {
        if (stop.load(std::memory_order_relaxed))
            return;
        // Each partition spends one unit of depth, so a run of bad pivots ends in heap sort
        // instead of quadratic time.
        if (depth-- == 0) {
            HeapSort(a, n, less);
            return;
        }
        // Median of three to the front, then a bounded Hoare partition.
        ptrdiff_t mid = n / 2;
        if (less(a[mid], a[0]))
            std::swap(a[mid], a[0]);
        if (less(a[n - 1], a[0]))
            std::swap(a[n - 1], a[0]);
        if (less(a[n - 1], a[mid]))
            std::swap(a[n - 1], a[mid]);
        std::swap(a[0], a[mid]);
        T pivot = a[0];
        ptrdiff_t i = 0, j = n;
        for (;;) {
            // Elements equal to the pivot stop both scans, which keeps the parts balanced when
            // there are many duplicates.
            do {
                ++i;
            } while (i < n && less(a[i], pivot));
            do {
                --j;
            } while (j > 0 && less(pivot, a[j]));
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
        }
        std::swap(a[0], a[j]);
        // Recurse into the smaller part, loop on the larger.
        ptrdiff_t left = j, right = n - j - 1;
        // The recursion gets less than half of the range, so the stack depth stays logarithmic.
        if (left < right) {
            Sort(a, left, less, depth, stop);
            a += j + 1;
            n = right;
        } else {
            Sort(a + j + 1, right, less, depth, stop);
            n = left;
        }
    }
    if (!stop.load(std::memory_order_relaxed))
        InsertionSort(a, n, less);
}

template <class T, class Less>
void IntroSort(T* a, size_t n, Less less, const std::atomic<bool>& stop)
{
    int depth = 0;
    // Twice the whole part of log2 n: 1000 is halved nine times before it reaches 1, which gives
    // 18.
    for (size_t k = n; k > 1; k >>= 1)
        depth += 2;
    Sort(a, static_cast<ptrdiff_t>(n), less, depth, stop);
}

} // namespace guardedsort
