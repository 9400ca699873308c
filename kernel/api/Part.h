#pragma once
// Part: the kernel's public interface for one record of a device's layout
// -- a primary, extended or logical partition, a GPT or dynamic-disk
// partition, a free gap, or the single record of an unpartitioned device.
// Implemented by CIPartition (kernel/api/CIPartition.h).
//
// Ownership and validity as in kernel/api/KernelInterfaces.h. Besides a refresh,
// any partition-table change that re-reads the device's table replaces its
// records: take the Part facades again afterwards.
//
// ReadSector and WriteSector take partition-relative sectors and follow the
// rules of Device (kernel/api/Device.h); a sector outside the partition answers
// 27 and touches nothing.
//
// The order of the operations is fixed: the virtual destructor, then the 24
// operations below, 25 slots in all.
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class Device;
class Drive;

class Part {
public:
    virtual ~Part() {}

    // "Primary FAT32 (C:)", "Logical NTFS", "Unallocated", "Extended" ...
    virtual CKString GetDisplayName() = 0;
    // The device has a medium.
    virtual bool IsReady() = 0;
    // The entry lies in the main table (free gaps of the main table too).
    virtual bool IsPrimary() = 0;
    virtual bool IsActive() = 0;
    // A volume is mounted on the record.
    virtual bool HasDrive() = 0;
    // The kernel's file-system code (0 free, 1 extended, 2/4/8 FAT, 16 NTFS,
    // 32 CDFS, 64 UDF, 128 dynamic, 255 unknown).
    virtual uint8_t GetFileSystem() = 0;
    // The table's type byte.
    virtual uint8_t GetPartitionType() = 0;
    // LBA of the table sector holding the entry (0 in the main table).
    virtual int64_t GetSegment() = 0;
    // First sector relative to the segment.
    virtual int64_t GetOffset() = 0;
    // Absolute first sector: segment + offset.
    virtual int64_t GetFirstSector() = 0;
    virtual int64_t GetTotalSectors() = 0;
    virtual uint32_t GetBytesPerSector() = 0;
    virtual uint64_t GetTotalSize() = 0;
    // The extended container's logical records (free gaps included); 0 /
    // null for any other record. The second argument is not used.
    virtual uint32_t GetLogicalCount(uint32_t unused) = 0;
    virtual Part* GetLogical(uint32_t index, uint32_t unused) = 0;
    // The volume mounted on the record, or null.
    virtual Drive* GetDrive() = 0;
    // The dynamic volume a dynamic-disk record belongs to (mounted on its
    // volume's array), or null.
    virtual Drive* GetDynamicDrive() = 0;
    // The extended container: the volumes of its logical records; any other
    // record: its own volume (index 0).
    virtual uint32_t GetDriveCount() = 0;
    virtual Drive* GetDriveAt(uint32_t index) = 0;
    virtual uint16_t ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer) = 0;
    virtual uint16_t WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer) = 0;
    // As Device::FindData over the partition; hits are partition-relative.
    virtual uint64_t FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern) = 0;
    // As Device::CreateImage over the partition (3 when the range passes
    // its end).
    virtual uint8_t CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first,
                                int64_t count, const CKString& description, uint32_t reserved, uint8_t lockVolumes,
                                uint32_t finish, bool raw) = 0;
    // The device holding the record.
    virtual Device* GetDevice() = 0;
};
