#pragma once
// CKHandleNTFS: one stream of an NTFS attribute. Non-resident data are
// mapped from stream sectors to volume clusters through the run list
// (sparse runs read as zeros); resident data are held in memory. Byte reads
// go through the volume's read cache, which expands compressed units; bytes
// past the initialized size read as zeros. The bitmap operations treat the
// stream as a bitmap of clusters or records (bit n: bit n % 8 of byte n / 8,
// set = in use).
#include "kernel/volumes/CKHandle.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CKDriveNTFS;
class CKEntry;
class CKFile;

class CKHandleNTFS : public CKHandle {
public:
    // Flag bits of the handle.
    static constexpr uint32_t kCompressed = 0x800;
    static constexpr uint32_t kEncrypted = 0x4000;
    static constexpr uint32_t kResident = 0x400000;
    // Tags of the saved state.
    static constexpr uint16_t kStateTag = 0x4E02;
    static constexpr uint16_t kStateTagOld = 0x4E32;

    // A stream without an entry (system streams, attributes being parsed):
    // record number -1 unless set.
    CKHandleNTFS(CKDriveNTFS* volume, int64_t size);
    // A stream of the entry's record (its id), with its attribute flags.
    CKHandleNTFS(CKEntry* entry, CKDriveNTFS* volume, int64_t record, uint16_t streamId);
    ~CKHandleNTFS() override;

    void Clear();
    void Assign(const CKHandleNTFS& other);

