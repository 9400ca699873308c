#pragma once
// CIPartition: the Part facade over one CKPartition. It never owns the
// record; deleting it frees only the facade.
#include "kernel/api/Part.h"

class CKPartition;

class CIPartition : public Part {
public:
    explicit CIPartition(CKPartition* partition) : m_partition(partition) {}

    // The kernel object, for the other facades of the kernel.
    CKPartition* GetKernelPartition() const { return m_partition; }
    // The kernel object behind a Part handed in by a caller; null for null
    // (and for an object that is no facade of this kernel).
    static CKPartition* KernelObjectOf(Part* part);

    CKString GetDisplayName() override;
    bool IsReady() override;
    bool IsPrimary() override;
    bool IsActive() override;
    bool HasDrive() override;
    uint8_t GetFileSystem() override;
    uint8_t GetPartitionType() override;
    int64_t GetSegment() override;
    int64_t GetOffset() override;
    int64_t GetFirstSector() override;
    int64_t GetTotalSectors() override;
    uint32_t GetBytesPerSector() override;
    uint64_t GetTotalSize() override;
    uint32_t GetLogicalCount(uint32_t unused) override;
    Part* GetLogical(uint32_t index, uint32_t unused) override;
    Drive* GetDrive() override;
    Drive* GetDynamicDrive() override;
    uint32_t GetDriveCount() override;
    Drive* GetDriveAt(uint32_t index) override;
    uint16_t ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer) override;
    uint16_t WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer) override;
    uint64_t FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern) override;
    uint8_t CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first, int64_t count,
                        const CKString& description, uint32_t reserved, uint8_t lockVolumes, uint32_t finish,
                        bool raw) override;
    Device* GetDevice() override;

private:
    CKPartition* const m_partition;
};
