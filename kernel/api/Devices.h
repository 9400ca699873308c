#pragma once
// Devices: the kernel's public interface for its device list. Implemented
// by CIDevices (kernel/api/CIDevices.h) over the kernel's one list.
//
// Ownership and validity as in kernel/api/KernelInterfaces.h. Refresh rebuilds
// the list: every Device, Part, Drive, Folder and File facade obtained
// before it must no longer be used, and neither must this Devices facade's
// earlier answers (ask GetCount and GetDevice again).
//
// The array operations take the caller's own Device or Part facades (a null
// entry is a missing member) with offsets and sizes indexed like them (a
// missing entry counts as 0, meaning "none given": the member's own size).
// They return a new Device over the array, appended to the list, or null
// for an impossible member list (checked below) or when the kernel cannot
// build the array.
//
// The order of the operations is fixed: the virtual destructor, then the 12
// operations below, 13 slots in all.
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class Device;
class Part;

class Devices {
public:
    virtual ~Devices() {}

    // Devices of the list (then one per open disk image).
    virtual uint32_t GetCount() = 0;
    // A new Device over the index-th device, or null past the end.
    virtual Device* GetDevice(uint32_t index) = 0;
    // Enumerates the devices again (see above); 1.
    virtual uint32_t Refresh() = 0;
    // Detaches and deletes the open image whose device has this identity
    // (Device::GetId): 1, or 0 when there is none.
    virtual uint32_t CloseImage(int64_t identity) = 0;
    // Null for a stripe size of 0 or fewer than 2 member entries.
    virtual Device* CreateStripe(uint32_t stripeSize, const tVECTOR<Device*>& members,
                                 const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes) = 0;
    virtual Device* CreateStripeFromPartitions(uint32_t stripeSize, const tVECTOR<Part*>& members,
                                               const tVECTOR<int64_t>& sizes) = 0;
    // Null for fewer than 2 entries or a missing member without a size.
    virtual Device* CreateSpan(const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                               const tVECTOR<int64_t>& sizes) = 0;
    virtual Device* CreateSpanFromPartitions(const tVECTOR<Part*>& members, const tVECTOR<int64_t>& sizes) = 0;
    // Null for fewer than 2 entries or any missing member.
    virtual Device* CreateMirror(const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                                 const tVECTOR<int64_t>& sizes) = 0;
    virtual Device* CreateMirrorFromPartitions(const tVECTOR<Part*>& members, const tVECTOR<int64_t>& sizes) = 0;
    // Layout 5 left sync, 6 left async, 7 right sync, 8 right async. Null
    // for a stripe size of 0, fewer than 3 entries or more than one missing.
    virtual Device* CreateRaid5(uint8_t layout, uint32_t stripeSize, const tVECTOR<Device*>& members,
                                const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes) = 0;
    virtual Device* CreateRaid5FromPartitions(uint8_t layout, uint32_t stripeSize, const tVECTOR<Part*>& members,
                                              const tVECTOR<int64_t>& sizes) = 0;
};
