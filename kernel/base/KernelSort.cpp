#include "kernel/base/KernelSort.h"

namespace {

// Ranges of at most this many elements above their first go to selection.
constexpr int64_t kSelectionSpan = 10;
// Pending ranges: the larger part waits while the smaller one is sorted, so
// each waiting range is at most half the one before it; 32 bound 2^31 indexes.
constexpr int kStackDepth = 32;

struct Sorter {
    void* container;
    bool ascending;
    SortCompare compare;
    SortSwap swap;

    // True when element i belongs before element j.
    bool Before(int64_t i, int64_t j) const
    {
        const int16_t order = compare(container, static_cast<int32_t>(i), static_cast<int32_t>(j));
        return ascending ? order < 0 : order > 0;
    }
    void Swap(int64_t i, int64_t j) const
    {
        swap(container, static_cast<int32_t>(i), static_cast<int32_t>(j));
    }
};

void Select(const Sorter& s, int64_t first, int64_t last)
{
    for (int64_t a = first; a < last; ++a) {
        int64_t best = a;
        for (int64_t k = a + 1; k <= last; ++k) {
            const int16_t order = s.compare(s.container, static_cast<int32_t>(k), static_cast<int32_t>(best));
            if (s.ascending ? order < 0 : order >= 0)
                best = k;
        }
        if (best != a)
            s.Swap(a, best);
    }
}

// Splits lo..hi around its middle element: afterwards lo..j and i..hi
// (j < i) hold the elements not after and not before the pivot.
void Partition(const Sorter& s, int64_t lo, int64_t hi, int64_t& iOut, int64_t& jOut)
{
    int64_t p = lo + (hi - lo) / 2;
    int64_t i = lo;
    int64_t j = hi;
    do {
        // The bounds guard against a compare callback that is not a
        // consistent order; with a sound one the pivot stops both scans.
        while (i < hi && s.Before(i, p))
            ++i;
        while (j > lo && s.Before(p, j))
            --j;
        if (i > j)
            break;
        if (i < j) {
            s.Swap(i, j);
            // The pivot is an element, not a copy: follow it.
            if (p == i)
                p = j;
            else if (p == j)
                p = i;
        }
        ++i;
        --j;
    } while (i <= j);
    iOut = i;
    jOut = j;
}

} // namespace

void SelectionSort(void* container, int32_t first, int32_t last, bool ascending,
                   SortCompare compare, SortSwap swap)
{
    if (last <= first || compare == nullptr || swap == nullptr)
        return;
    Select(Sorter{container, ascending, compare, swap}, first, last);
}

void QuickSort(void* container, int32_t first, int32_t last, bool ascending, SortCompare compare,
               SortSwap swap)
{
    if (last <= first || compare == nullptr || swap == nullptr)
        return;
    const Sorter s{container, ascending, compare, swap};
    struct Range {
        int64_t lo, hi;
    };
    Range stack[kStackDepth];
    int depth = 0;
    stack[depth++] = Range{first, last};
    while (depth > 0) {
        int64_t lo = stack[--depth].lo;
        int64_t hi = stack[depth].hi;
        while (lo < hi) {
            if (hi - lo <= kSelectionSpan) {
                Select(s, lo, hi);
                break;
            }
            int64_t i, j;
            Partition(s, lo, hi, i, j);
            // Keep the larger part for later, go on with the smaller one.
            Range left{lo, j}, right{i, hi};
            Range& larger = (j - lo) > (hi - i) ? left : right;
            const Range smaller = (&larger == &left) ? right : left;
            if (larger.hi > larger.lo) {
                if (depth < kStackDepth)
                    stack[depth++] = larger;
                else
                    Select(s, larger.lo, larger.hi); // cannot happen: see kStackDepth
            }
            lo = smaller.lo;
            hi = smaller.hi;
        }
    }
}
