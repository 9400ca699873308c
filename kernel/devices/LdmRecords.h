#pragma once
// The records of a dynamic-disk (LDM) database the kernel uses, and the
// parsers of the on-disk sectors they come from. Every multi-byte value on
// disk is big-endian. The parsers treat the bytes as hostile: a number
// longer than 8 bytes, a text or field that runs past its 128-byte slot, or
// a header text past its 64-byte field is refused, never read.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;
class CKPartition;

namespace DynamicVolumes {

struct _ldm_34_device {
    uint64_t id = 0;
    CKString diskId;     // the GUID text (revision-4 records: formatted from its 16 bytes)
    bool guidRecord = false; // revision 4: matched by value, not by exact text
    int64_t logicalStart = 0;
    CKDevice* device = nullptr;
};

struct _ldm_33_partition {
    uint64_t id = 0;
    uint64_t parent = 0; // component
    uint64_t disk = 0;
    uint64_t start = 0;  // sectors, relative to the disk's logical start
    uint64_t size = 0;
    uint64_t volumeOffset = 0;
    uint64_t column = 0;
    CKString name;
    CKPartition* partition = nullptr;
};

struct _ldm_32_component {
    uint64_t id = 0;
    uint64_t parent = 0; // volume
    uint8_t type = 0;    // 1 stripe, 2 span, 3 RAID 5; 0 for a mirror
    uint8_t children = 0;
    uint64_t stripeSize = 0;
};

struct _ldm_51_drive {
    uint64_t id = 0;
    CKString name;
    uint8_t fileSystem = 0;
    uint64_t size = 0;
};

} // namespace DynamicVolumes

namespace ldm {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSlotBytes = 128;

// The private header's facts; false without "PRIVHEAD".
struct sPrivateHeader {
    CKString diskId;
    CKString groupId;
    int64_t logicalStart = 0;
    int64_t databaseStart = 0;
    int64_t databaseSize = 0;
};
bool ParsePrivateHeader(const uint8_t* sector, sPrivateHeader& header);

// The VMDB header's slot count and the sector offset of its first slot;
// false without "VMDB".
bool ParseVmdb(const uint8_t* sector, uint32_t& slotCount, uint32_t& firstSlotSectors);

// One 128-byte slot. type: the record type byte when the slot holds a
// record whose fields all lie inside the slot; 0 for a free, continued or
// damaged slot (the record pointers stay untouched), else exactly one of
// the out records is filled in.
struct sSlotRecord {
    uint8_t type = 0;
    DynamicVolumes::_ldm_34_device disk;
    DynamicVolumes::_ldm_33_partition partition;
    DynamicVolumes::_ldm_32_component component;
    DynamicVolumes::_ldm_51_drive volume;
};
void ParseSlot(const uint8_t* slot, sSlotRecord& record);

// Disk GUIDs compared by value: the same hexadecimal digits in order,
// braces, dashes and case aside.
bool SameGuidText(const CKString& a, const CKString& b);

} // namespace ldm
