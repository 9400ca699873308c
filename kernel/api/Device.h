#pragma once
// Device: the kernel's public interface for one disk-like device -- a
// physical disk, floppy, removable disk, CD/DVD drive, disk image or
// virtual array. Implemented by CIDevice (kernel/api/CIDevice.h).
//
// Ownership and validity as in kernel/api/KernelInterfaces.h: every getter
// returns a new facade the caller deletes, and no facade obtained before
// Devices::Refresh or a new Root::Open may be used after it.
//
// Sector transfers (ReadSector, WriteSector) move exactly one sector
// between the device and block 0 of the caller's byte vector. A read sizes
// the vector to one sector first. The vector must lie in one block (below
// 1 MiB) and a write's vector must hold at least one sector; otherwise the
// answer is 122 and nothing is transferred. A failed transfer is put to the
// user through the Events sink (Retry repeats it); the result is the last
// code, 0 on success.
//
// FillSectors writes a range of the device over with zeros or a pattern
// (CKDevice::FillSectors), the volumes over it locked first.
//
// The order of the operations is fixed: the virtual destructor, then the 58
// operations below, 59 slots in all.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class Drive;
class Part;
class Scanner;

class Device {
public:
    virtual ~Device() {}

    // ---- identity -----------------------------------------------------------
    // The kernel object's address as a signed 64-bit key (also the key of
    // Devices::CloseImage and Events::OnSmartValue).
    virtual int64_t GetId() = 0;
    virtual CKString GetSystemName() = 0;
    // The kind name and number ("Hard Disk 0"), or an array's or image's
    // own name.
    virtual CKString GetDisplayName() = 0;
    // "%x-%x" of the MBR disk signature; empty while there is none.
    virtual CKString GetDiskSignatureText() = 0;
    virtual uint32_t GetDiskSignature() = 0;
    // Model, firmware and serial number texts.
    virtual CKString GetBiosName() = 0;
    virtual CKString GetBiosVersion() = 0;
    virtual CKString GetBiosSerial() = 0;
    // The device path ("\\.\PhysicalDrive0").
    virtual CKString GetPlatformName() = 0;
    // A medium is present (more than 0 sectors).
    virtual bool IsReady() = 0;
    // 0 for a plain device; 1 simple, 2 span, 3 stripe, 4 mirror, 5-8 the
    // RAID 5 layouts for arrays.
    virtual uint8_t GetRaidType() = 0;
    // The device kind 0-12 (kKind..., kernel/base/DeviceKindName.h).
    virtual uint8_t GetMediaType() = 0;

    // ---- layout facts -------------------------------------------------------
    // Partitioned: more than one record, or one that does not start at 0.
    virtual bool HasMbr() = 0;
    virtual bool HasGpt() = 0;
    // A dynamic-disk database was found.
    virtual bool HasLdm() = 0;
    virtual bool IsInitialized() = 0;
    virtual bool IsLbaMode() = 0;
    virtual int64_t GetCylinders() = 0;
    virtual uint32_t GetTracksPerCylinder() = 0;
    virtual uint32_t GetSectorsPerTrack() = 0;
    virtual uint32_t GetBytesPerSector() = 0;
    virtual int64_t GetTotalSectors() = 0;
    // Bytes per sector x total sectors.
    virtual int64_t GetTotalSize() = 0;
    // Bytes of all free records.
    virtual uint64_t GetUnallocatedSize() = 0;

    // ---- partitions and volumes --------------------------------------------
    // Filter: PartFilter bits (kernel/base/PartitionCodes.h), pairs 1
    // primary / 2 logical, 4 used / 8 free, 16 not dynamic / 32 dynamic, 64
    // from the table / 128 found by a scan; a pair with neither bit set
    // matches both; 255 everything.
    virtual uint32_t GetPartitionCount(uint8_t filter) = 0;
    virtual Part* GetPartition(uint32_t index, uint8_t filter) = 0;
    // Records with a mounted volume.
    virtual uint32_t GetDriveCount() = 0;
    virtual Drive* GetDrive(uint32_t index) = 0;
    // Plausibility check of a FAT (codes 2, 4, 8) or NTFS (16) area: the
    // mask of passed tests; 0 for other codes.
    virtual uint64_t VerifyFileSystem(int64_t start, int64_t count, uint8_t fileSystem, bool deep, uint32_t& folders,
                                      uint32_t& files, uint64_t& size) = 0;

