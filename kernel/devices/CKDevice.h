#pragma once
// CKDevice: one disk-like device (physical disk, floppy, removable disk,
// CD/DVD drive, disk image or virtual array). It holds the device's identity
// and geometry, owns the sorted list of CKPartition records that describe its
// layout (free gaps included), and is the single entry point for sector
// input and output: partitions, volumes, scanners and editors all read and
// write through its virtual ReadSectors and WriteSectors.
//
// Geometry is never 0: a record that reports no heads or sectors per track
// gets 255 and 63 (what images and block devices report), and no sector size
// gets 512 (2048 for a CD/DVD drive), so nothing here divides by zero.
//
// Sector numbers and counts are signed 64-bit; a single transfer moves at
// most 255 sectors (the count is a byte).
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/base/ScanDataFaults.h"
#include "kernel/base/tVECTOR.h"
#include "kernel/devices/PartInfo.h"
#include "kernel/os/DriveInformation.h"

#include <cstdint>

class CKPartition;
struct sAtaIdentifyInfo;
class CKDrive;
struct sGptTable;
struct sImageRequest;

class CKDevice {
public:
    // Copies the record's identity, geometry and names, then reads the
    // partition table, except for kinds 7, 8, 9, 10 and 12, whose own
    // constructors (images, arrays, dynamic volumes) build their layout.
    // A record with a virtual-device id (192-254) must carry one got from
    // AcquireVirtualDeviceId (kernel/os/VirtualDeviceIds.h): the device takes
    // it over and releases it when deleted.
    explicit CKDevice(const sDeviceInformation& info);
    // Deletes every partition (last first) and with it their volumes;
    // releases a virtual-device id the device holds.
    virtual ~CKDevice();
    CKDevice(const CKDevice&) = delete;
    CKDevice& operator=(const CKDevice&) = delete;

