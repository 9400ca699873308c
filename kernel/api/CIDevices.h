/*
 * Declares how callers list devices, refresh the list, close an image, and build striped, spanned,
 * mirrored and RAID 5 devices. The four builders come in two forms: one takes devices with vectors
 * of offsets and sizes, the other takes partitions and sizes and has no offsets. All of them work
 * through one shared pointer to the kernel's list.
 */
#pragma once
// CIDevices: the Devices facade over the kernel's device list. It never
// owns the list; deleting it frees only the facade.
#include "kernel/api/Devices.h"

class CKDevices;

class CIDevices : public Devices {
public:
    // Stores the pointer without checking it; explicit keeps a bare CKDevices pointer from turning
    // into a facade unnoticed.
    explicit CIDevices(CKDevices* devices) : m_devices(devices) {}

    uint32_t GetCount() override;
    Device* GetDevice(uint32_t index) override;
    uint32_t Refresh() override;
    uint32_t CloseImage(int64_t identity) override;
    Device* CreateStripe(uint32_t stripeSize, const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                         const tVECTOR<int64_t>& sizes) override;
    Device* CreateStripeFromPartitions(uint32_t stripeSize, const tVECTOR<Part*>& members,
                                       const tVECTOR<int64_t>& sizes) override;
    Device* CreateSpan(const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                       const tVECTOR<int64_t>& sizes) override;
    Device* CreateSpanFromPartitions(const tVECTOR<Part*>& members, const tVECTOR<int64_t>& sizes) override;
    Device* CreateMirror(const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                         const tVECTOR<int64_t>& sizes) override;
    Device* CreateMirrorFromPartitions(const tVECTOR<Part*>& members, const tVECTOR<int64_t>& sizes) override;
    Device* CreateRaid5(uint8_t layout, uint32_t stripeSize, const tVECTOR<Device*>& members,
                        const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes) override;
    Device* CreateRaid5FromPartitions(uint8_t layout, uint32_t stripeSize, const tVECTOR<Part*>& members,
                                      const tVECTOR<int64_t>& sizes) override;

private:
    // Const pointer: the facade stays bound to one list and cannot be reassigned, so the list must
    // outlive it.
    CKDevices* const m_devices;
};
