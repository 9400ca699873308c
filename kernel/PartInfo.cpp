/*
 * Appends layout records and sorts them in place by absolute first sector, handing QuickSort a
 * compare and a swap callback that get the list as an untyped pointer.
 */
#include "kernel/PartInfo.h"

#include "kernel/KernelSort.h"

bool AddPartInfo(PartInfoList& list, uint32_t active, int64_t segment, int64_t start, int64_t size, uint8_t code,
                 uint8_t type)
{
    const _part_info r{active, segment, start, size, code, type};
    return list.Add(r) != 0;
}

namespace {

int16_t CompareStarts(void* container, int32_t i, int32_t j)
{
    PartInfoList& list = *static_cast<PartInfoList*>(container);
    // Segment plus start: 2048 + 63 sorts as 2111, after a record with segment 0 and start 2048.
    const int64_t a = AbsoluteStart(*list.GetAt(static_cast<uint32_t>(i)));
    const int64_t b = AbsoluteStart(*list.GetAt(static_cast<uint32_t>(j)));
    return a < b ? -1 : a > b ? 1 : 0;
}

void SwapRecords(void* container, int32_t i, int32_t j)
{
    PartInfoList& list = *static_cast<PartInfoList*>(container);
    // Copied by value, because the next line overwrites entry i.
    const _part_info a = *list.GetAt(static_cast<uint32_t>(i));
    list.SetAt(static_cast<uint32_t>(i), *list.GetAt(static_cast<uint32_t>(j)));
    list.SetAt(static_cast<uint32_t>(j), a);
}

} // namespace

void SortPartInfo(PartInfoList& list)
{
    // An empty list has no last index to pass, and one record needs no sorting.
    if (list.GetCount() > 1)
        QuickSort(&list, 0, static_cast<int32_t>(list.GetCount() - 1), true, &CompareStarts, &SwapRecords);
}