    // ---- virtual operations, in slot order ---------------------------------
    // Rebuilds the partition list: whole-volume flag (0 read the tables;
    // 1 an image of a whole device; 2 an image of one volume whose
    // file-system type byte is partitionType). Records that did not change
    // keep their CKPartition objects (and mounted volumes).
    virtual void ReadPartitionTable(uint8_t wholeVolume, uint8_t partitionType);
    // 0 for a plain device; the array types for virtual arrays.
    virtual uint8_t GetRaidType();
    // count sectors at lba into buffer (count x bytes per sector bytes);
    // 0 or the raw layer's 16-bit error unchanged. A negative lba gives 27.
    virtual uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer);
    // Every write, whether it succeeded or not, tells the volumes on the
    // device's partitions (NotifySectorsWritten). A device class that
    // overrides WriteSectors without calling this one must do the same.
    virtual uint16_t WriteSectors(int64_t lba, uint8_t count, const void* buffer);
    // Stripe unit in sectors; 0 for a plain device.
    virtual uint32_t GetStripeSize();

    // Tells every volume mounted on a partition that [lba, lba + count)
    // overlaps that its sectors there were written, with the bytes written
    // (null when the write failed), so it updates or drops what it caches
    // of them (CKDrive::SectorsWritten).
    void NotifySectorsWritten(int64_t lba, uint64_t count, const void* data);

    // ---- ATA and S.M.A.R.T. (kernel/os/AtaSmart.h) ------------------------
    // Hard and removable disks ask the drive; every other kind answers 0.
    uint32_t GetBusPosition(bool& ata, bool& primary, bool& master) const;
    uint32_t GetIdentifyInfo(sAtaIdentifyInfo& info) const;
    uint32_t GetSmartAttributeIds(tVECTOR<uint8_t>& ids) const;
    uint32_t GetSmartAttribute(uint8_t attribute, CKString& name, uint8_t& value, uint8_t& worst, uint8_t& threshold,
                               bool& advisory, bool& offline, uint8_t& status, uint64_t& raw) const;

    // ---- identity and names -----------------------------------------------
    uint8_t GetId() const { return m_id; }
    uint8_t GetKind() const { return m_kind; }
    uint32_t GetLbaMode() const { return m_lbaMode; }
    const CKString& GetSystemName() const { return m_systemName; }
    const CKString& GetPlatformName() const { return m_platformName; }
    // DisplayNameOf the device's kind, id and system name.
    CKString GetDisplayName() const;
    // The name a device is shown by: kinds 7-10 and 12 their system name; a
    // volume standing for a device of its own (kind 11) its system name
    // too, "Virtual X:", since its id is only its letter's index; others
    // KindAndNumber.
    static CKString DisplayNameOf(uint8_t kind, uint8_t id, const CKString& systemName);
    // The kind name + " %d" with the device's number: the id for letters,
    // id - 128 for disks, else 127 - id ("Hard Disk 0", "CDRom Drive 0").
    static CKString KindAndNumber(uint8_t kind, uint8_t id);
    // 1 model, 2 firmware, 3 serial, 4 the disk signature "%x-%x" (empty
    // while not valid), anything else the three texts joined by blanks.
    CKString GetBiosInfo(uint8_t selector) const;
    // Copies up to 512 identify bytes; 1, or 0 when there are none.
    uint32_t GetIdentifyData(uint8_t* buffer, uint16_t& length) const;

    // ---- geometry ----------------------------------------------------------
    uint32_t GetHeads() const { return m_heads; }
    uint32_t GetSectorsPerTrack() const { return m_sectorsPerTrack; }
    uint32_t GetBytesPerSector() const { return m_bytesPerSector; }
    // 0 or negative: no medium.
    int64_t GetTotalSectors() const { return m_totalSectors; }
    int64_t GetCylinders() const;
    // The CHS of an MBR entry: head byte and the sector/cylinder word (low
    // byte: sector and cylinder bits 8-9 in its top two bits; high byte:
    // cylinder bits 0-7). Beyond cylinder 1023: 1023, heads - 1, sectors
    // per track (FE FF FF with 255/63).
    void LbaToChs(int64_t lba, uint8_t& head, uint16_t& sectorCylinder) const;

    // ---- table facts (set by the partition-table readers) ------------------
    uint32_t GetDiskSignature() const { return m_diskSignature; }
    bool IsSignatureValid() const { return m_signatureValid != 0; }
    void SetDiskSignature(uint32_t signature, bool valid)
    {
        m_diskSignature = signature;
        m_signatureValid = valid ? 1 : 0;
    }
    // LBA of the GPT header in use; -1 without GPT.
    int64_t GetGptHeaderPosition() const { return m_gptHeader; }
    void SetGptHeaderPosition(int64_t lba) { m_gptHeader = lba; }
    bool HasDynamicDatabase() const { return m_hasDynamicDatabase != 0; }
    void SetHasDynamicDatabase(bool value) { m_hasDynamicDatabase = value ? 1 : 0; }
    // 0 ordinary device; 1 virtual array with file systems; 2 without.
    uint8_t GetArrayMode() const { return m_arrayMode; }

    // ---- layout ------------------------------------------------------------
    uint32_t GetPartitionCount(uint8_t filter) const;
    // The index-th record (0-based, list order) matching the filter; null
    // past the end.
    CKPartition* GetPartition(uint32_t index, uint8_t filter) const;
    // Records that carry a mounted volume, in list order.
    uint32_t GetDriveCount() const;
    CKDrive* GetDrive(uint32_t index) const;
    bool HasMbr() const;
    bool IsInitialized() const;
    // Bytes of all free records.
    uint64_t GetUnallocatedSize() const;
    // Appends a partition of the dynamic-disk database
    // (kernel/devices/CKDynamicDatabase.h), which the device then owns; false
    // (and the partition deleted) when memory ran out.
    bool AddDynamicPartition(CKPartition* partition);

    // ---- pattern search ----------------------------------------------------
    // Looks for the pattern (1 to one sector of bytes) in count sectors from
    // base + first; hits go to Events::OnSignatureFileFound (type bit 0,
    // sector relative to base, byte offset in that sector). Returns the hit
    // count; 0 at once for an empty or too long pattern.
    uint64_t FindData(const CKString& displayName, int64_t base, int64_t first, int64_t count,
                      uint16_t patternLength, const uint8_t* pattern);
    // Over the device: 0 when first + count passes its end; count 0 means
    // to the end.
    uint64_t FindDataOnDevice(int64_t first, int64_t count, uint16_t patternLength, const uint8_t* pattern);
    // A search range over size sectors: count 0 becomes "to the end"; false
    // when the range does not lie inside.
    static bool FitSearchRange(int64_t first, int64_t& count, int64_t size);

    // ---- partition tables (kernel/CKDeviceGpt*.cpp, kernel/devices/CKDeviceMbrInit.cpp)
    // Editors answer the codes of kernel/base/PartitionCodes.h.
    //
    // The GPT whose header is at headerLba (and its copy on the last
    // sector), as kernel/devices/GptTable.h reads it; headerLba becomes the last
    // sector when the copy is used.
    bool ReadGpt(int64_t& headerLba, sGptTable& table);
    // The table an editor changes: read from the primary header's place
    // also when the copy was in use at the last read (the reader falls
    // back to the copy by itself; the copy read as the primary would look
    // crossed with itself).
    bool ReadGptForEdit(sGptTable& table);
    // Both copies of the table in their standard places.
    bool WriteGpt(const sGptTable& table);
    // Builds the partition list of a GPT disk; 0 when no GPT could be read.
    uint32_t ReadGptPartitions(int64_t headerLba);
    // A basic data partition over [start, start + size) of a free gap of a
    // GPT disk; wipe zeroes its first sector; letter 0-25 or none. Both
    // this and the delete give 7 (nothing written) while the table holds an
    // entry the layout leaves out as damaged.
    uint8_t CreateGptPartition(int64_t start, int64_t size, bool wipe, uint8_t letter);
    uint8_t DeleteGptPartition(int64_t start);
    // Turns an MBR disk into a GPT disk keeping its partitions.
    uint8_t InitializeGptDisk(bool reservedPartition, bool bootCode, bool setSignature, int32_t signature);
    // Turns a GPT disk of at most four data partitions into an MBR disk
    // and removes both GPT headers; 7 (nothing written) while the table
    // holds a partition the MBR would not keep (dynamic-disk partitions,
    // damaged entries), the reserved partition aside.
    uint8_t ConvertGptToMbr(bool bootCode, bool setSignature, int32_t signature);
    // Writes a fresh sector 0: boot code, signature (-1 random), the 0xAA55
    // mark; clear empties the table (removing every partition's letter);
    // with table and protective, sector 0 with a protective GPT entry is
    // only built into table (512 bytes), else table's 64 bytes become the
    // entries.
    uint8_t InitializeDisk(bool bootCode, bool clear, bool setSignature, int32_t signature, uint8_t* table,
                           bool protective);
    // Gives the partition starting at start the letter in the kernel (on
    // its volume when it has one); letters above 25 are ignored.
    void SetDriveLetter(uint8_t letter, int64_t start);
    // Makes the system re-read the table, then reads it again.
    uint8_t RefreshPartitionTable();

    // ---- MBR editing (kernel/devices/CKDeviceMbrEdit.cpp) ---------------------
    // Codes of kernel/base/PartitionCodes.h. Nothing starts or ends past
    // sector 2^32 (11), and a chain of extended boot records that is
    // damaged is never written over (7): the edits refuse before writing.
    // Code 1 makes the extended container; type 0 takes the code's own
    // type; letter above 25: none. GPT disks go to CreateGptPartition.
    uint8_t CreatePartition(int64_t start, int64_t size, uint8_t fileSystem, uint8_t partitionType,
                            bool ignoreAlignment, bool wipe, uint8_t letter);
    uint8_t DeletePartition(int64_t start);
    uint8_t DeleteExtendedPartition(bool deleteLogicals);
    // Containers are neither made nor unmade this way (7), nor 0xEE entries.
    uint8_t SetPartitionType(int64_t start, uint8_t fileSystem, uint8_t partitionType);
    // Formats the used partition starting at start as FAT (2, 4, 8) or NTFS
    // (16) and gives its table entry the type of the new file system
    // (kernel/fs/PartitionFormat.cpp).
    // Makes a volume a scan found a partition again: its boot sector and
    // copy as the user chooses, then the table entry; a failure puts the
    // boot sectors back (kernel/volumes/CKDeviceRestore.cpp).
    uint8_t RestorePartition(CKDrive* found, bool checkBootSectors, uint8_t letter);
    uint8_t FormatPartition(int64_t start, uint8_t fileSystem, uint8_t sectorsPerCluster, const CKString& label,
                            bool quick);
    // start -1 clears every active flag.
    uint8_t SetActivePartition(int64_t start);
    // Writes count sectors from first with the pattern repeated (none:
    // zeros), 255 sectors a write through WriteSectors (kernel/devices/
    // CKDeviceFill.cpp). The volumes over the range are locked first (12
    // and nothing written when one cannot be); 3 for a range outside the
    // device; a failed write is asked about (Retry) and ends with 5; a
    // cancel through the processing context ends with 1. The sectors
    // written are reported at the end.
    uint8_t FillSectors(const uint8_t* pattern, uint32_t patternLength, int64_t first, int64_t count);
    // 6 when a logical drive or its EBR would lie outside the new container,
    // or a primary partition inside it; 7 for a start in the first track.
    uint8_t ResizeExtendedPartition(int64_t start, int64_t size, bool ignoreAlignment);
    // Writes the chain for the logical drives in list, sorted by first
    // sector: a drive with segment not 0 (start relative to it) keeps its
    // EBR there; a new one (segment 0, start absolute) gets one a track
    // before it; a first EBR at the container start links to the first
    // drive's when they differ. 1, or 0 (nothing written when the
    // placement is impossible).
    uint32_t WriteExtendedChain(int64_t containerStart, const tVECTOR<_part_info>& list);

    // ---- backup and scan data (kernel/volumes/CKDeviceBackup.cpp, CKDeviceScanData.cpp)
    // 1 or 0. A file is replaced only once the new one is complete; a file
    // read back is checked whole before anything is written or loaded.
    uint32_t BackupPartitionTable(const CKString& path);
    uint32_t RestorePartitionTable(const CKString& path);
    // The sectors of both GPT copies and of the LDM metadata partition.
    uint32_t CollectGptSectors(tVECTOR<int64_t>& list);
    uint32_t GetScanDataInfo(const CKString& path, CKDateTime& date, CKString& deviceText, int64_t& size,
                             bool& deviceScan);
    // only null: every mounted volume of the device. A load that fails
    // (0) says why in fault, when one is given.
    uint32_t SaveScanData(const CKString& path, CKDrive* only);
    uint32_t LoadScanData(const CKString& path, CKDrive* only, ScanDataFault* fault = nullptr);
    // ---- images and copies (kernel/volumes/CKDeviceImageCreate.cpp, CKDeviceCopy.cpp)
    // Writes a disk image of a range (kernel/volumes/ImageWriter.h): result flags.
    uint8_t CreateImage(const sImageRequest& request);
    // Copies count sectors (0: to the end) of source from sourceFirst onto
    // this device from first: a clone, or a restore from an image device.
    // Result flags: 1 stopped, 2 bad arguments, 4 read errors skipped, 8
    // write errors skipped, 0x20 a source volume not locked, 0x40 a lock or
    // refresh problem ended the task.
    uint8_t CopyFrom(int64_t first, int64_t count, CKDevice* source, int64_t sourceFirst, bool option, bool lock,
                     bool refresh);

