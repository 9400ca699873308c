#pragma once
// CKDrive: a mounted volume -- one file system on one partition, or a volume
// that only the operating system lists. It holds the values parsed from the
// boot sector, the drive letter or volume number, the flat table of every
// directory entry loaded so far, and the sector-level entry points of the
// file-system drivers, the facades, the scanner and the recovery code.
//
// Each file system derives one class (FAT, CDFS, UDF, OS-listed, NTFS). The
// partition creates its volume (kernel/volumes/VolumeFactory.h) and owns it; the
// kernel's drive list holds it while it exists (kernel/volumes/CKDrives.h).
//
// Entries: the table holds CKEntry pointers, owned by the drive. Entry 0 is
// the root folder; a folder's children are one contiguous run of the table.
// The drive itself only stores, hands out and deletes entries (through
// their virtual destructor); everything else about entries belongs to the
// entry classes. Drivers reloading a saved table check the saved links with
// CheckSavedEntryLinks before turning indexes into pointers.
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/volumes/ListedFolders.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>
#include <memory>

// <windows.h> still defines the 16-bit GetFreeSpace as a macro; the
// volume's own GetFreeSpace must not be replaced by it. (CreateFile,
// DeleteFile and GetDriveType become their W forms alike in every file
// that sees this header, which includes the system header first.)
#ifdef GetFreeSpace
#undef GetFreeSpace
#endif

class CKEntry;
class CKFile;
class CKHandle;
class CKPartition;

// A file opened through a drive's path-based file interface; what it points
// to is the driver's business.
typedef void* KDriveFileHandle;

// The links of one saved entry as its record gives them, before they are
// trusted (see CheckSavedEntryLinks).
struct sSavedEntryLinks {
    int32_t ownIndex;
    uint32_t childCount;
    uint32_t folderCount;
    int32_t parentIndex;     // -1 none
    int32_t firstChildIndex; // -1 not expanded, -2 expanded and empty, else the first child
    bool folder;             // the entry's folder flag
};

class CKDrive {
public:
    // osVolume: the operating system's volume for a volume without
    // partition; values: the parsed boot sector (null: all zero). Looks the
    // volume up among the system's volumes (letter or number, system name)
    // and checks the sector size against the file system (code 255 when it
    // does not fit); sectors per cluster is rounded to a power of two 1-128.
    CKDrive(const sDriveInformation* osVolume, CKPartition* partition, const sBootSectorInfo* values,
            uint8_t fileSystem);
    // Deletes every entry (last first) and both boot-sector overrides.
    virtual ~CKDrive();
    CKDrive(const CKDrive&) = delete;
    CKDrive& operator=(const CKDrive&) = delete;

