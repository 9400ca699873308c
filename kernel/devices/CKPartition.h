#pragma once
// CKPartition: one record of a device's layout -- a primary, extended or
// logical partition, a GPT or dynamic-disk partition, a free gap, or the
// single record of an unpartitioned device.
//
// Built for a used partition, it reads the boot sector and its copy, settles
// which file system the partition holds (asking the user when two valid
// copies disagree), and creates and owns the matching volume (a CKDrive
// subclass, made through kernel/volumes/VolumeFactory.h).
//
// Its sector operations take partition-relative sectors and never reach
// outside the partition: a transfer that would start before sector 0 or end
// past the partition's size is refused with 27 (sector not found) and the
// device is not touched.
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;
class CKDrive;

class CKPartition {
public:
    // foundDrive: the volume of a partition found by a scan; it becomes this
    // record's drive unchanged (no detection, not registered again).
    CKPartition(CKDevice* device, uint32_t active, int64_t segment, int64_t start, int64_t size, uint8_t fileSystem,
                uint8_t partitionType, CKDrive* foundDrive);
    // Removes the mounted volume from the kernel's drive list and deletes it.
    virtual ~CKPartition();
    CKPartition(const CKPartition&) = delete;
    CKPartition& operator=(const CKPartition&) = delete;

    // ---- virtual operations, in slot order ---------------------------------
    // The letter a partition of a Backup-kind device stands for; 0 here.
    virtual uint8_t GetBackupLetter();
    // Partition-relative: device LBA = segment + start + lba. 27 when the
    // range is not inside the partition; else the device's result.
    virtual uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer);
    virtual uint16_t WriteSectors(int64_t lba, uint8_t count, const void* buffer);

    // ---- the record --------------------------------------------------------
    CKDevice* GetDevice() const { return m_device; }
    uint32_t GetActive() const { return m_active; }
    // The MBR editor moves the active flag without re-reading the table.
    void SetActive(uint32_t active) { m_active = active; }
    // After a format: the next table read replaces this record and mounts
    // what is there now.
    void MarkForReplacement()
    {
        m_tableFileSystem = 255;
        m_partitionType = 0;
    }
    int64_t GetSegment() const { return m_segment; }
    int64_t GetStart() const { return m_start; }
    int64_t GetSize() const { return m_size; }
    // Absolute first sector on the device (segment + start).
    int64_t GetFirstSector() const { return m_segment + m_start; }
    uint8_t GetFileSystem() const { return m_fileSystem; }
    uint8_t GetPartitionType() const { return m_partitionType; }
    // The code the table record gave, before the boot sector corrected it:
    // what a re-read of the same table compares with.
    uint8_t GetTableFileSystem() const { return m_tableFileSystem; }
    bool IsDetected() const { return m_detected != 0; }
    bool IsPrimary() const { return m_segment == 0; }

    // ---- names and letters -------------------------------------------------
    CKString GetDisplayName() const;
    // Name of a dynamic-disk partition; empty for others.
    const CKString& GetName() const { return m_name; }
    void SetName(const CKString& name) { m_name = name; }
    // The own letter when below 26, else the mounted drive's, else 255.
    uint8_t GetLetter() const;
    void SetLetter(uint8_t index) { m_letter = index; }

    // ---- sizes -------------------------------------------------------------
    // The device has a medium (more than 0 sectors).
    bool IsReady() const;
    uint32_t GetBytesPerSector() const;
    uint64_t GetSizeInBytes() const;

    // ---- volumes and logical records ---------------------------------------
    // The own mounted volume; null when none.
    CKDrive* GetVolume() const { return m_drive; }
    // Extended container: the logical records (free gaps included); else 0.
    uint32_t GetLogicalCount() const;
    CKPartition* GetLogical(uint32_t index) const;
    // Extended container: the mounted drives of its logical records; any
    // other record: its own drive (index 0) when it has one.
    uint32_t GetDriveCount() const;
    CKDrive* GetDrive(uint32_t index) const;
    // A dynamic partition (code 128): the volume mounted on the dynamic
    // volume's array that has this partition among its members; else null.
    CKDrive* FindDynamicDrive() const;

    // Pattern search over the partition (hits relative to it): 0 when first
    // + count passes its size; count 0 means to the end.
    uint64_t FindData(int64_t first, int64_t count, uint16_t patternLength, const uint8_t* pattern);

    // Used by the restore of a found partition: the device's only record, a
    // free gap in the main table starting at sector (sectors per track),
    // moves its start to newStart and grows by the difference.
    void ShrinkLeadingGap(int64_t newStart);

    // ---- found partitions' letters -----------------------------------------
    // A found partition's volume takes the letter of the system's volume at
    // its place when it is mounted; once the device's table holds no
    // partition with that letter at that place (deleted, its letter changed)
    // the letter is no longer the found volume's, which then names and
    // reads itself as one without a letter. Called after every re-read of
    // the device's table.
    static void ReleaseLostLetters(const CKDevice* device);

    // ---- boot sectors (kernel/volumes/CKPartitionMount.cpp) ------------------------
    // Where the copy of the volume's boot sector lies, in bytes from the
    // partition's start, given the primary's bytes and values (its file
    // system decides; fileSystem, the table's code, only when the primary
    // names no FAT or NTFS volume), counted in the volume's own sectors:
    // FAT32 the backup sector its field names; NTFS the volume's last sector
    // (the sector count of its boot sector), or the partition's last when
    // the count does not fit inside it; -1 for FAT12, FAT16, others and a
    // FAT32 that names no backup.
    int64_t GetBootCopyOffset(uint8_t fileSystem, const uint8_t* primarySector,
                              const sBootSectorInfo& primary) const;

protected:
    // A record found by a scan, detected and without volume: the subclass
    // mounts the volume from the scan's boot values and keeps it in m_drive.
    CKPartition(CKDevice* device, int64_t segment, int64_t start, int64_t size, uint8_t fileSystem);
    // Reads the boot sector and its copy, settles the file system and
    // creates the volume (constructor steps after the found-drive case).
    void DetectVolume();
    // Reads one sector (of bytesPerSector bytes, at most 2048) into buffer,
    // zero-filled first; false on a read error (the buffer stays zeros).
    bool ReadBootSectorAt(int64_t lba, uint8_t* buffer, uint32_t bytesPerSector);
    // Parses the primary and copy boot sectors for fileSystem into the two
    // records; the code may become 64 (UDF). False when there is nothing to
    // mount.
    bool ReadBootRecords(uint8_t& fileSystem, sBootSectorInfo& primary, sBootSectorInfo& copy,
                         int64_t& primaryRoot, int64_t& copyRoot);
    // Compares the two records, reports and asks as needed, and returns the
    // record to mount from (its code becomes the partition's).
    const sBootSectorInfo& ChooseBootRecord(const sBootSectorInfo& primary, const sBootSectorInfo& copy);
    // Registers a volume in the kernel's drive list and keeps it.
    void AdoptVolume(CKDrive* drive);

    CKDevice* m_device;
    uint8_t m_letter = 255;
    CKString m_name;
    uint32_t m_active;
    int64_t m_segment;
    int64_t m_start;
    int64_t m_size;
    uint8_t m_fileSystem;
    uint8_t m_tableFileSystem;
    uint8_t m_partitionType;
    uint32_t m_detected;
    CKDrive* m_drive = nullptr; // owned
};
