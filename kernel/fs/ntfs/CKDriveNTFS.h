#pragma once
// CKDriveNTFS: a mounted NTFS volume. The mount reads $Volume (label and
// version), the $MFT's data and bitmap and the volume $Bitmap; records are
// read from the MFT area, from $MFTMirr in mount mode 2, or through the
// $MFT's runs, and checked (strictly while the boot sector is trusted).
// Attributes of any record are opened across $ATTRIBUTE_LIST into data
// handles (CKHandleNTFS), whose byte reads share the volume's read cache.
//
// Sectors are relative to the volume's start.
#include "kernel/volumes/CKDrive.h"
#include "kernel/fs/ntfs/CKHandleNTFS.h"
#include "kernel/fs/ntfs/NtfsIndexKeys.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/read/NtfsMftPieces.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class cfcb;
class CKEntryNTFS;
struct sIndexWalk;
struct sStreamWrite;
struct sSpreadPlan;
struct sFolderRecords;

// The volume's one-block read cache (see CKHandleNTFS::Read).
struct sNtfsReadCache {
    uint64_t owner = 0;        // cache key of the handle whose block is held; 0 none
    int64_t blockStart = 0;    // stream sector
    int64_t streamSectors = 0; // sectors reads may reach
    uint32_t blockSize = 0;    // sectors
    uint32_t valid = 0;        // sectors
    bool compressed = false;   // blocks are whole compression units
    bool loaded = false;
    uint16_t loadResult = 0;
    std::vector<uint8_t> block;
    std::vector<uint8_t> scratch;
};

class CKDriveNTFS : public CKDrive {
public:
    static constexpr uint32_t kMaxRecordCount = 0x7FFFFFFF;
    static constexpr uint32_t kIndexPoolSize = 10;

    CKDriveNTFS(CKPartition* partition, const sBootSectorInfo* values);
    ~CKDriveNTFS() override;

    bool SetLabel(const CKString& label) override;
    uint64_t GetTotalSectors() override;
    uint64_t GetFreeSpace() override;
    bool IsClusterFree(uint64_t cluster) override;
    uint16_t ReadBootSector(bool primary, uint8_t* buffer) override;
    uint16_t WriteBootSector(bool primary, const uint8_t* sector, bool toDisk) override;
    bool BuildBootSector(tVECTOR<uint8_t>& sector, uint64_t& copySector) override;
    bool Mount(uint8_t mode) override;
    uint8_t Scan(uint8_t mode) override;
    bool ExpandFolder(int32_t index) override;
    void BeginWrite() override;
    void EndWrite() override;
    uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
    // Tag, base record, NTFS fields, the $MFT handle, the entry table.
    // LoadState checks the whole record before it changes anything.
    bool LoadState(CKFile& file) override;
    bool SaveState(CKFile& file) override;
    uint64_t GetMinimumSize(bool remount) override;
    uint64_t GetMaximumSize(bool remount) override;

    void Reset();

    // ---- geometry -----------------------------------------------------------
    uint32_t GetSectorSize() const { return m_sectorSize; }
    uint32_t GetClusterSize() const { return m_clusterSize; }
    uint32_t GetRecordSize() const { return m_recordSize; }
    uint32_t GetIndexBlockSize() const { return m_indexBlockSize; }
    uint32_t GetSectorsPerRecord() const { return m_recordSize / m_sectorSize; }
    uint8_t GetSectorShift() const { return m_sectorShift; }
    uint8_t GetClusterShift() const { return m_clusterShift; }
    // Clusters of the volume: (total sectors - 1) / sectors per cluster.
    int64_t GetClusterCount() const;
    uint8_t GetMajorVersion() const { return m_major; }
    uint8_t GetMinorVersion() const { return m_minor; }
    int64_t GetFreeClusters() const { return m_freeClusters; }
    int64_t GetRecordCount() const { return m_recordCount; }
    int64_t GetFreeMftRecords() const { return m_freeMftRecords; }
    int64_t GetMftZone() const { return m_mftZone; }
    uint32_t GetBootSectorMode() const { return m_bootSectorMode; }
    bool IsStrict() const { return m_bootSectorMode != 0; }
    uint8_t GetMirrorRecordCount() const { return m_mirrorRecords; }
    uint8_t GetClusterNumberWidth() const { return m_clusterNumberWidth; }
    uint16_t GetMftGrowthStep() const { return m_mftGrowthStep; }
    uint16_t GetReservedClusters() const { return m_reservedClusters; }
    bool MatchesBootParameters(int64_t mftCluster, int64_t mirrorCluster, uint32_t sectorsPerRecord) const;

