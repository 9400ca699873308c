#pragma once
// Drive: the kernel's public interface for one mounted volume -- a file
// system on a partition, or a lettered volume that only the operating
// system lists (HasNoPartition). Implemented by CIDrive (kernel/api/CIDrive.h).
//
// Ownership and validity as in kernel/api/KernelInterfaces.h: every getter
// returns a new facade the caller deletes, and no facade obtained before
// Devices::Refresh or a new Root::Open may be used after it.
//
// Sector and cluster transfers take volume-relative numbers and follow the
// rules of Device (kernel/api/Device.h): one sector, or one cluster (sectors
// per cluster x bytes per sector), between the volume and block 0 of the
// caller's vector; 122 for a vector that is not one block or a write
// vector shorter than the unit.
//
// Without a partition the 64-bit place values answer -1, the partition's
// facts and files 0, and the related facades null.
//
// The order of the operations is fixed: the virtual destructor, then the 53
// operations below, 54 slots in all.
#include "kernel/base/CKString.h"
#include "kernel/base/ScanDataFaults.h"
#include "kernel/os/Win32Api.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

// The system header comes first so that the names it turns into macros do
// so in every file that sees this interface (GetDriveType becomes its W
// form alike everywhere); the 16-bit GetFreeSpace macro would replace the
// volume's own operation and is dropped.
#ifdef GetFreeSpace
#undef GetFreeSpace
#endif

class Device;
class Folder;
class Part;
class Search;

class Drive {
public:
    virtual ~Drive() {}

    // ---- names ----------------------------------------------------------------
    // The kernel object's address as a signed 64-bit key.
    virtual int64_t GetId() = 0;
    // "C:", or the volume number and a colon ("0:") without a letter.
    virtual CKString GetName() = 0;
    // The label ("Local Disk" when empty) and the name in parentheses.
    virtual CKString GetDisplayName() = 0;
    // The system's volume name; empty when it has none.
    virtual CKString GetGuidName() = 0;
    virtual CKString GetLabel() = 0;
    virtual bool SetLabel(const CKString& label) = 0;
    // "%x-%x" of the serial number.
    virtual CKString GetSerialNumber() = 0;
    virtual bool IsReady() = 0;

    // ---- place ----------------------------------------------------------------
    virtual bool HasNoPartition() = 0;
    // The partition's entry lies in the main table; false without one.
    virtual bool IsPrimary() = 0;
    // Absolute first sector on the device; -1 without partition.
    virtual int64_t GetFirstSector() = 0;
    // Hidden sectors of the boot sector ("Offset from Boot Sector").
    virtual int64_t GetBootSectorOffset() = 0;
    // -1 without partition.
    virtual int64_t GetPartitionSectorCount() = 0;

    // ---- sizes ----------------------------------------------------------------
    // The volume's sectors in the device's sectors, as GetFirstSector counts.
    virtual uint64_t GetTotalSectors() = 0;
    virtual uint64_t GetTotalSize() = 0;
    virtual uint16_t GetBytesPerSector() = 0;
    virtual uint32_t GetBytesPerCluster() = 0;
    virtual uint64_t GetFreeSpace() = 0;
    virtual uint64_t GetUsedSpace() = 0;
    virtual uint64_t GetLastCluster() = 0;

    // ---- file system ----------------------------------------------------------
    // 2/4/8 FAT, 16 NTFS, 32 CDFS, 64 UDF, 255 none.
    virtual uint8_t GetFileSystem() = 0;
    // The type byte of the partition's entry; 0 without partition.
    virtual uint8_t GetPartitionType() = 0;
    // The device kind (hard disks as 0, Local Disk).
    virtual uint8_t GetDriveType() = 0;
    // Which structures the volume is mounted from: 1 primary, 2 copy.
    virtual uint8_t GetActiveTable() = 0;
    virtual bool Mount(uint8_t mode) = 0;
    virtual bool IsScanned(uint8_t& mode) = 0;
    // Builds the folder tree (mode 2: lost items too): result flags.
    virtual uint8_t Scan(uint8_t mode) = 0;
    virtual bool IsModified() = 0;
    // The root folder, or null.
    virtual Folder* GetRootFolder() = 0;

    // ---- sectors and clusters ------------------------------------------------
    virtual uint16_t ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer) = 0;
    virtual uint16_t WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer) = 0;
    // The boot sector (primary) or its copy: the vector is sized to one
    // sector; 122 when it does not lie in one block.
    virtual uint16_t ReadBootSector(bool primary, tVECTOR<uint8_t>& buffer) = 0;
    // 122 when the vector does not lie in one block or holds less than a
    // sector; toDisk false keeps it as an in-memory replacement.
    virtual uint16_t WriteBootSector(bool primary, tVECTOR<uint8_t>& buffer, bool toDisk) = 0;
    virtual uint16_t ReadCluster(int64_t cluster, tVECTOR<uint8_t>& buffer) = 0;
    virtual uint16_t WriteCluster(int64_t cluster, tVECTOR<uint8_t>& buffer) = 0;
    virtual bool IsClusterFree(uint64_t cluster) = 0;
    virtual uint64_t GetLastUsedCluster() = 0;
    // As Device::FindData over the volume; 0 without partition.
    virtual uint64_t FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern) = 0;
    // As Device::CreateImage over the volume: 1 without partition, 3 when
    // the range passes its end.
    virtual uint8_t CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first,
                                int64_t count, const CKString& description, uint32_t reserved, uint8_t lockVolumes,
                                uint32_t finish, bool raw) = 0;

    // ---- the system's hold on the volume ---------------------------------------
    virtual bool Lock() = 0;
    virtual bool Dismount() = 0;
    virtual bool Unlock() = 0;
    // letter index 0-25; above 25 only removes the letter.
    virtual bool ChangeLetter(uint8_t letter) = 0;

    // ---- related objects --------------------------------------------------------
    // The device of the volume's partition; null without partition.
    virtual Device* GetDevice() = 0;
    virtual Part* GetPartition() = 0;
    // A new file search over the volume's entries (kernel/api/Search.h), or
    // null for a volume without a root entry or when memory runs out.
    virtual Search* CreateSearch() = 0;
    // The saved state of this volume in a drive scan data file: 1 or 0
    // (always 0 without partition); on 0 the second form says why.
    virtual uint32_t LoadScanData(const CKString& path) = 0;
    virtual uint32_t LoadScanData(const CKString& path, ScanDataFault& fault) = 0;
    virtual uint32_t SaveScanData(const CKString& path) = 0;

    // ---- resizing and boot-sector templates -------------------------------------
    // Bytes the volume can shrink to / grow to.
    virtual uint64_t GetMinimumSize() = 0;
    virtual uint64_t GetMaximumSize() = 0;
    virtual uint64_t SectorToCluster(uint64_t sector) = 0;
    virtual uint64_t ClusterToSector(uint64_t cluster) = 0;
    // A boot-sector template for the volume and where its copy goes.
    virtual bool BuildBootSector(tVECTOR<uint8_t>& sector, uint64_t& copySector) = 0;
};
