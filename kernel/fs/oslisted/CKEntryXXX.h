#pragma once
// CKEntryXXX: a file or folder of an OS-listed volume (kernel/fs/oslisted/CKDriveXXX.h),
// as the system's folder listing gave it: long and 8.3 names, attributes,
// size and the three times. It has no start location and no extents; its
// data is read through the system by path.
#include "kernel/volumes/CKEntry.h"

class CKEntryXXX : public CKEntry {
public:
    CKEntryXXX(CKDrive* drive, CKEntry* parent) : CKEntry(drive, parent) {}

    // The own index in the entry table.
    uint64_t GetId() override;
    // Always false: the system keeps the file's places to itself.
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    // Stream 0 only: a handle over the entry's full path.
    CKHandle* OpenHandle(int32_t stream) override;

    // For loading a saved entry table.
    static CKEntry* Make(CKDrive* drive);
};