    // ---- sizes and identity --------------------------------------------------
    int64_t GetDataSize() const { return static_cast<int64_t>(m_length); }
    void SetDataSize(int64_t size) { m_length = size > 0 ? static_cast<uint64_t>(size) : 0; }
    int64_t GetAllocatedSize() const { return m_allocated; }
    void SetAllocatedSize(int64_t size) { m_allocated = size > 0 ? size : 0; }
    // Bytes at or past it read as zeros (-1: the data size).
    int64_t GetInitializedSize() const { return m_initialized; }
    void SetInitializedSize(int64_t size) { m_initialized = size; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    bool IsResident() const { return (m_flags & kResident) != 0; }
    bool IsCompressed() const { return (m_flags & kCompressed) != 0 && m_unit != 0; }
    uint8_t GetCompressionUnit() const { return m_unit; }
    void SetCompressionUnit(uint8_t unit) { m_unit = unit > 4 ? 4 : unit; }
    int64_t GetRecordNumber() const { return m_record; }
    void SetRecordNumber(int64_t record) { m_record = record; }
    uint16_t GetStreamId() const { return m_streamId; }
    // Tells this handle's contents apart in the volume's read cache: new on
    // every change of runs or data, unique per volume.
    uint64_t GetCacheKey() const { return m_cacheKey; }
    uint8_t GetSectorShift() const { return m_sectorShift; }
    uint8_t GetClusterShift() const { return m_clusterShift; }
    // A stream whose runs count clusters of another size than the volume's
    // (a volume rebuilt from found records may have guessed its own); from
    // the sector size up to 64 KiB, else ignored.
    void SetClusterShift(uint8_t shift);
    CKDriveNTFS* GetVolume() const { return m_volume; }

    // ---- runs ---------------------------------------------------------------
    void AppendRun(int64_t start, int64_t count, uint32_t flags);
    uint32_t AppendRuns(const sDataRun* runs, uint32_t n);
    // The runs become these (sizes kept).
    void ReplaceRuns(const std::vector<sDataRun>& runs);
    // Decodes mapping pairs (bytes long) and appends their runs; a broken
    // list ends where it breaks. false when the list was broken.
    bool ParseRuns(const uint8_t* pairs, uint32_t bytes);
    // The mapping pairs of the runs; empty without runs.
    std::vector<uint8_t> EncodeRuns() const;
    uint32_t GetRunCount() const { return static_cast<uint32_t>(m_runs.size()); }
    sDataRun GetRun(uint32_t i) const { return i < m_runs.size() ? m_runs[i] : sDataRun(); }
    const std::vector<sDataRun>& Runs() const { return m_runs; }
    int64_t GetTotalClusters() const { return m_totalClusters; }
    void SetResidentData(uint32_t n, const uint8_t* data);
    const std::vector<uint8_t>& ResidentData() const { return m_resident; }
    bool UpdateSizes();
    int64_t GetClusterSize() const;
    // Volume cluster of stream cluster vcn; 0 past the runs or in a hole.
    int64_t VcnToLcn(int64_t vcn) const;

    // ---- sectors ------------------------------------------------------------
    // count sectors from stream sector on. hole tells whether the last
    // piece was a hole (read as zeros). 38 when the runs end first (6 when
    // they do not cover the allocation); a device error is remembered and
    // the rest still read.
    uint16_t ReadSectors(int64_t sector, uint32_t count, bool& hole, void* buffer);
    // Writes whole sectors of non-sparse runs.
    uint16_t WriteSectors(int64_t sector, uint32_t count, const void* data);
    // The volume sector of stream sector; -1 in a hole or past the runs.
    int64_t StreamToVolumeSector(int64_t sector) const;

    // ---- bytes --------------------------------------------------------------
    // Zero-filled buffer with what could be read; 38 when the stream ends
    // before count bytes or data are due where no run covers them.
    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override;

    // ---- bitmap -------------------------------------------------------------
    // Bits of the stream's data (as many as an int64_t holds for a size a
    // broken record gives).
    int64_t GetBitCount() const
    {
        return m_length > static_cast<uint64_t>(INT64_MAX / 8) ? INT64_MAX : static_cast<int64_t>(m_length) * 8;
    }
    // Clear bits from from to min(to, last bit); stops after limit (0: none).
    int64_t CountFreeClusters(int64_t from, int64_t limit, int64_t to = INT64_MAX);
    int64_t FindFirstFreeCluster(int64_t from, int64_t to);
    int64_t FindLastUsedCluster(int64_t from, int64_t to);
    void FindLargestFreeRun(int64_t& start, int64_t& count, int64_t from, int64_t to);
    // Calls fn(start, count) for each run of clear bits in [from, min(to,
    // last bit)], in order; false when the bitmap could not be read.
    bool ForEachFreeRun(int64_t from, int64_t to, const std::function<void(int64_t, int64_t)>& fn);
    uint32_t CountFreeRunAt(int64_t from, int64_t to, uint32_t* needed);
    void CollectFreeRuns(CKHandleNTFS* target, int64_t from, int64_t to, uint32_t* needed);
    bool MarkClusters(int64_t start, int64_t count, bool set);
    bool MarkRuns(const CKHandleNTFS* other, bool set);
    bool SetClusterBit(int64_t n, bool set);

    // ---- state --------------------------------------------------------------
    uint32_t GetStateSize() const;
    bool SaveState(CKFile& file) const;
    // Reads a whole record and checks it against the volume before taking
    // it; false (handle unchanged) on a short read, a wrong tag or values
    // the volume cannot hold.
    bool LoadState(CKFile& file);

private:
    void Init();
    void Changed();
    // Index of the run holding stream cluster vcn (m_runs.size() past them).
    size_t FindRun(int64_t vcn) const;
    // Calls fn(bitIndex, bytePointer) over bitmap sectors [from, to]; false on
    // a read error or hole.
    template <typename Fn> bool ForEachBitmapSector(int64_t from, int64_t to, Fn fn);
    bool MayBeOwnedBy(int64_t clusters) const;

    CKDriveNTFS* m_volume;
    uint32_t m_flags = 0;
    int64_t m_record = -1;
    uint16_t m_streamId = 0;
    uint8_t m_sectorShift = 9;
    uint8_t m_clusterShift = 12;
    int64_t m_allocated = 0;
    int64_t m_initialized = -1;
    uint8_t m_unit = 0;
    std::vector<sDataRun> m_runs;
    std::vector<int64_t> m_runVcn; // first stream cluster of each run
    int64_t m_totalClusters = 0;
    std::vector<uint8_t> m_resident;
    uint64_t m_cacheKey = 0;
};
