/*
 * Declares what a caller can ask of one volume: its names and sizes, mounting and scanning, raw
 * sector and cluster access, imaging, locking, and the way to its folders, device and partition.
 * The methods share one piece of state, the pointer to the kernel volume, so two facades over one
 * volume see each other's changes. Other kernel facades reach that volume through GetKernelDrive
 * or KernelObjectOf.
 */
#pragma once
// CIDrive: the Drive facade over one CKDrive. It never owns the volume;
// deleting it frees only the facade.
#include "kernel/api/Drive.h"

class CKDrive;

class CIDrive : public Drive {
public:
    // The pointer is stored unchecked, and the methods use it without a test, so it must not be
    // null.
    explicit CIDrive(CKDrive* drive) : m_drive(drive) {}

    // The kernel object, for the other facades of the kernel.
    CKDrive* GetKernelDrive() const { return m_drive; }
    // The kernel object behind a Drive handed in by a caller; null for null
    // (and for an object that is no facade of this kernel).
    static CKDrive* KernelObjectOf(Drive* drive);

    int64_t GetId() override;
    CKString GetName() override;
    CKString GetDisplayName() override;
    CKString GetGuidName() override;
    CKString GetLabel() override;
    bool SetLabel(const CKString& label) override;
    CKString GetSerialNumber() override;
    bool IsReady() override;
    bool HasNoPartition() override;
    bool IsPrimary() override;
    int64_t GetFirstSector() override;
    int64_t GetBootSectorOffset() override;
    int64_t GetPartitionSectorCount() override;
    uint64_t GetTotalSectors() override;
    uint64_t GetTotalSize() override;
    uint16_t GetBytesPerSector() override;
    uint32_t GetBytesPerCluster() override;
    uint64_t GetFreeSpace() override;
    uint64_t GetUsedSpace() override;
    uint64_t GetLastCluster() override;
    uint8_t GetFileSystem() override;
    uint8_t GetPartitionType() override;
    uint8_t GetDriveType() override;
    uint8_t GetActiveTable() override;
    bool Mount(uint8_t mode) override;
    // The mode is passed by reference to the volume, which can change it; pass a variable whose
    // old value is not needed.
    bool IsScanned(uint8_t& mode) override;
    uint8_t Scan(uint8_t mode) override;
    bool IsModified() override;
    Folder* GetRootFolder() override;
    uint16_t ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer) override;
    uint16_t WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer) override;
    uint16_t ReadBootSector(bool primary, tVECTOR<uint8_t>& buffer) override;
    // The buffer needs at least 512 bytes, even when the volume's sector unit is larger.
    uint16_t WriteBootSector(bool primary, tVECTOR<uint8_t>& buffer, bool toDisk) override;
    uint16_t ReadCluster(int64_t cluster, tVECTOR<uint8_t>& buffer) override;
    uint16_t WriteCluster(int64_t cluster, tVECTOR<uint8_t>& buffer) override;
    bool IsClusterFree(uint64_t cluster) override;
    uint64_t GetLastUsedCluster() override;
    uint64_t FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern) override;
    // Returns 1 without creating anything if the volume has no partition, since the image range is
    // taken from the partition.
    uint8_t CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first, int64_t count,
                        const CKString& description, uint32_t reserved, uint8_t lockVolumes, uint32_t finish,
                        bool raw) override;
    bool Lock() override;
    bool Dismount() override;
    bool Unlock() override;
    bool ChangeLetter(uint8_t letter) override;
    Device* GetDevice() override;
    Part* GetPartition() override;
    Search* CreateSearch() override;
    uint32_t LoadScanData(const CKString& path) override;
    // The fault is overwritten on each call, so a value set beforehand does not survive.
    uint32_t LoadScanData(const CKString& path, ScanDataFault& fault) override;
    uint32_t SaveScanData(const CKString& path) override;
    uint64_t GetMinimumSize() override;
    uint64_t GetMaximumSize() override;
    uint64_t SectorToCluster(uint64_t sector) override;
    uint64_t ClusterToSector(uint64_t cluster) override;
    bool BuildBootSector(tVECTOR<uint8_t>& sector, uint64_t& copySector) override;

private:
    // Shared by ReadCluster and WriteCluster, so the size limits are the same in both directions.
    uint16_t TransferCluster(bool read, int64_t cluster, tVECTOR<uint8_t>& buffer);

    // Const, so a facade cannot be moved to another volume; it must not be used after its volume
    // is deleted.
    CKDrive* const m_drive;
};
