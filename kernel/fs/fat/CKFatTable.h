#pragma once
// The file allocation table of a mounted FAT12/16/32 volume, read through a
// cache of whole blocks of FAT sectors (one transfer per block) and written
// back, to every FAT copy, only where entries changed.
//
// Entries are read from one copy (the mount mode's) and written to all. A
// block that cannot be read as a whole is read sector by sector; entries in
// unreadable sectors read as bad and cannot be changed. A flush that fails
// keeps the changed sectors marked, so the next flush tries them again.
#include <cstdint>
#include <memory>
#include <vector>

// The sectors the table lives in, relative to the volume's start. The FAT
// volume implements it over its partition; tests over image files.
class FatSectorAccess {
public:
    virtual ~FatSectorAccess() = default;
    // count is at most 255; the result is a 16-bit error (0 success).
    virtual uint16_t ReadVolumeSectors(uint64_t sector, uint32_t count, uint8_t* buffer) = 0;
    virtual uint16_t WriteVolumeSectors(uint64_t sector, uint32_t count, const uint8_t* data) = 0;
};

class CKFatTable {
public:
    // What Get answers besides a next cluster (0 = free).
    static constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
    static constexpr uint32_t kBad = 0xFFFFFFFE;      // bad cluster, out of range, or unreadable
    static constexpr uint32_t kReserved = 0xFFFFFFFD;

    CKFatTable() = default;
    CKFatTable(const CKFatTable&) = delete;
    CKFatTable& operator=(const CKFatTable&) = delete;

    // code 2, 4 or 8; the FAT copies start at firstFatSector, each
    // sectorsPerFat long; entries are read from copy readCopy (0-based).
    // Clusters above lastCluster, or beyond what the FAT holds, are out of
    // range. Drops the cache without writing it.
    void Setup(FatSectorAccess* io, uint8_t code, uint64_t firstFatSector, uint64_t sectorsPerFat, uint8_t fatCount,
               uint8_t readCopy, uint32_t lastCluster);

    uint32_t GetLastCluster() const { return m_lastCluster; }
    uint8_t GetCode() const { return m_code; }

    // The entry of cluster: a next cluster, 0 (free), or one of the three
    // values above.
    uint32_t Get(uint32_t cluster);
    // Stores an entry; kEndOfChain writes the end-of-chain value of the FAT
    // width. False for a cluster out of range or in an unreadable sector.
    // Keeps the free count and the next-free hint.
    bool Set(uint32_t cluster, uint32_t value);
    // Writes the changed sectors into every FAT copy. 0, or the last error.
    uint16_t Flush();
    bool IsDirty() const;
    // Whether an entry changed since the last ClearChanges (the free count
    // and hint with it), flushed or not.
    bool HasChanges() const { return m_changed; }
    void ClearChanges() { m_changed = false; }
    // Forgets every cached sector; changes not flushed are lost.
    void DropCache();
    // Someone else wrote the volume sectors [sector, sector + count): the
    // cached sectors of the copy entries are read from take the bytes
    // written (data, count sectors), or are read again when data is null.
    // Either way they then hold what the disk holds, and a change of ours
    // not yet flushed in such a sector is gone. True when the range touches
    // that copy (the free count may no longer be right).
    bool SectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data);
    // The error of the last failed read or write, 0 when none.
    uint16_t GetLastError() const { return m_lastError; }

    // Counts the free clusters (and finds the highest used one); stops at a
    // read error. The count becomes the free count.
    uint32_t CountFree(uint32_t& lastUsed);
    uint32_t GetFreeCount() const { return m_freeCount; }
    void SetFreeCount(uint32_t count) { m_freeCount = count; }
    // The cluster the last allocation took (the next search starts after it).
    uint32_t GetHint() const { return m_hint; }
    void SetHint(uint32_t hint) { m_hint = hint; }

    // How many blocks of 32 KiB the cache keeps (64 unless set): a walk of
    // every chain of the volume reads each FAT sector once with a cache
    // as large as the FAT.
    void SetCacheBlocks(uint32_t blocks) { m_cacheBlocks = blocks > 0 ? blocks : 1; }
    static constexpr uint32_t kBlockBytes = 64 * 512;

    // The first free cluster after `after`, wrapping from the last cluster
    // to 2, up to `after` itself; 0 when there is none (or the free count is
    // 0).
    uint32_t FindFree(uint32_t after);

private:
    static constexpr uint32_t kBlockSectors = kBlockBytes / 512; // one transfer
    static constexpr uint32_t kMaxBlocks = 64;

    struct sBlock {
        uint64_t index = 0;        // block number within the FAT
        uint32_t sectors = 0;
        uint64_t dirty = 0;        // bit per sector
        uint64_t unreadable = 0;   // bit per sector
        uint64_t lastUse = 0;
        std::unique_ptr<uint8_t[]> data;
    };

    // The block holding byte offset of the FAT, loaded when needed; null
    // beyond the FAT or when a changed block cannot make room.
    sBlock* BlockFor(uint64_t offset);
    // Reads the block; sectors that cannot be read are marked unreadable.
    void LoadBlock(sBlock& block, uint64_t index);
    uint16_t FlushBlock(sBlock& block);
    // The byte at offset in its cached block; null when its sector could
    // not be read (or lies outside the table).
    const uint8_t* ReadableAt(uint64_t offset);
    // Reads or writes one byte of the FAT; false when it cannot.
    bool ReadByte(uint64_t offset, uint8_t& value);
    bool WriteByte(uint64_t offset, uint8_t value);
    uint32_t RawEntry(uint32_t cluster, bool& ok);

    FatSectorAccess* m_io = nullptr;
    uint8_t m_code = 0;
    uint64_t m_firstFat = 0;
    uint64_t m_sectorsPerFat = 0;
    uint8_t m_fatCount = 0;
    uint8_t m_readCopy = 0;
    uint32_t m_lastCluster = 0;
    uint32_t m_freeCount = 0;
    uint32_t m_hint = 0;
    uint16_t m_lastError = 0;
    bool m_changed = false;
    uint64_t m_useCounter = 0;
    uint32_t m_cacheBlocks = kMaxBlocks;
    std::vector<sBlock> m_blocks;
    // Where each block of the FAT sits in m_blocks, plus one; 0: not held.
    std::vector<uint32_t> m_slotOf;
    size_t m_lastBlock = 0; // index in m_blocks of the block used last
};