    CKHandleNTFS* GetMftHandle() const { return m_mft.get(); }
    CKHandleNTFS* GetMftBitmapHandle() const { return m_mftBitmap.get(); }
    CKHandleNTFS* GetBitmapHandle() const { return m_bitmap.get(); }

    // ---- records ------------------------------------------------------------
    // The record's raw sectors (no checks): -1 without buffer, for a negative
    // number or without the $MFT handle where it is needed. A volume rebuilt
    // from found records also reads past the recorded end of its $MFT.
    virtual uint16_t ReadMftRecord(int64_t record, uint8_t* buffer);
    // ReadMftRecord, then the record check; a read error comes back as it is
    // and adds kCheckReadError to the flags.
    uint16_t ReadFileRecord(int64_t record, uint8_t* buffer, bool strict, uint16_t* typeMask, uint16_t* flags);
    // Into the record cache (kept while the same record is asked for).
    uint16_t ReadFileRecordCached(int64_t record, bool strict);
    const uint8_t* CachedRecord() const { return m_recordCache.data(); }
    void DropRecordCache() { m_cachedRecord = -1; }

    // Every part of the attribute (type, name: null or empty for unnamed) of
    // record into handle, across $ATTRIBUTE_LIST; true when one part loaded.
    bool OpenAttribute(int64_t record, uint32_t type, const char16_t* name, uint32_t nameLength,
                       CKHandleNTFS& handle, bool strict);
    // One attribute of a checked record into handle: resident value or runs
    // appended; sizes from its VCN-0 part. attributeId >= 0 names which one.
    bool LoadAttributeData(const uint8_t* record, uint32_t type, const char16_t* name, uint32_t nameLength,
                           CKHandleNTFS& handle, int32_t attributeId = -1, int64_t expectVcn = -1);

    // ---- index blocks -------------------------------------------------------
    // The folder's block size from its $INDEX_ROOT when it is a power of two
    // from 512 to 65536; 0 when it is not (no blocks are then read).
    uint32_t GetFolderIndexBlockSize(const cfcb* folder) const;
    std::unique_ptr<uint8_t[]> GetIndexBuffer(uint32_t size);
    void ReleaseIndexBuffer(std::unique_ptr<uint8_t[]> buffer, uint32_t size);
    // Block vcn of the folder's $INDEX_ALLOCATION into buffer (the folder's
    // block size); mode 1 checks the update sequence, mode 2 the block too.
    uint16_t ReadIndexBlock(cfcb& folder, int64_t vcn, uint8_t* buffer, uint8_t checkMode);

    // ---- read cache ---------------------------------------------------------
    sNtfsReadCache& ReadCache() { return m_cache; }
    uint16_t PrepareReadCache(const CKHandleNTFS& handle);
    uint64_t NewCacheKey() { return ++m_nextCacheKey; }
    // Reads count sectors of the volume from sector in transfers of 255.
    uint16_t ReadVolume(uint64_t sector, uint64_t count, uint8_t* buffer);
    uint16_t WriteVolume(uint64_t sector, uint64_t count, const uint8_t* data);

    // ---- entries -------------------------------------------------------------
    // Entry 0 from record 5, or the placeholder root when it cannot be read.
    bool CreateRootEntry();
    // A folder made for lost items under parent: "! Lost & Found !" under
    // the root, "FOLDERxxxxxxxx" (the parent record n) elsewhere.
    CKEntryNTFS* CreateOrphanFolder(CKEntry* parent, int64_t n);
    // Names, times, flags, sizes, streams and links of a loaded record;
    // false when the entry has no name.
    bool InitEntryFromRecord(CKEntryNTFS* entry, const cfcb& record);
    // A $FILE_NAME value (an index key or an attribute) into the entry.
    static bool ApplyFileName(const uint8_t* value, uint32_t size, CKEntryNTFS* entry);
    // Every MFT record as an entry, linked by parent record and sequence;
    // the rest under "! Lost & Found !". Bit 0 cancelled, bit 1 error.
    uint8_t LostAndFoundScan();

