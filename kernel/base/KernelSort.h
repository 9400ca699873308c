#pragma once
// In-place sorts of any container reached only through callbacks (the
// segmented vectors and entry tables cannot be reached as plain arrays).
// Nothing is allocated; every comparison and exchange is a callback.
#include <cstdint>

// Order of element i against element j: negative, 0 or positive.
using SortCompare = int16_t (*)(void* container, int32_t i, int32_t j);
// Exchanges elements i and j.
using SortSwap = void (*)(void* container, int32_t i, int32_t j);

// Sorts the inclusive index range first..last (nothing when last <= first).
// Not stable. Ranges of up to 11 elements are sorted by SelectionSort alone.
void QuickSort(void* container, int32_t first, int32_t last, bool ascending, SortCompare compare,
               SortSwap swap);
// The same contract, for short ranges. Ascending, the first of equal
// smallest elements is taken; descending, the last of equal largest ones.
void SelectionSort(void* container, int32_t first, int32_t last, bool ascending,
                   SortCompare compare, SortSwap swap);
