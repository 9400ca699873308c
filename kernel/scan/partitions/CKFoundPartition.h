#pragma once
// The partition of a volume a device scan found: not in any table, marked
// as found by a scan, its volume mounted from the boot values the finder
// kept (which may come from the boot-sector copy) rather than detected
// again from the disk.
#include "kernel/devices/CKPartition.h"

#include <functional>

class CKFoundPartition : public CKPartition {
public:
    // Mounts the volume of values' code through the volume factory; without
    // a driver for the code (or when the mount refuses the values) the
    // partition has no volume.
    CKFoundPartition(CKDevice* device, int64_t segment, int64_t start, int64_t size, const sBootSectorInfo& values);
    // The volume made by make over this partition (it may give null).
    CKFoundPartition(CKDevice* device, int64_t segment, int64_t start, int64_t size, const sBootSectorInfo& values,
                     const std::function<CKDrive*(CKPartition*)>& make);
};