    // ---- allocation (write mode) -------------------------------------------
    // Extends stream's runs by count clusters (in place, then the largest
    // free runs outside the MFT zone, then the zone half by half) and sets
    // its allocated size; 0xFFFF, nothing marked, when too few are free.
    uint16_t AllocateClusters(CKHandleNTFS* stream, int64_t count);
    // AllocateClusters for the file write path: 112 (disk full) when the
    // free clusters less the reserved ones are too few or none are found.
    uint16_t TakeClusters(CKHandleNTFS& stream, int64_t count);
    // A resident value moved into clusters of its own, every byte of it
    // (at least one cluster, the rest zeros), taken into moved; nothing
    // stays taken on failure.
    uint16_t MoveValueIntoClusters(const uint8_t* value, uint32_t length, CKHandleNTFS& moved);
    // Clears the $Bitmap bits of the stream's clusters from cluster vcn on.
    uint16_t FreeClusters(const CKHandleNTFS& stream, int64_t fromVcn);
    // A free record from 24 on among the existing ones, else one of a
    // growth step added to the MFT; marked in use. The last free one is
    // taken only when the MFT cannot grow.
    uint16_t AllocateMftRecord(int64_t& record);
    // Marks the record not in use with a raised sequence number and clears
    // its bit; expectedBase >= 0 must match its base reference. Records
    // below 16 are never freed (one in 12 to 15 the $MFT no longer needs
    // stays as the tools keep those records: in use).
    uint16_t FreeMftRecord(int64_t record, int64_t expectedBase);
    uint16_t GrowMft();
    // Stores record 0 with the runs and sizes of the $MFT and its bitmap.
    uint16_t WriteMftSelfRecord();
    // Writes a record image (fixups undone) with fresh fixups, and into
    // $MFTMirr when the record is mirrored; drops cached copies.
    uint16_t WriteMftRecord(int64_t record, const uint8_t* image);
    bool IsWriting() const override { return m_writeDepth != 0; }
    // The label into record 3's $VOLUME_NAME: 5 outside write mode, 15 on
    // copies or without boot values, 123 for more than 32 characters or
    // one a label may not hold.
    uint16_t WriteVolumeLabel(const CKString& label);
    // The kernel path's item as the disk holds it now.
    uint16_t OpenReadHandle(const CKString& path, CKHandle*& handle, CKDateTime& created) override;
    void OnSectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data) override;

    // ---- $I30 index (write mode) -----------------------------------------
    // The volume's $UpCase, read once per mount; a-z folding without one.
    const ntfs::NtfsUpCase& UpCase();
    // The entry of name in the folder's index: its file reference and key
    // (a $FILE_NAME value); 2 when absent, 0xFFFF for a broken index.
    uint16_t LookupName(int64_t folder, const char16_t* name, uint32_t length, uint64_t& reference,
                        std::vector<uint8_t>* key);
    // Puts the key for reference into the folder's index in $UpCase order:
    // 80 when the name is there, 112 when its node is full.
    uint16_t InsertIndexEntry(int64_t folder, uint64_t reference, const std::vector<uint8_t>& key);
    // Takes the name out of the folder's index when it names record.
    uint16_t RemoveIndexEntry(int64_t folder, const char16_t* name, uint32_t length, int64_t record);
    // The sizes in the folder's key of name (naming record).
    uint16_t UpdateIndexSizes(int64_t folder, const char16_t* name, uint32_t length, int64_t record,
                              int64_t allocated, int64_t dataSize);
    // A checked block (fixups undone) to disk with fresh fixups.
    uint16_t WriteIndexBlock(cfcb& folder, int64_t vcn, const uint8_t* block);

    // ---- path interface -------------------------------------------------------
    bool FileExists(const CKString& path, bool folder) override;
    uint16_t CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                        const CKDateTime& accessed, const CKDateTime& modified) override;
    uint16_t DeleteFile(const CKString& path, bool folder) override;
    uint16_t OpenFile(const CKString& path, KDriveFileHandle& handle) override;
    uint16_t GetFileTime(KDriveFileHandle handle, CKDateTime& time) override;
    uint16_t SetFileSize(KDriveFileHandle handle, uint64_t size) override;
    uint16_t GetFileSize(KDriveFileHandle handle, uint64_t& size) override;
    uint16_t SetFilePointer(KDriveFileHandle handle, uint64_t position) override;
    uint16_t GetFilePointer(KDriveFileHandle handle, uint64_t& position) override;
    uint16_t ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer) override;
    uint16_t WriteFile(KDriveFileHandle handle, uint32_t count, const void* data) override;
    uint16_t CloseFile(KDriveFileHandle handle) override;
    // A stream of a file record (empty name: the default one): count bytes
    // written at offset, or (resize) its size set to offset.
    uint16_t WriteStream(int64_t record, uint64_t offset, uint64_t count, const void* data, bool resize,
                         const std::u16string& stream = std::u16string());
    // count bytes into the open file's named stream (empty: the default
    // one) at its own position: 6 when the file has no such stream.
    uint16_t WriteStream(KDriveFileHandle handle, const CKString& stream, uint32_t count, const void* data);
    // The named stream's position for the next write; 1 without the stream.
    uint16_t SetStreamPointer(KDriveFileHandle handle, const CKString& stream, uint64_t position);
    // Named $DATA attributes added to the open file's record for streams
    // 1 on (stream 0 describes the default stream): resident when all fit
    // the record or one is tiny, else with clusters for its size (reading
    // as zeros until written). The number of streams made room for,
    // stopping at the first that does not fit; -1 when nothing could be.
    struct sStreamRoom {
        uint64_t size = 0;
        std::u16string name;
    };
    int32_t MakeRoomForStreams(KDriveFileHandle handle, const std::vector<sStreamRoom>& streams);

    // Counts the clear bits of $Bitmap below the cluster count.
    int64_t CountFreeClusters();
    void UpdateLastUsedCluster();