    // ---- virtual operations, in slot order ---------------------------------
    virtual bool SetLabel(const CKString& label) = 0;
    virtual uint64_t GetTotalSectors();
    virtual uint64_t GetFreeSpace();
    virtual bool IsClusterFree(uint64_t cluster);
    virtual uint64_t ClusterToSector(uint64_t cluster);
    virtual uint64_t SectorToCluster(uint64_t sector);
    // One 512-byte sector: the boot sector (primary) or its copy.
    virtual uint16_t ReadBootSector(bool primary, uint8_t* buffer);
    // toDisk false keeps the sector as an in-memory override.
    virtual uint16_t WriteBootSector(bool primary, const uint8_t* sector, bool toDisk);
    // mode 1: the primary structures; 2: their copies.
    virtual bool Mount(uint8_t mode) = 0;
    virtual uint8_t Scan(uint8_t mode) = 0;
    // index -1: the root.
    virtual bool ExpandFolder(int32_t index) = 0;
    virtual void BeginWrite();
    virtual bool FileExists(const CKString& path, bool folder);
    virtual uint16_t CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                                const CKDateTime& accessed, const CKDateTime& modified);
    virtual uint16_t OpenFile(const CKString& path, KDriveFileHandle& handle);
    virtual uint16_t GetFileTime(KDriveFileHandle handle, CKDateTime& time);
    virtual uint16_t SetFileSize(KDriveFileHandle handle, uint64_t size);
    virtual uint16_t GetFileSize(KDriveFileHandle handle, uint64_t& size);
    virtual uint16_t SetFilePointer(KDriveFileHandle handle, uint64_t position);
    virtual uint16_t GetFilePointer(KDriveFileHandle handle, uint64_t& position);
    virtual uint16_t ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer);
    virtual uint16_t WriteFile(KDriveFileHandle handle, uint32_t count, const void* data);
    virtual uint16_t CloseFile(KDriveFileHandle handle);
    virtual uint16_t DeleteFile(const CKString& path, bool folder);
    virtual void EndWrite();
    // Inside BeginWrite ... EndWrite: files of the volume are open for writing.
    virtual bool IsWriting() const { return false; }
    // Kept for the slot order; every driver returns 1 and nothing calls it.
    virtual uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) = 0;
    // The base record: code, boot-sector values, mount mode, scan mode.
    // LoadState checks everything before it changes anything: a record that
    // is short, of another file system or with values the volume cannot use
    // is refused (false) and the drive stays as it was.
    virtual bool LoadState(CKFile& file);
    virtual bool SaveState(CKFile& file);
    // The volume's boot sector as its structures give it, in the volume's
    // own sector size, and the device sector of its copy relative to the
    // volume (0: none).
    virtual bool BuildBootSector(tVECTOR<uint8_t>& sector, uint64_t& copySector);
    virtual uint64_t GetMinimumSize(bool remount);
    virtual uint64_t GetMaximumSize(bool remount);

    // ---- kernel-internal virtual operations (after the slots) --------------
    // The data of the file or folder a kernel path names ("1:\dir\file"),
    // as the disk holds it now, for reading: 0 and a new handle (with the
    // item's creation time), 2 when nothing is there, or a read error.
    // kListingServesReads (the default): the driver keeps no path
    // interface, and the entry listing answers instead. A driver that
    // writes through the path interface must answer from the disk: its
    // listing is not changed by those writes.
    static constexpr uint16_t kListingServesReads = kGeneralFailure;
    virtual uint16_t OpenReadHandle(const CKString& path, CKHandle*& handle, CKDateTime& created);
    // What the driver caches of the sectors [sector, sector + count) is
    // updated from data (count sectors), or dropped when data is null (a
    // failed write: the disk may hold either). Called by SectorsWritten.
    virtual void OnSectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data);

    // ---- names -------------------------------------------------------------
    // "C:"; "%d:" for an unlettered volume; on a Backup device the letter
    // its partition stands for.
    CKString GetName() const;
    CKString GetDisplayName() const;
    CKString GetLabel() const;
    CKString GetSerialNumber() const;
    CKString GetGuidName() const { return m_systemName; }

    // ---- place -------------------------------------------------------------
    CKPartition* GetPartition() const { return m_partition; }
    bool IsReady() const;
    bool IsPrimary() const;
    // Absolute first sector on the device; -1 without partition.
    int64_t GetFirstSector() const;
    int64_t GetPartitionSectorCount() const;
    // GetTotalSectors counted in the device's sectors, as everything outside
    // the volume counts: the device sectors the volume reaches into (a
    // partial one counts whole).
    uint64_t GetDeviceSectorCount();
    uint64_t GetTotalSize();
    uint64_t GetUsedSpace();
    uint64_t GetLastCluster();
    // Device kind (hard disk reported as Local Disk).
    uint8_t GetDriveType() const;

    // ---- letters and the system's volume -----------------------------------
    uint8_t GetLetterIndex() const { return m_letter; }
    void SetLetterIndex(uint8_t index) { m_letter = index; }
    int32_t GetOsVolumeIndex() const { return m_osVolume; }
    int32_t GetVolumeNumber() const { return m_volumeNumber; }
    // Lets go of the letter and the system's volume the drive took when it
    // was made (a found volume whose letter's volume is gone): from now on
    // it is named by a volume number of its own and read through its
    // partition.
    void ReleaseLetter();
    bool Lock();
    bool Dismount();
    bool Unlock();
    bool ChangeLetter(uint8_t index);

    // ---- file system and mount state --------------------------------------
    uint8_t GetFileSystem() const { return m_fileSystem; }
    void SetFileSystem(uint8_t code) { m_fileSystem = code; }
    const sBootSectorInfo& GetBootSectorInfo() const { return m_info; }
    uint32_t GetBytesPerSector() const { return m_info.bytesPerSector; }
    uint32_t GetSectorsPerCluster() const { return m_info.sectorsPerCluster; }
    uint8_t GetMountMode() const { return m_mountMode; }
    bool IsModified() const { return m_modified != 0; }
    int32_t GetFoundNumber() const { return m_foundNumber; }
    void SetFoundNumber(int32_t number) { m_foundNumber = number; }
    uint64_t GetLastUsedCluster() const { return m_lastUsedCluster; }

    // ---- sectors, relative to the volume start ------------------------------
    uint16_t ReadSectorsDirect(uint64_t sector, uint8_t count, void* buffer);
    // As ReadSectorsDirect, with the boot-sector overrides taken from memory.
    uint16_t ReadSectors(uint64_t sector, uint8_t count, void* buffer);
    // Drops the overrides the range covers, then writes.
    uint16_t WriteSectors(uint64_t sector, uint8_t count, const void* data);
    // Every write that reaches this volume's sectors ends here, whichever
    // path made it (the driver, the facades' sector and cluster writes, the
    // partition, the device under it: formatting, boot sectors, partition
    // tables), with volume-relative numbers and the bytes written (null
    // when the write failed). The boot-sector overrides the range covers
    // go, and the driver's caches follow (OnSectorsWritten). See "Caches"
    // in kernel/README.md.
    void SectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data);
    // The same told in the device's sectors (the device's own writes), put
    // into this volume's sector numbers first.
    void DeviceSectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data);
    // The size of the sectors the volume's numbers count: the unit its
    // driver chose (SetSectorUnit), else its boot sector's bytes per sector
    // when that is a size sectors come in, else the device's. Transfers in
    // a unit other than the device's sector are made of whole device
    // sectors (a write reads the sectors it only partly covers first).
    uint32_t GetSectorUnit() const;
    // 0 goes back to the boot sector's size.
    void SetSectorUnit(uint32_t bytes) { m_sectorUnit = bytes; }
    // The sector of the boot-sector copy relative to the volume: FAT32 the
    // backup sector its boot sector names (SetFat32BootCopy), NTFS the
    // volume's last sector (its boot sector's sector count); -1 for file
    // systems and volumes without a copy.
    int64_t GetBootCopySector() const;
    void SetFat32BootCopy(int64_t sector) { m_fat32BootCopy = sector; }
    bool HasBootSectorOverride(bool primary) const;
    // Keeps 512 bytes as the override of the boot sector or its copy.
    void SetBootSectorOverride(bool primary, const uint8_t* sector);
    void DropBootSectorOverride(bool primary);

    // ---- entries -----------------------------------------------------------
    // Entry i; when the table is empty, Scan(2) runs first. Null past the end.
    CKEntry* GetEntry(uint32_t i);
    // Whether the table holds more than one entry; the last scan mode.
    bool IsScanned(uint8_t& scanMode) const;
    uint32_t GetEntryCount() const { return m_entries.GetCount(); }
    // The table itself, for the entry classes and drivers (they add, sort
    // and remove runs). The drive deletes what it holds.
    tVECTOR<CKEntry*>& GetEntryTable() { return m_entries; }
    // Appends an entry the drive takes over; its index, or -1 (the entry is
    // deleted) when memory ran out.
    int32_t AddEntry(CKEntry* entry);
    // Deletes entry i and moves the later ones down.
    void DeleteEntryAt(uint32_t i);
    // Deletes every entry, last first.
    void DeleteAllEntries();
    // Which folders have their children listed (kernel/volumes/ListedFolders.h).
    ListedFolders& GetListedFolders() { return m_listedFolders; }
    // The most entries the listing of folders may bring into the table:
    // three for every 32 bytes of the volume (each slot listed where it
    // lies, once more in a deleted folder's view of it and once more among
    // found items), which no sound volume comes near, and at least
    // kMinEntryBudget. UINT64_MAX (no bound) when the volume's size is
    // unknown.
    uint64_t GetEntryBudget();
    static constexpr uint64_t kMinEntryBudget = 1024;
    // True when the saved links of a table of count entries describe a sound
    // tree: every own index equals its position, every parent index is -1
    // or another entry, every children run lies inside the table, holds at
    // most its child count of folders, and its entries name this entry as
    // parent, every entry with a parent lies in that parent's run, a run
    // holds its folders first and then entries that are no folders and have
    // no children, and no entry is its own ancestor. A table that fails must
    // not be linked.
    static bool CheckSavedEntryLinks(const sSavedEntryLinks* links, uint32_t count);

    // ---- pattern search ----------------------------------------------------
    uint64_t FindData(uint64_t first, uint64_t count, uint16_t patternLength, const uint8_t* pattern);