    // ---- sectors ------------------------------------------------------------
    virtual uint16_t ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer) = 0;
    virtual uint16_t WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer) = 0;
    // Hits of the pattern (the vector's bytes, at most one sector) in count
    // sectors from first (0: to the end), each announced through
    // Events::OnSignatureFileFound; 0 when the vector does not lie in one
    // block.
    virtual uint64_t FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern) = 0;
    // A disk image of count sectors from first (0: to the end): result
    // flags (0 success, 1 stopped, 2 the image would land in the range it
    // copies, 4 read errors, 16 compression failed, 32 volume lock error;
    // 3 alone: the range does not lie on the device or its sectors are not
    // 512, 1024, 2048 or 4096 bytes). compression 0 is raw, else the zlib
    // level; chunkSize 0 splits only where a FAT volume needs it; raw
    // writes one file and no descriptor.
    virtual uint8_t CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first,
                                int64_t count, const CKString& description, uint32_t reserved, uint8_t lockVolumes,
                                uint32_t finish, bool raw) = 0;
    // Copies sectors of another device (a clone, or an image restore) onto
    // this one: result flags (kernel/devices/CKDevice.h). With refresh the
    // device's layout is read again: its Part and Drive facades end.
    virtual uint8_t CopyFrom(int64_t first, int64_t count, Device* source, int64_t sourceFirst, bool option,
                             bool lock, bool refresh) = 0;

    // ---- partition tables -----------------------------------------------------
    // Partitioning backup file: 1 written / restored, 0 not.
    virtual uint32_t BackupPartitionTable(const CKString& path) = 0;
    virtual uint32_t RestorePartitionTable(const CKString& path) = 0;
    // The operations below answer the partition result bytes (PartResult,
    // kernel/base/PartitionCodes.h): 0 done, 1 stopped, 2 not ready, 3 not
    // supported, 4 read error, 5 write error, 6 no room, 7 bad argument, 8
    // not found, 9 the system did not re-read the table, 10 format failed,
    // 11 beyond the end, 12 in the way, 13 a second extended container, 14
    // letter failed.
    // Makes the system and the kernel re-read the table.
    virtual uint8_t RefreshPartitionTable() = 0;
    // A fresh MBR: boot code, signature (-1: a random one), the 0xAA55
    // mark; clear empties the table and removes the old volumes' letters.
    virtual uint8_t InitializeDisk(bool bootCode, bool clear, bool setSignature, int32_t signature) = 0;
    // A GPT disk of at most four data partitions becomes an MBR disk.
    virtual uint8_t ConvertGptToMbr(bool bootCode, bool setSignature, int32_t signature) = 0;
    // An MBR disk becomes a GPT disk keeping its partitions.
    virtual uint8_t InitializeGptDisk(bool reservedPartition, bool bootCode, bool setSignature,
                                      int32_t signature) = 0;
    // File-system code 1 makes an extended container; type 0 takes the
    // code's own type; letter above 25: none.
    virtual uint8_t CreatePartition(int64_t start, int64_t size, uint8_t fileSystem, uint8_t partitionType,
                                    bool ignoreAlignment, bool wipe, uint8_t letter) = 0;
    // Makes the volume a scan found a partition again: its boot sector and
    // copy as the user chooses (checkBootSectors), then the table entry; a
    // failure puts the boot sectors back. letter above 25: none.
    virtual uint8_t RestorePartition(Drive* found, bool checkBootSectors, uint8_t letter) = 0;
    // Formats the used partition starting at start as FAT (file-system code
    // 2, 4, 8) or NTFS (16); its table entry takes the new file system's
    // type.
    virtual uint8_t FormatPartition(int64_t start, uint8_t fileSystem, uint8_t sectorsPerCluster,
                                    const CKString* label, bool quick) = 0;
    virtual uint8_t SetPartitionType(int64_t start, uint8_t fileSystem, uint8_t partitionType) = 0;
    virtual uint8_t ResizeExtendedPartition(int64_t start, int64_t size, bool ignoreAlignment) = 0;
    // start -1 clears the active flag of every entry.
    virtual uint8_t SetActivePartition(int64_t start) = 0;
    virtual uint8_t DeletePartition(int64_t start) = 0;
    virtual uint8_t DeleteExtendedPartition(bool deleteLogicals) = 0;
    // Writes count sectors from first with the pattern's bytes repeated
    // (an empty pattern: zeros); 1 when the user stopped it, 3 for a range
    // outside the device, 5 a write error, 12 a volume over the range that
    // could not be locked (nothing written).
    virtual uint8_t FillSectors(uint8_t mode, tVECTOR<uint8_t>& pattern, int64_t first, int64_t count, uint32_t a,
                                uint32_t b, uint32_t c) = 0;

    // ---- scan data and scanning ----------------------------------------------
    // What a drive scan data file holds: 1 and its facts, or 0.
    virtual uint32_t GetScanDataInfo(const CKString& path, CKDateTime& date, CKString& deviceText, int64_t& size,
                                     bool& deviceScan) = 0;
    // The saved states of every volume of the device: 1 or 0.
    virtual uint32_t LoadScanData(const CKString& path) = 0;
    virtual uint32_t SaveScanData(const CKString& path) = 0;
    // A new scanner over the device (kernel/api/Scanner.h), or null; the
    // caller deletes it.
    virtual Scanner* CreateScanner() = 0;
    // Stripe unit in sectors; 0 for a plain device.
    virtual uint32_t GetStripeSize() = 0;

    // ---- ATA and S.M.A.R.T. -------------------------------------------------
    // ATA and S.M.A.R.T. of hard and removable disks (kernel/os/AtaSmart.h);
    // other kinds, and failing drives, answer 0 with the out values at their
    // defaults.
    // 1 when the device answers S.M.A.R.T. commands and where it sits on the
    // ATA bus.
    virtual uint32_t GetBusPosition(bool& ata, bool& primary, bool& master) = 0;
    // IDENTIFY and S.M.A.R.T. facts: 1 or 0.
    virtual uint32_t GetIdentifyInfo(CKString& model, CKString& serial, CKString& firmware, uint64_t& capacity,
                                     uint8_t& ataVersion, CKString& ataStandard, uint8_t& smartSupport,
                                     uint8_t& offlineStatus, uint8_t& selfTestStatus, uint16_t& offlineTime,
                                     uint8_t& offlineCapability, uint16_t& smartCapability, uint8_t& errorLogging,
                                     uint8_t& shortTestTime, uint8_t& extendedTestTime,
                                     uint8_t& conveyanceTestTime) = 0;
    // Ids of the used attribute slots: 1 or 0.
    virtual uint32_t GetSmartAttributeIds(tVECTOR<uint8_t>& ids) = 0;
    // One attribute: 1 or 0.
    virtual uint32_t GetSmartAttribute(uint8_t id, CKString& name, uint8_t& value, uint8_t& worst,
                                       uint8_t& threshold, bool& advisory, bool& offline, uint8_t& status,
                                       uint64_t& raw) = 0;
};
