#pragma once
// CKDriveFAT: a mounted FAT12, FAT16 or FAT32 volume. It reads the file
// allocation table through a block cache (kernel/fs/fat/CKFatTable.h), lists
// folders with long names, deleted and damaged entries into the drive's
// entry table, reads files over their cluster runs (CKHandleFAT), searches
// free clusters for lost folders, builds fresh boot sectors, and writes
// files, folders and the label through the path-based file interface.
//
// Sectors are relative to the volume's start. Writing happens only between
// BeginWrite and EndWrite; mounting, scanning and listing are refused in
// between.
#include "kernel/volumes/CKDrive.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatLayout.h"
#include "kernel/fs/fat/FatLayoutCheck.h"

#include <cstdint>
#include <memory>

class CKEntryFAT;
class CKHandleFAT;
class CKFatFolder;
struct sFatOpenFile;
struct sFatSlotMatch;

// Where a FAT volume's structures lie, from its boot-sector values.
struct sFatGeometry {
    uint8_t code = 0;             // 2, 4, 8
    uint32_t reservedSectors = 0; // R
    uint8_t fatCount = 0;         // N
    uint32_t sectorsPerFat = 0;   // F
    uint32_t rootEntries = 0;     // E
    uint32_t rootSectors = 0;     // D = E x 32 / 512 rounded up (0 on FAT32)
    uint64_t rootStart = 0;       // R + N x F
    uint32_t sectorsPerCluster = 1;
    uint32_t rootCluster = 0;     // FAT32
    uint64_t dataStart = 0;       // S = R + N x F + D
    uint32_t lastCluster = 0;     // highest cluster number of the volume
};

bool SameGeometry(const sFatGeometry& a, const sFatGeometry& b);

class CKDriveFAT : public CKDrive, private FatSectorAccess {
public:
    // The byte state of each listed entry (bits 24-31 of its flags).
    enum : uint8_t {
        kStateNameControl = 0x01,  // a byte of the 8.3 name below 0x20
        kStateOddAttributes = 0x02, // 0x08, 0x40 or 0x80 in the attributes
        kStateBadTime = 0x04,      // impossible modification date or time
        kStateHugeSize = 0x08,     // a file larger than the volume
        kStateBadStart = 0x10,     // start cluster out of range
        kStateMismatch = 0x20,     // FAT entry of the start disagrees with live/deleted
        kStateNoDots = 0x40,       // folder without "." and ".."
        kStateBadFolder = 0x80,    // folder start out of range or unreadable
        kStateNotListed = 0xF3,    // entries with these are shown but not opened
                                   // (a live folder's mismatch alone does not close it)
    };

    CKDriveFAT(CKPartition* partition, const sBootSectorInfo* values, uint8_t fileSystem);
    ~CKDriveFAT() override;

