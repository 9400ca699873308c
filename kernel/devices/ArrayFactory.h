#pragma once
// Where the device list gets the object of a virtual array it has sized and
// named (kernel/devices/CKDevices.h): by default the array classes
// (kernel/devices/CKDeviceArray.h and its subclasses). Tests put in a factory
// of their own to see what the list decided.
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class CKDevice;
class CKPartition;
struct sDeviceInformation;

// Arrangements, numbered as CKDevice::GetRaidType reports them.
namespace ArrayKind {
constexpr uint8_t Simple = 1; // a span of one member
constexpr uint8_t Span = 2;
constexpr uint8_t Stripe = 3;
constexpr uint8_t Mirror = 4;
// RAID 5 is its layout: 5 left sync, 6 left async, 7 right sync, 8 right async.
constexpr uint8_t Raid5First = 5;
constexpr uint8_t Raid5Last = 8;
} // namespace ArrayKind

// What the device list hands to the array's constructor.
struct sArraySource {
    // The array's record: its virtual-device id (the array takes it over,
    // see CKDevice), kind 10 for device members or 7 for partition members,
    // geometry, size and names.
    const sDeviceInformation* info;
    uint8_t kind; // ArrayKind
    uint32_t stripeSize;
    // Device members with their offsets and given sizes, or partition
    // members with their given sizes; the other list is null. A null member
    // is a missing one.
    const tVECTOR<CKDevice*>* devices;
    const tVECTOR<int64_t>* offsets;
    const tVECTOR<int64_t>* sizes;
    const tVECTOR<CKPartition*>* partitions;
    // Partition members: the file-system code found in the first readable
    // member's first sector (255 when none could be read).
    uint8_t fileSystem;
};

// The array, or null when it cannot be built.
typedef CKDevice* (*ArrayFactory)(const sArraySource& source);

CKDevice* CreateArrayDevice(const sArraySource& source);
// Null: no array classes (creation answers null).
void SetArrayFactory(ArrayFactory factory);
// The array classes' own factory, the one in use at start.
CKDevice* BuildArrayDevice(const sArraySource& source);

// Whether an array of this kind can be built at all: striped kinds need a
// unit from 1 to 2^32 - 1 sectors (read as 32 bits, 2^32 would become 0), a
// RAID 5 a power-of-two unit, 3 members or more and at most one of them
// missing; every kind needs a member. Every creator asks this before it
// builds, so no array divides by 0 or reads the wrong sectors.
bool IsArrayShapeSound(uint8_t kind, uint64_t stripeSize, uint32_t members, uint32_t missing);