protected:
    // The base record of the saved state, as SaveState writes it.
    struct sStateRecord {
        uint8_t fileSystem;
        sBootSectorInfo values;
        uint8_t mountMode;
        uint8_t scanMode;
    };
    // Reads the base record; false when the file ends inside it.
    static bool ReadStateRecord(CKFile& file, sStateRecord& record);
    // The record of LoadState without the checks against the drive; false
    // when the values themselves are unusable.
    static bool CheckStateValues(uint8_t fileSystem, const sBootSectorInfo& values, uint8_t mountMode,
                                 uint8_t scanMode);
    // Where the transfers of this volume go.
    uint16_t TransferDirect(bool write, uint64_t sector, uint8_t count, void* buffer);
    // Whole sectors of the device (or the system's volume) in its own size.
    uint16_t TransferDeviceSectors(bool write, uint64_t sector, uint32_t count, uint8_t* buffer, uint32_t bps);
    // Units of another size, through the device sectors that hold them.
    uint16_t TransferUnits(bool write, uint64_t sector, uint8_t count, uint8_t* buffer, uint32_t unit,
                           uint32_t bps);
    uint32_t GetDeviceSectorBytes() const;
    // BuildBootSector's result from a boot record of 512 bytes: one sector
    // of the volume's own size (at least one of the device's), zeros after
    // the record; the copy's volume sector becomes the device's.
    void PutBootTemplate(const uint8_t* record, tVECTOR<uint8_t>& vector, int64_t copy, uint64_t& copySector) const;
    // Whether [sector, sector + count) holds the copy's sector while a copy
    // override exists.
    bool CopyOverrideCovers(uint64_t sector, uint8_t count) const;

    CKPartition* m_partition;
    CKString m_systemName;
    uint8_t m_fileSystem;
    uint8_t m_letter = 255;
    int32_t m_osVolume = -1;
    int32_t m_volumeNumber = -1;
    int32_t m_foundNumber = -1;
    sBootSectorInfo m_info;
    std::unique_ptr<uint8_t[]> m_primaryOverride;
    std::unique_ptr<uint8_t[]> m_copyOverride;
    int64_t m_fat32BootCopy = 6;
    uint32_t m_sectorUnit = 0;
    int32_t m_modified = 0;
    uint8_t m_mountMode = 1;
    uint64_t m_lastUsedCluster = 0;
    tVECTOR<CKEntry*> m_entries;
    ListedFolders m_listedFolders;
    uint8_t m_scanMode = 0;
};
