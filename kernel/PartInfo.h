#pragma once
// _part_info: one record of a device's layout while it is being built from
// the partition tables (a partition, the extended container or a free gap),
// and the record list with its order.
#include "kernel/tVECTOR.h"

#include <cstdint>

struct _part_info {
    uint32_t active;  // status byte 0x80; 1 for the record of an unpartitioned device
    int64_t segment;  // LBA of the table sector holding the entry (0: the MBR)
    int64_t start;    // first sector, relative to the segment
    int64_t size;     // sectors
    uint8_t code;     // file-system code: 0 free gap, 1 extended, 2 ... 255
    uint8_t type;     // the table's type byte (0 for gaps and derived records)
};

inline int64_t AbsoluteStart(const _part_info& r) { return r.segment + r.start; }
inline int64_t AbsoluteEnd(const _part_info& r) { return r.segment + r.start + r.size; }

using PartInfoList = tVECTOR<_part_info>;

// Appends a record; false when memory ran out.
bool AddPartInfo(PartInfoList& list, uint32_t active, int64_t segment, int64_t start, int64_t size, uint8_t code,
                 uint8_t type);
// Orders the list by absolute first sector, ascending (equal starts keep no
// particular order).
void SortPartInfo(PartInfoList& list);