protected:
    // For array and image devices, which set their fields themselves.
    CKDevice();
    // Makes an id got from AcquireVirtualDeviceId this device's; it is
    // released when the device is deleted.
    void AdoptVirtualId(uint8_t id);

    // ReadPartitionTable, step by step. The single record of a device that
    // is one volume (no medium, floppy, 2048-byte sectors, a one-volume
    // image); false when the device is to be read as a disk.
    bool AddWholeDeviceRecord(tVECTOR<_part_info>& records, uint8_t wholeVolume, uint8_t partitionType) const;
    // Walks the MBR and its extended chain into records (GPT and dynamic
    // disks handed on). True when the GPT reader built the list itself and
    // nothing further is to be done. (kernel/devices/CKDeviceTables.cpp)
    bool ReadTableChain(tVECTOR<_part_info>& records);
    // Adds the free gaps between the records (not for dynamic disks).
    void AddFreeGaps(tVECTOR<_part_info>& records) const;
    // Rebuilds the CKPartition list from sorted records, keeping the objects
    // of unchanged records (active, segment, start, size and code equal).
    void RebuildPartitionList(const tVECTOR<_part_info>& records);

    uint8_t m_id = kNoDevice;
    bool m_holdsVirtualId = false;
    uint8_t m_kind = 0;
    uint32_t m_lbaMode = 0;
    int64_t m_gptHeader = -1;
    uint32_t m_hasDynamicDatabase = 0;
    uint32_t m_heads = 255;
    uint32_t m_sectorsPerTrack = 63;
    uint32_t m_bytesPerSector = 512;
    int64_t m_totalSectors = 0;
    CKString m_systemName;
    CKString m_biosName;
    CKString m_biosVersion;
    CKString m_biosSerial;
    CKString m_platformName;
    uint16_t m_identifyLength = 0;
    uint8_t m_identify[512] = {};
    uint32_t m_diskSignature = 0;
    uint8_t m_arrayMode = 0;
    uint32_t m_signatureValid = 0;
    // Owned; sorted by absolute first sector, free gaps included.
    tVECTOR<CKPartition*> m_partitions;

private:
    void KeepPartition(CKPartition* partition);
    void CopyGeometry(uint32_t heads, uint32_t sectorsPerTrack, uint32_t bytesPerSector);
    void DeletePartitions();
};