    bool SetLabel(const CKString& label) override;
    uint64_t GetTotalSectors() override;
    uint64_t GetFreeSpace() override;
    bool IsClusterFree(uint64_t cluster) override;
    uint64_t ClusterToSector(uint64_t cluster) override;
    uint64_t SectorToCluster(uint64_t sector) override;
    uint16_t ReadBootSector(bool primary, uint8_t* buffer) override;
    uint16_t WriteBootSector(bool primary, const uint8_t* sector, bool toDisk) override;
    bool Mount(uint8_t mode) override;
    uint8_t Scan(uint8_t mode) override;
    bool ExpandFolder(int32_t index) override;
    void BeginWrite() override;
    bool FileExists(const CKString& path, bool folder) override;
    uint16_t CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                        const CKDateTime& accessed, const CKDateTime& modified) override;
    uint16_t OpenFile(const CKString& path, KDriveFileHandle& handle) override;
    uint16_t GetFileTime(KDriveFileHandle handle, CKDateTime& time) override;
    uint16_t SetFileSize(KDriveFileHandle handle, uint64_t size) override;
    uint16_t GetFileSize(KDriveFileHandle handle, uint64_t& size) override;
    uint16_t SetFilePointer(KDriveFileHandle handle, uint64_t position) override;
    uint16_t GetFilePointer(KDriveFileHandle handle, uint64_t& position) override;
    uint16_t ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer) override;
    uint16_t WriteFile(KDriveFileHandle handle, uint32_t count, const void* data) override;
    uint16_t CloseFile(KDriveFileHandle handle) override;
    uint16_t DeleteFile(const CKString& path, bool folder) override;
    void EndWrite() override;
    bool IsWriting() const override { return m_writeDepth != 0; }
    uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
    bool LoadState(CKFile& file) override;
    bool SaveState(CKFile& file) override;
    bool BuildBootSector(tVECTOR<uint8_t>& sector, uint64_t& copySector) override;
    uint64_t GetMinimumSize(bool remount) override;
    uint64_t GetMaximumSize(bool remount) override;
    uint16_t OpenReadHandle(const CKString& path, CKHandle*& handle, CKDateTime& created) override;
    void OnSectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data) override;

    // ---- FAT access ---------------------------------------------------------
    // The entry of cluster in the mount mode's FAT copy: a next cluster, 0
    // (free), or CKFatTable::kEndOfChain / kBad / kReserved (kBad also for
    // clusters out of range and for read or flush errors).
    uint32_t GetFatEntry(uint32_t cluster);
    bool SetFatEntry(uint32_t cluster, uint32_t value);
    // Writes the changed FAT sectors into every copy and, on FAT32, the free
    // count and next-free hint into the information sector.
    uint16_t FlushFat();
    void CountFreeClusters();
    uint32_t FindFreeCluster(uint32_t after);
    // The state byte of a short entry (the k... bits above).
    uint8_t CheckEntry(const fat::sFatDirEntry& entry, bool deleted);

    const sFatGeometry& Geometry() const { return m_geometry; }
    CKFatTable& Table() { return m_table; }
    uint8_t GetWriteDepth() const { return m_writeDepth; }
    // Reads and writes of the volume's sectors in transfers of at most 255.
    uint16_t ReadVolume(uint64_t sector, uint32_t count, uint8_t* buffer);
    uint16_t WriteVolume(uint64_t sector, uint32_t count, const uint8_t* data);
    // The same, as the sector access of FAT tables and streams.
    FatSectorAccess* GetSectorAccess() { return this; }

