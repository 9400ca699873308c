#pragma once
// Building layout record lists: appending a record and a record's end.
#include "kernel/devices/PartInfo.h"

#include <cstdint>

using PartInfoList = tVECTOR<_part_info>;

// The sector after a record's last one.
inline int64_t PartInfoEnd(const _part_info& r) { return r.segment + r.start + r.size; }

// Appends a record; false when memory ran out.
inline bool AddLayoutRecord(PartInfoList& list, uint32_t active, int64_t segment, int64_t start, int64_t size,
                            uint8_t fileSystem, uint8_t partitionType)
{
    const _part_info r{active, segment, start, size, fileSystem, partitionType};
    return list.Add(r) != 0;
}
