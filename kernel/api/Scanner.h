#pragma once
// Scanner: a device scan for lost partitions (Device::CreateScanner).
// Implemented by CIScanner (kernel/api/CIScanner.h), which owns the scan
// engine; deleting it deletes the engine and everything it found.
//
// Modes: 0 full scan (every sector: FAT volumes from their boot sectors,
// NTFS volumes from their boot sectors and MFT records, and files by their
// signatures), 1 boot sectors at track starts and 1 MiB boundaries, 2 as 1,
// continuing after each volume found. Run works on the caller's thread,
// reports through the Events sink, and after a stop continues where it
// stopped.
//
// In the full scan the signature finder looks for the file types of the
// signature mask; GetFoundFile and GetFoundFilesFolder hand out its found
// files. A scan session file holds the parameters, what was found and every
// finder's state: SaveSession writes it (1, or 0 with the old file kept),
// ReadSessionInfo reads its header, and LoadSession takes it up again on
// the same device so that Run continues the scan (1, or 0 with the scanner
// cleared).
//
// The order of the operations is fixed: the virtual destructor, then the
// 17 operations below.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>

class Device;
class Drive;
class File;
class Folder;

class Scanner {
public:
    virtual ~Scanner() {}

    // A new facade over the scanned device, or null.
    virtual Device* GetDevice() = 0;
    virtual uint32_t ReadSessionInfo(const CKString& path, CKString& deviceText, uint8_t& mode,
                                     int32_t& unallocatedOnly, CKDateTime& start, CKDateTime& end,
                                     uint8_t& fileSystemMask, uint64_t& signatureMask, uint64_t& firstSector,
                                     uint64_t& sectorCount, uint64_t& processed) = 0;
    virtual uint32_t LoadSession(const CKString& path) = 0;
    // Mode above 2 is 0; the range is cut to the device (count 0: to its
    // end); file-system mask bits 2 FAT12, 4 FAT16, 8 FAT32, 16 NTFS. Clears
    // what was found.
    virtual void SetParameters(uint8_t mode, int32_t unallocatedOnly, uint64_t firstSector, uint64_t sectorCount,
                               uint8_t fileSystemMask, uint64_t signatureMask, uint8_t ignoreReadErrors) = 0;
    virtual void GetParameters(uint8_t& mode, int32_t& unallocatedOnly, uint64_t& firstSector,
                               uint64_t& sectorCount, uint8_t& fileSystemMask, uint64_t& signatureMask,
                               int32_t& ignoreReadErrors) = 0;
    // Period 0 removes the attribute from the watch.
    virtual void SetSmartAttributeWatch(uint8_t attributeId, uint32_t periodSeconds) = 0;
    // Result flags: bit 0 stopped, bit 1 read errors.
    virtual uint8_t Run() = 0;
    virtual uint64_t GetProcessedSectors() = 0;
    // A partition placed by hand: its position in the found list, or -1.
    virtual int32_t AddPartition(uint8_t fileSystem, uint64_t firstSector, uint64_t sectorCount) = 0;
    virtual uint32_t GetFoundFileCount() = 0;
    virtual File* GetFoundFile(uint32_t index) = 0;
    virtual Folder* GetFoundFilesFolder(uint64_t typeMask) = 0;
    virtual uint32_t GetFoundPartitionCount() = 0;
    // Status flags (0x1 boot sector, 0x2 its copy, 0x4 first FAT or $MFT,
    // 0x20 label, 0x100 second FAT or $MFTMirr) and the quality 1-8.
    virtual uint32_t GetFoundPartitionFlags(uint32_t index, uint8_t& quality) = 0;
    // A new facade over the found volume (mounted on first use), or null.
    virtual Drive* GetFoundPartition(uint32_t index) = 0;
    virtual bool MatchesExistingDrive(uint32_t index) = 0;
    virtual uint32_t SaveSession(const CKString& path) = 0;
};