private:
    // Reads (data null) into buffer or writes data, in pieces of 255.
    uint16_t TransferVolume(uint64_t sector, uint32_t count, uint8_t* buffer, const uint8_t* data);
    uint16_t ReadVolumeSectors(uint64_t sector, uint32_t count, uint8_t* buffer) override;
    uint16_t WriteVolumeSectors(uint64_t sector, uint32_t count, const uint8_t* data) override;

    // From the boot-sector values; also sets up the FAT table for the mount
    // mode.
    void UpdateGeometry();
    // What keeps the volume from being written, found once per mount (and
    // again after another writer changed it): the boot sector the volume
    // was read from against sector 0, the reserved area and the FAT
    // copies' first entries against that boot sector (FatLayoutCheck.h),
    // then the chains of the live files and folders against the table.
    // Such a volume is read as it says, but never written.
    fat::LayoutFault CheckLayout();
    // Whether sector 0 is the boot sector the volume was read from (its
    // bytes in boot); else why not: gone, or another layout.
    fat::LayoutFault CheckBootSource(uint8_t* boot);
    // Whether a boot sector gives the layout the volume was read with.
    bool IsMountedBootSector(const uint8_t* boot) const;
    // 0 when the path interface may change the volume; else 5 outside write
    // mode, or 1393 on a volume whose layout its boot sector contradicts
    // (the user is told once per mount what is wrong).
    uint16_t WriteRefusal();
    // 512-byte units in one of the volume's sectors (1, 2, 4 or 8).
    uint32_t UnitsPerSector() const;
    void AddRootEntry();
    // Mount steps after the label pass: free count and hint.
    void AnalyzeVolume();
    // Mounted on the first FAT: whether that table leaves a cluster free
    // that the second copy holds in the chain of the root or of a folder
    // the root lists (CKDriveFATTableCheck.cpp). Bounded: the root's and
    // each such folder's first sectors, the first 64 folders.
    bool FirstTableContradictsTree();
    bool ChainFreeInFirstTable(CKFatTable& copy, uint32_t first, uint64_t sectors);
    // Before the first write of a mount: every chain of every live file
    // and folder the root leads to, each claimed whole in the mounted
    // table (CKFatChainClaims.h), every folder read once. LiveClusterFree
    // where the table calls a cluster of one free, SharedCluster where
    // two reach the same cluster.
    fat::LayoutFault CheckLiveChains();
    bool IsCluster(uint32_t cluster) const
    {
        return cluster >= fat::kFirstDataCluster && cluster <= m_geometry.lastCluster;
    }
    // Whether the sector begins with the "." and ".." slots of a folder.
    static bool HasDotSlots(const uint8_t* sector);

    // ---- lost folders (CKDriveFATScan.cpp) ------------------------------------
    uint8_t SearchLostFolders();
    void RemoveDuplicateFoundFolders(CKEntry* lost);
    void RemoveEmptyLostItems();

    // ---- write interface (CKDriveFATWrite.cpp) --------------------------------
    // Splits "X:\a\b" into the folder holding the last component and that
    // component; 15, 3 or 123 on failure.
    uint16_t ResolveParent(const CKString& path, std::unique_ptr<CKFatFolder>& folder, CKString& name);
    // The file a path names, in its folder: 15, 3, 2 when it is missing,
    // 123 when it is a folder.
    uint16_t ResolveFile(const CKString& path, std::unique_ptr<CKFatFolder>& folder, sFatSlotMatch& match);
    // The first cluster of a new folder: "." and ".." made from its short
    // entry, everything else zero.
    uint16_t WriteNewFolderCluster(const fat::sFatDirEntry& entry, uint32_t parentCluster);
    uint16_t UpdateShortSlot(const sFatOpenFile& file, uint64_t size, uint32_t firstCluster);
    // The label in the boot sector (and FAT32's copy), on disk and in a boot
    // sector held in memory.
    uint16_t WriteBootSectorLabel(const uint8_t* label11);
    // Where the FAT32 boot sector's copy lies, from the boot sector's
    // backup field (none when the field is 0 or past the reserved area).
    void FindFat32BootCopy();
    // The root folder's label slot: reused, made, or (remove) deleted.
    uint16_t WriteRootLabel(const uint8_t* label11, bool remove);

    sFatGeometry m_geometry;
    CKFatTable m_table;
    uint8_t m_writeDepth = 0;
    // A flush that failed when write mode ended; the changes stay cached
    // and the next flush tries them again.
    uint16_t m_pendingFlushError = 0;
    // The free count came from a saved state, not from this disk's FAT, or
    // another writer changed the FAT since it was counted.
    bool m_freeCountStale = false;
    // Inside a write of our own (TransferVolume): what we cache of those
    // sectors is what is being written.
    uint32_t m_ownWrites = 0;
    // The layout has been checked since the last mount (or since another
    // writer last changed the volume), with this result; the user has been
    // told of a fault.
    bool m_layoutChecked = false;
    fat::LayoutFault m_layoutFault = fat::LayoutFault::None;
    bool m_layoutRefusalTold = false;
    // The live chains have been checked, with this result: the part of the
    // check that reads the whole tree, once per mount. The driver's own
    // writes keep it (they change what it found only as the check allows),
    // and so does a boot sector of ours that leaves the layout as it was.
    bool m_chainsChecked = false;
    fat::LayoutFault m_chainsFault = fat::LayoutFault::None;
};

// The kernel's FAT volume for a partition (the volume factory's case).
CKDrive* CreateFatVolume(CKPartition* partition, const sBootSectorInfo* values, uint8_t fileSystem);
