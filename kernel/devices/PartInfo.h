#pragma once
// One record of a device's layout while the partition tables are read: a
// table entry, a free gap or the single record of an unpartitioned device.
// The device turns a sorted list of these into its CKPartition objects.
#include "kernel/base/tVECTOR.h"

#include <cstdint>

struct _part_info {
    uint32_t active;       // 1 for a boot entry (status 0x80) and for a whole-device record
    int64_t segment;       // LBA of the table sector holding the entry (0: the MBR)
    int64_t start;         // first sector, relative to the segment
    int64_t size;          // sectors
    uint8_t fileSystem;    // FsCode: 0 free gap, 1 extended, 2 ... 255
    uint8_t partitionType; // the table's type byte; 0 for gaps and whole-device records
};

// Absolute first sector of a record.
inline int64_t PartInfoFirst(const _part_info& r) { return r.segment + r.start; }

// Sorts the records by absolute first sector (ascending; equal starts keep
// no particular order).
void SortPartInfo(tVECTOR<_part_info>& records);
