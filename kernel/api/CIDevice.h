/*
 * Declares the class that shows a kernel device to outside code through the Device interface. It
 * holds one pointer, set at construction, and the overrides work on that device, so several
 * facades over one device see the same state. Objects cross the boundary in both directions:
 * partitions, drives and scanners come out as new facades, while a Device or Drive passed in is
 * turned back into its kernel object first.
 */
#pragma once
// CIDevice: the Device facade over one CKDevice. It never owns the device;
// deleting it frees only the facade.
#include "kernel/api/Device.h"

// A forward declaration is enough, as only pointers to the class appear here.
class CKDevice;

class CIDevice : public Device {
public:
    // The device must not be null and must outlive the facade: the methods use the pointer without
    // checking it.
    explicit CIDevice(CKDevice* device) : m_device(device) {}

    // The kernel object, for the other facades of the kernel.
    CKDevice* GetKernelDevice() const { return m_device; }
    // The kernel object behind a Device handed in by a caller; null for
    // null (and for an object that is no facade of this kernel).
    static CKDevice* KernelObjectOf(Device* device);

    int64_t GetId() override;
    CKString GetSystemName() override;
    CKString GetDisplayName() override;
    CKString GetDiskSignatureText() override;
    uint32_t GetDiskSignature() override;
    CKString GetBiosName() override;
    CKString GetBiosVersion() override;
    CKString GetBiosSerial() override;
    CKString GetPlatformName() override;
    bool IsReady() override;
    uint8_t GetRaidType() override;
    uint8_t GetMediaType() override;
    bool HasMbr() override;
    bool HasGpt() override;
    bool HasLdm() override;
    bool IsInitialized() override;
    bool IsLbaMode() override;
    int64_t GetCylinders() override;
    uint32_t GetTracksPerCylinder() override;
    uint32_t GetSectorsPerTrack() override;
    uint32_t GetBytesPerSector() override;
    int64_t GetTotalSectors() override;
    // Worked out on each call from sector count and sector size, not stored.
    int64_t GetTotalSize() override;
    uint64_t GetUnallocatedSize() override;
    // Count and lookup both take the filter, so an index should be used with the filter it was
    // counted with.
    uint32_t GetPartitionCount(uint8_t filter) override;
    Part* GetPartition(uint32_t index, uint8_t filter) override;
    uint32_t GetDriveCount() override;
    Drive* GetDrive(uint32_t index) override;
    uint64_t VerifyFileSystem(int64_t start, int64_t count, uint8_t fileSystem, bool deep, uint32_t& folders,
                              uint32_t& files, uint64_t& size) override;
    uint16_t ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer) override;
    uint16_t WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer) override;
    uint64_t FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern) override;
    uint8_t CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first, int64_t count,
                        const CKString& description, uint32_t reserved, uint8_t lockVolumes, uint32_t finish,
                        bool raw) override;
    uint8_t CopyFrom(int64_t first, int64_t count, Device* source, int64_t sourceFirst, bool option, bool lock,
                     bool refresh) override;
    uint32_t BackupPartitionTable(const CKString& path) override;
    uint32_t RestorePartitionTable(const CKString& path) override;
    uint8_t RefreshPartitionTable() override;
    uint8_t InitializeDisk(bool bootCode, bool clear, bool setSignature, int32_t signature) override;
    uint8_t ConvertGptToMbr(bool bootCode, bool setSignature, int32_t signature) override;
    uint8_t InitializeGptDisk(bool reservedPartition, bool bootCode, bool setSignature, int32_t signature) override;
    // Ranges and types are not checked by the facade; the returned code is the device's own.
    uint8_t CreatePartition(int64_t start, int64_t size, uint8_t fileSystem, uint8_t partitionType,
                            bool ignoreAlignment, bool wipe, uint8_t letter) override;
    uint8_t RestorePartition(Drive* found, bool checkBootSectors, uint8_t letter) override;
    // A null label is accepted and treated as empty text; the pointer is read during the call and
    // not kept.
    uint8_t FormatPartition(int64_t start, uint8_t fileSystem, uint8_t sectorsPerCluster, const CKString* label,
                            bool quick) override;
    uint8_t SetPartitionType(int64_t start, uint8_t fileSystem, uint8_t partitionType) override;
    uint8_t ResizeExtendedPartition(int64_t start, int64_t size, bool ignoreAlignment) override;
    uint8_t SetActivePartition(int64_t start) override;
    uint8_t DeletePartition(int64_t start) override;
    uint8_t DeleteExtendedPartition(bool deleteLogicals) override;
    uint8_t FillSectors(uint8_t mode, tVECTOR<uint8_t>& pattern, int64_t first, int64_t count, uint32_t a, uint32_t b,
                        uint32_t c) override;
    uint32_t GetScanDataInfo(const CKString& path, CKDateTime& date, CKString& deviceText, int64_t& size,
                             bool& deviceScan) override;
    uint32_t LoadScanData(const CKString& path) override;
    uint32_t SaveScanData(const CKString& path) override;
    // Null when the scanner or its engine cannot be built; no exception gets out. The scanner
    // belongs to the caller, but it is built on this device's pointer, so the device must outlive
    // it.
    Scanner* CreateScanner() override;
    uint32_t GetStripeSize() override;
    uint32_t GetBusPosition(bool& ata, bool& primary, bool& master) override;
    // Separate outputs keep sAtaIdentifyInfo out of this interface; a new value needs a matching
    // parameter in Device as well and a copy in the body.
    uint32_t GetIdentifyInfo(CKString& model, CKString& serial, CKString& firmware, uint64_t& capacity,
                             uint8_t& ataVersion, CKString& ataStandard, uint8_t& smartSupport, uint8_t& offlineStatus,
                             uint8_t& selfTestStatus, uint16_t& offlineTime, uint8_t& offlineCapability,
                             uint16_t& smartCapability, uint8_t& errorLogging, uint8_t& shortTestTime,
                             uint8_t& extendedTestTime, uint8_t& conveyanceTestTime) override;
    uint32_t GetSmartAttributeIds(tVECTOR<uint8_t>& ids) override;
    uint32_t GetSmartAttribute(uint8_t id, CKString& name, uint8_t& value, uint8_t& worst, uint8_t& threshold,
                               bool& advisory, bool& offline, uint8_t& status, uint64_t& raw) override;

private:
    // The pointer is const, not the device: a facade stays with one device for life and cannot be
    // assigned, while its calls may still change the device.
    CKDevice* const m_device;
};