protected:
    // The entry class of this volume (a derived volume keeps more per entry).
    virtual CKEntryNTFS* NewEntry(CKEntry* parent, int64_t record);
    using EntryMakerFn = CKEntry* (*)(CKDrive* drive);
    virtual EntryMakerFn EntryMaker() const;
    // InitEntryFromRecord for the drive scan: the root record becomes the
    // nameless root folder; false when the entry is to be dropped.
    bool InitScanEntry(CKEntryNTFS* entry, const cfcb& record);
    // Links the entries (the volume takes them all) to their parent folders
    // by record and sequence number, puts what has no parent, or lies on a
    // loop of parents, under "! Lost & Found !" and fills the table: the
    // root first, then each folder's children as one run. Bit 1 on error.
    uint8_t BuildFolderTree(std::vector<CKEntryNTFS*>& entries);
    // A $MFT found to go on past its recorded end holds this many records.
    void SetRecordCount(int64_t count)
    {
        m_recordCount = count < 0 ? 0 : count > kMaxRecordCount ? kMaxRecordCount : count;
    }

private:
    void NormalizeGeometry();
    void TakeGeometry();
    void ComputeDerived();
    bool ReadVolumeInformation();
    bool OpenMft();
    bool OpenBitmap();
    void CreatePlaceholderRoot();
    void WalkIndexEntries(sIndexWalk& walk, const uint8_t* data, uint32_t begin, uint32_t end, uint32_t depth);
    void ListIndexNode(sIndexWalk& walk, int64_t vcn, uint32_t depth);
    bool GrowMftBitmap();
    void DropWriteCaches();
    // allocated and size >= 0 stand for a default stream the record does
    // not hold itself (spread over extension records).
    uint16_t WriteRecordAndNameSizes(int64_t record, uint8_t* image, int64_t allocated = -1, int64_t size = -1);
    // The stream's runs cut into VCN pieces in extension records, named in
    // the base record's $ATTRIBUTE_LIST; extension records written first,
    // the base image (updated on success) last through storeBase. type:
    // $DATA, or $INDEX_ALLOCATION (stream "$I30"). The $MFT's own $DATA
    // keeps its first piece in record 0, and each of its extension records
    // lies in a part of it the pieces before its own describe (readable
    // before the rest of its runs are known).
    uint16_t SpreadStream(int64_t record, uint8_t* base, const std::u16string& stream, const CKHandleNTFS& runs,
                          int64_t dataSize, int64_t initialized, const std::function<uint16_t(uint8_t*)>& storeBase,
                          uint32_t type = ntfs::kData);
    // The steps of WriteStream (write/CKDriveNTFSFile.cpp).
    uint16_t OpenStreamForWrite(sStreamWrite& w, bool& held);
    uint16_t WriteResidentStream(sStreamWrite& w, uint64_t offset, uint64_t count, const uint8_t* bytes, bool resize,
                                 bool& done);
    uint16_t LoadStreamRuns(sStreamWrite& w);
    uint16_t ResizeBackIntoRecord(sStreamWrite& w, int64_t newSize, int64_t initialized, bool& done);
    uint16_t WriteStreamRange(sStreamWrite& w, uint64_t offset, uint64_t count, const uint8_t* bytes);
    uint16_t StoreStreamRuns(sStreamWrite& w, int64_t newSize, int64_t initialized);
    uint16_t StoreStreamRecord(const sStreamWrite& w, uint8_t* image);
    uint16_t GiveBackTaken(sStreamWrite& w, uint16_t error);
    // The steps of SpreadStream (write/CKDriveNTFSSpread.cpp).
    uint16_t KeepOtherListEntries(sSpreadPlan& plan, const uint8_t* base);
    // Whether record r (read into image) is an extension record of the
    // plan's file: its base reference names the file, for the $MFT with
    // record 0's sequence number (a base record's names record 0 too).
    bool IsOwnExtension(const sSpreadPlan& plan, int64_t r, uint8_t* image);
    void RemoveStreamPieces(uint8_t* image, uint32_t type, const std::u16string& stream);
    uint32_t ExtensionHeaderUsa() const;
    uint32_t ExtensionFirstAttribute() const;
    uint16_t CutIntoPieces(sSpreadPlan& plan, const CKHandleNTFS& runs);
    uint16_t BuildPieceRecords(sSpreadPlan& plan, uint8_t* base, int64_t totalClusters, int64_t dataSize,
                               int64_t initialized);
    uint32_t BaseRoom(const uint8_t* base) const;
    // A free record for the $MFT's own extension: from 16 on, below record
    // below, among the records it already holds; marked in use.
    uint16_t TakeMftExtensionRecord(int64_t& record, int64_t below);
    uint16_t StoreSpreadList(sSpreadPlan& plan, uint8_t* base);
    uint16_t GiveBackSpread(sSpreadPlan& plan, uint16_t error);
    void FreeUnnamedPieces(sSpreadPlan& plan);
    // A resident stream an extension record of the file holds: written
    // there, or moved into clusters and written as a non-resident stream.
    uint16_t WriteHeldStream(int64_t record, const uint8_t* base, uint64_t offset, uint64_t count, const uint8_t* bytes,
                             bool resize, const std::u16string& stream);
    // The runs of the list attribute at offset at of a base record image
    // (none for a list in the record); false when they are broken.
    bool ReadListRuns(const uint8_t* base, uint32_t at, CKHandleNTFS& runs);
    // The list's value, from the record or through its runs (kept in runs).
    bool ReadListValue(int64_t record, const uint8_t* base, uint32_t at, std::vector<uint8_t>& value,
                       CKHandleNTFS& runs);
    // The list (at: its attribute, 0 for none yet) takes value: in the
    // record unless outside or out of room, else in clusters newly taken
    // into taken (written before the record; the caller frees them when
    // the record is not).
    uint16_t StoreListValue(uint8_t* base, uint32_t at, const std::vector<uint8_t>& value, bool outside,
                            CKHandleNTFS& taken);
    uint16_t DescendIndex(cfcb& folder, const char16_t* name, uint32_t length, sIndexPosition& position);
    uint16_t DescendIndexPath(cfcb& folder, const char16_t* name, uint32_t length,
                              std::vector<sIndexPosition>& path);
    uint16_t SplitAndInsert(cfcb& folder, std::vector<sIndexPosition>& path, std::vector<uint8_t> entry);
    uint16_t PushDownRoot(cfcb& folder);
    uint16_t RemoveInnerEntry(cfcb& folder, sIndexPosition& position);
    bool IsIndexEmpty(cfcb& folder);
    uint16_t InsertIndexKey(int64_t folder, uint64_t reference, const std::vector<uint8_t>& key, bool mayPushDown);
    // A free block of the folder's index (the allocation and the bitmap
    // grown when none is); its VCN, -1 when no clusters are free,
    // kNoRecordRoom when the bitmap has no room to grow (with
    // moveAllocation the allocation's runs first leave the image),
    // kBrokenBitmap when the bitmap cannot be used as it is on disk,
    // kDamagedIndex when it disagrees with the tree (CheckIndexTree).
    int64_t TakeIndexBlock(cfcb& folder, sFolderRecords& records, CKHandleNTFS& allocation,
                           std::vector<int64_t>& taken, bool moveAllocation);
    static constexpr int64_t kNoRecordRoom = -2;
    static constexpr int64_t kBrokenBitmap = -3;
    static constexpr int64_t kDamagedIndex = -4;
    // The folder's $I30 bitmap as a change sees it (write/CKDriveNTFSIndexBitmap.cpp):
    // its bytes, at least need of them where it has as many, in the image
    // of its record or (in clusters) read into records.bitmap; null when it
    // is missing or cannot be used. bytes: how many it has there.
    uint8_t* IndexBitmapBytes(cfcb& folder, sFolderRecords& records, int64_t need, int64_t& bytes,
                              bool* inClusters = nullptr);
    // Bit n set or cleared; false when the bitmap has no such bit.
    bool SetIndexBit(cfcb& folder, sFolderRecords& records, int64_t n, bool set);
    // The bitmap a word of 8 bytes longer: resident while its record has
    // room, else moved into clusters there (or, with moveAllocation, the
    // allocation's runs leave the base record); in clusters a cluster more
    // when its allocation is full. 0, -1 when no clusters are free,
    // kNoRecordRoom or kBrokenBitmap.
    int64_t GrowIndexBitmap(cfcb& folder, sFolderRecords& records, bool moveAllocation);
    int64_t MoveIndexBitmapIntoClusters(sFolderRecords& records, uint32_t size);
    // Clusters the bitmap took in a change that is given up go back.
    void GiveBackIndexBitmap(sFolderRecords& records);
    // A change of the folder's index to disk: the allocation's runs and
    // sizes into the records when it grew (in the base record, or spread
    // over extension records under its list when they no longer fit
    // there), the blocks (fresh ones first), then the records (rootLast:
    // the base record before the root's).
    uint16_t StoreIndexChange(cfcb& folder, CKHandleNTFS& allocation,
                              const std::map<int64_t, std::vector<uint8_t>>& blocks, const std::vector<int64_t>& fresh,
                              sFolderRecords& records, bool rootLast);
    static constexpr uint16_t kRootFull = 0xFFFE;
    // The folder's base record and the record holding its root, read.
    uint16_t ReadFolderRecords(cfcb& folder, sFolderRecords& records);
    // The root's new value into the image of its record; false when that
    // record has no room for it.
    bool PutRootValue(sFolderRecords& records, const std::vector<uint8_t>& value);
    uint16_t StoreIndexNode(cfcb& folder, sIndexPosition& position, const std::vector<uint8_t>& node);
    uint16_t ResolvePath(const CKString& path, int64_t& parent, uint16_t& parentSequence, std::u16string& name);
    // ---- checks before writing (write/CKDriveNTFSWriteChecks.cpp) ---------
    // Whether a check found the volume damaged since the mount (or the last
    // write of another writer): every change is then refused with 1393.
    bool IsDamaged() const { return !m_checks.damage.IsEmpty(); }
    // Before the first change of the mount (or after another writer's
    // write): CheckSystemClusters. 1393 (the user told once) on a damaged
    // volume.
    uint16_t CheckBeforeWrite();
    // The volume $Bitmap against its own runs (inside the volume, covering
    // every cluster, no hole) and against the places the system files hold:
    // the boot sector, the $MFT and its bitmap, where the boot sector puts
    // $MFTMirr, and $Bitmap itself; then CheckLiveRecords. A cluster of
    // theirs marked free marks the volume damaged.
    void CheckSystemClusters();
    // One pass over the $MFT's records: the volume is damaged where a
    // record in use is free by the $MFT's bitmap (from record 16 on, where
    // records are handed out), where one the bitmap holds is no record or
    // one in use cannot be read, where the runs of a record in use cannot
    // be read or lie outside the volume, where two runs share a cluster,
    // or where $Bitmap calls free a cluster a run holds.
    void CheckLiveRecords();
    // "NAME" (MFT record N) by the record's long name, else MFT record N.
    CKString DescribeRecord(int64_t record);
    // The volume damaged (what: what is wrong in it, kept from the first
    // finding) and the user told, once a mount; 1393.
    uint16_t MarkDamaged(const CKString& what);
    // The folder's $I30 tree against its $BITMAP: every block the tree names
    // lies in the allocation, is named once and marked in use. Walked once
    // per folder while the volume is open for writing, its own changes
    // keeping the two agreeing; 1393 (the volume marked damaged) where they
    // disagree, or the disk's error reading a block.
    uint16_t CheckIndexTree(cfcb& folder);
    // Before a key of entryLength bytes for name goes into the folder's
    // index: 80 when the name is there; the tree checked when a block may
    // be taken (the leaf has no room, or is the root, which may move down).
    uint16_t PrepareIndexInsert(int64_t folder, const std::u16string& name, uint32_t entryLength);
    // Before names leave the folder's index: the tree checked when one has
    // a subtree (its node may then not hold the key that takes its place).
    uint16_t PrepareIndexRemoval(int64_t folder, const std::vector<std::u16string>& names);
    void ForgetIndexCheck(int64_t folder);
    // Everything the checks found is found again before the next change.
    void ForgetWriteChecks() { m_checks = sWriteChecks(); }
    int64_t MftZoneEnd() const;
    bool ShrinkMftZone(int64_t& from, int64_t& to);
    // Volume sectors [sector, sector + count) touch a cluster of the $MFT
    // (true as well when its runs are not known).
    bool OverlapsMft(uint64_t sector, uint64_t count) const;
    std::vector<sDataRun> BestFreeRuns(int64_t mftStart, int64_t last, uint32_t needed);
    bool OpenAttributeFromList(int64_t record, const uint8_t* base, uint32_t listOffset, uint32_t type,
                               const char16_t* name, uint32_t nameLength, CKHandleNTFS& handle, bool strict);

    uint32_t m_bootSectorMode = 1;
    uint32_t m_sectorSize = 512;
    uint32_t m_clusterSize = 4096;
    uint32_t m_recordSize = 1024;
    uint32_t m_indexBlockSize = 4096;
    uint8_t m_sectorShift = 9;
    uint8_t m_clusterShift = 12;
    uint8_t m_major = 0;
    uint8_t m_minor = 0;
    int64_t m_freeClusters = 0;
    int64_t m_recordCount = 0;
    std::vector<uint8_t> m_recordCache;
    int64_t m_cachedRecord = -1;
    int64_t m_mftZone = 0;
    std::unique_ptr<CKHandleNTFS> m_mft;
    std::unique_ptr<CKHandleNTFS> m_mftBitmap;
    std::unique_ptr<CKHandleNTFS> m_bitmap;
    std::vector<std::unique_ptr<uint8_t[]>> m_indexPool;
    uint8_t m_clusterNumberWidth = 7;
    uint16_t m_mftGrowthStep = 0;
    uint16_t m_reservedClusters = 0;
    uint8_t m_mirrorRecords = 4;
    sNtfsReadCache m_cache;
    uint64_t m_nextCacheKey = 0;
    // Records read ahead through the $MFT's runs (a scan reads them in
    // order, a copy by name nearly at random within a folder).
    NtfsMftPieces m_mftPieces;
    // WriteMftRecord under way: it brings the pieces up to date itself.
    bool m_writingMftRecord = false;
    // Writes of this volume under way (WriteVolume): the device's report of
    // them changes nothing this volume has not seen to already.
    uint32_t m_ownWrites = 0;
    uint8_t m_writeDepth = 0;
    int64_t m_freeMftRecords = -1;
    ntfs::NtfsUpCase m_upcase;
    int64_t m_allocationHint = 0; // the cluster after the last run handed out
    bool m_upcaseLoaded = false;
    // What the checks before writing found since the mount (or the last
    // write of another writer); the writer's own changes keep it true.
    struct sWriteChecks {
        // What is damaged (empty: nothing found), and whether the user was told.
        CKString damage;
        bool damageTold = false;
        // The system files and the $MFT checked.
        bool systemChecked = false;
        // The folders whose index tree and bitmap were found to agree.
        std::vector<int64_t> checkedIndexes;
    };
    sWriteChecks m_checks;
};

// The kernel's NTFS volume for a partition (the volume factory's case).
CKDrive* CreateNtfsVolume(CKPartition* partition, const sBootSectorInfo* values);
