/*
 * Sorts layout records in place through two callbacks that QuickSort drives by index, the
 * container passing through as an untyped pointer.
 */
#include "kernel/devices/PartInfo.h"

#include "kernel/base/KernelSort.h"

namespace {

int16_t CompareRecords(void* container, int32_t i, int32_t j)
{
    auto& records = *static_cast<tVECTOR<_part_info>*>(container);
    const int64_t a = PartInfoFirst(*records.GetAt(static_cast<uint32_t>(i)));
    const int64_t b = PartInfoFirst(*records.GetAt(static_cast<uint32_t>(j)));
    // A 64-bit difference could be cut to the wrong sign in int16_t, hence the comparisons.
    return a < b ? -1 : (a > b ? 1 : 0);
}

void SwapRecords(void* container, int32_t i, int32_t j)
{
    auto& records = *static_cast<tVECTOR<_part_info>*>(container);
    const _part_info a = *records.GetAt(static_cast<uint32_t>(i));
    records.SetAt(static_cast<uint32_t>(i), *records.GetAt(static_cast<uint32_t>(j)));
    records.SetAt(static_cast<uint32_t>(j), a);
}

} // namespace

void SortPartInfo(tVECTOR<_part_info>& records)
{
    const uint32_t n = records.GetCount();
    // For an empty list n - 1 would wrap around.
    if (n > 1)
        QuickSort(&records, 0, static_cast<int32_t>(n - 1), true, &CompareRecords, &SwapRecords);
}
