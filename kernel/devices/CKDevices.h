#pragma once
// CKDevices: the kernel's list of every disk-like device the user interface
// can see: the floppies, physical disks and CD/DVD drives found by the
// enumeration, then the virtual arrays built on request. Root::Open creates
// one (kernel/api/CIRoot.h) and the root's destructor deletes it.
//
// EnumerateDevices is the kernel's "refresh": it deletes every device (and
// with them their partitions and volumes) and rebuilds the list from the
// operating system's current view, giving drive letters to partitions by
// their start sector, appending one array per dynamic-disk volume
// (kernel/devices/CKDynamicDatabase.h) and adding the lettered volumes that
// lie on no listed device (kernel/fs/oslisted/CKDriveXXX.h) to the kernel's
// drive list. Every
// CKDevice, CKPartition and CKDrive handed out before a refresh is gone
// after it.
//
// Kept disk images (kernel/volumes/CKDeviceImage.h, handed over by the Image
// facade) follow the other devices; they survive EnumerateDevices with their
// volumes and leave only through CloseImage or the list's deletion.
#include "kernel/base/tVECTOR.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKDevice;
class CKPartition;
struct sArrayRequest;
struct sDeviceInformation;

class CKDevices {
public:
    CKDevices(uint32_t skipFloppies, uint32_t skipHardDisks, uint32_t skipCdroms);
    // Clear.
    ~CKDevices();
    CKDevices(const CKDevices&) = delete;
    CKDevices& operator=(const CKDevices&) = delete;

    // Deletes every device, last first, and empties the list.
    void Clear();
    // Rebuilds the devices and the kernel's drive list (kernel/volumes/CKDrives.h)
    // from the operating system; reports "Analyzing devices ..." and each
    // device through the Events sink's status line. Returns 1.
    uint32_t EnumerateDevices();

    // Devices in the list.
    uint32_t GetCount() const;
    // Null past the end.
    CKDevice* GetAt(uint32_t index) const;
    // 1 when the image set whose device has this identity (its address, as
    // Device::GetId gives it) was closed; 0 when there is none.
    uint32_t CloseImage(int64_t identity);
    // Appends a device the list then owns; false (and the device deleted)
    // when memory ran out.
    bool AddDevice(CKDevice* device);
    // Appends an image device (kind 8) the list then owns, after the other
    // devices; false (and the device deleted) when memory ran out.
    bool AddImage(CKDevice* device);

    // ---- virtual arrays (kernel/devices/CKDevicesArrays.cpp) -----------------------
    // Members: a null entry is a missing member. Offsets and sizes are
    // indexed like the members; a missing or 0 entry means none is given (a
    // size then comes from the member itself: a device's sectors from its
    // offset on). Each returns the new array,
    // appended to the list, or null: for a zero stripe size (stripe, RAID 5),
    // a RAID 5 stripe size that is not a power of two, a RAID 5 of fewer than
    // 3 members or with more than one missing,
    // a size of 0, no member present, a first present member whose sectors
    // are not 512 bytes, a span member missing without a given size, when all
    // virtual-device ids are in use, or when the array cannot be built
    // (kernel/devices/ArrayFactory.h). RAID 5 layouts: 5 left sync, 6 left async,
    // 7 right sync, 8 right async.
    CKDevice* CreateStripe(uint32_t stripeSize, const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                           const tVECTOR<int64_t>& sizes);
    CKDevice* CreateSpan(const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                         const tVECTOR<int64_t>& sizes);
    CKDevice* CreateMirror(const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                           const tVECTOR<int64_t>& sizes);
    CKDevice* CreateRaid5(uint8_t layout, uint32_t stripeSize, const tVECTOR<CKDevice*>& members,
                          const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes);
    CKDevice* CreateStripeFromPartitions(uint32_t stripeSize, const tVECTOR<CKPartition*>& members,
                                         const tVECTOR<int64_t>& sizes);
    CKDevice* CreateSpanFromPartitions(const tVECTOR<CKPartition*>& members, const tVECTOR<int64_t>& sizes);
    CKDevice* CreateMirrorFromPartitions(const tVECTOR<CKPartition*>& members, const tVECTOR<int64_t>& sizes);
    CKDevice* CreateRaid5FromPartitions(uint8_t layout, uint32_t stripeSize, const tVECTOR<CKPartition*>& members,
                                        const tVECTOR<int64_t>& sizes);

    // The number the next array gets in its name (starts at 1; a byte that
    // wraps after 255, so names may repeat; ids never do).
    uint8_t GetNextVirtualNumber() const { return m_nextVirtualNumber; }

private:
    // Builds the array record and the array from a request; null as above.
    CKDevice* CreateArray(const sArrayRequest& request);
    // Creates the devices of the records with a device id, in record order.
    void AddEnumeratedDevice(sDeviceInformation& record);
    // Volumes of records without a device: one per letter that starts at 0.
    void AddOsListedVolumes(const sDeviceInformation& record);

    uint32_t m_skipFloppies;
    uint32_t m_skipHardDisks;
    uint32_t m_skipCdroms;
    // Enumerated devices in enumeration order, then arrays.
    std::vector<std::unique_ptr<CKDevice>> m_devices;
    // Kept image devices, listed after m_devices.
    std::vector<std::unique_ptr<CKDevice>> m_images;
    uint8_t m_nextVirtualNumber = 1;
};

// The kernel's device list: null until Root::Open installs one.
CKDevices* GetKernelDevices();
void SetKernelDevices(CKDevices* devices);
