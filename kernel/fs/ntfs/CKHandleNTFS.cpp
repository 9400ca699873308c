// The NTFS data handle: runs, sector transfers and cached byte reads.
#include "kernel/fs/ntfs/CKHandleNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/Lznt1.h"
#include "kernel/fs/ntfs/NtfsRuns.h"

#include <algorithm>
#include <cstring>

namespace {

// Maps a stream's sectors onto volume sectors and moves data through that mapping. m_runs,
// m_runVcn and m_totalClusters change together, because FindRun searches the start table and both
// the sector transfers and Read build on FindRun. Read takes bytes from m_resident, straight from
// ReadSectors, or from the volume's cache block that LoadCacheBlock fills. Methods that alter runs
// or resident bytes end in Changed, so blocks cached earlier stop matching. Appending runs leaves
// the sizes alone: set them or call UpdateSizes before reading, since Read reports end of file for
// a run-mapped stream whose length or allocated size is zero.
constexpr uint32_t kMaxTransfer = 255;

} // namespace

CKHandleNTFS::CKHandleNTFS(CKDriveNTFS* volume, int64_t size)
    : CKHandle(volume, size > 0 ? static_cast<uint64_t>(size) : 0), m_volume(volume)
{
    Init();
}

CKHandleNTFS::CKHandleNTFS(CKEntry* entry, CKDriveNTFS* volume, int64_t record, uint16_t streamId)
    : CKHandle(volume, entry != nullptr ? entry->size : 0), m_volume(volume), m_record(record), m_streamId(streamId)
{
    // Residency is not taken from the entry: the handle starts as run-mapped, and SetResidentData
    // sets the bit once the bytes are there.
    if (entry != nullptr)
        m_flags = entry->flags & 0xFFFFFF & ~kResident;
    Init();
}

// Without a volume the shifts keep their defaults of 9 and 12, that is 512-byte sectors and
// 4096-byte clusters.
void CKHandleNTFS::Init()
{
    if (m_volume != nullptr) {
        m_sectorShift = m_volume->GetSectorShift();
        m_clusterShift = m_volume->GetClusterShift();
    }
    Changed();
}

// Clear ends in Changed, which calls into m_volume, so the volume has to outlive its handles.
CKHandleNTFS::~CKHandleNTFS() { Clear(); }

void CKHandleNTFS::Changed()
{
    // A fresh key: no block cached for the old contents can be served.
    m_cacheKey = m_volume != nullptr ? m_volume->NewCacheKey() : 0;
}

// Drops contents, sizes and flags but keeps the volume, record number, stream id and both shifts.
// With the flags gone the handle counts as non-resident again and accepts runs.
void CKHandleNTFS::Clear()
{
    m_runs.clear();
    m_runVcn.clear();
    m_resident.clear();
    m_length = 0;
    m_allocated = 0;
    m_initialized = -1;
    m_flags = 0;
    m_unit = 0;
    m_totalClusters = 0;
    Changed();
}

// Copies contents, sizes and geometry, while the stream id stays this handle's own. Clear comes
// first so that m_totalClusters starts at 0 and the start table can be rebuilt beside the copied
// runs.
void CKHandleNTFS::Assign(const CKHandleNTFS& other)
{
    Clear();
    m_flags = other.m_flags;
    m_volume = other.m_volume;
    m_drive = other.m_drive;
    m_record = other.m_record;
    m_sectorShift = other.m_sectorShift;
    m_clusterShift = other.m_clusterShift;
    m_unit = other.m_unit;
    m_length = other.m_length;
    m_allocated = other.m_allocated;
    m_initialized = other.m_initialized;
    if (other.IsResident()) {
        m_resident = other.m_resident;
    } else {
        for (const sDataRun& r : other.m_runs) {
            m_runVcn.push_back(m_totalClusters);
            m_runs.push_back(r);
            m_totalClusters += r.count;
        }
    }
    Changed();
}

// Resident handles and empty runs are ignored without notice. A run that continues the last one is
// merged into it: after start 100, count 4, appending start 104, count 3 leaves one run of 7.
void CKHandleNTFS::AppendRun(int64_t start, int64_t count, uint32_t flags)
{
    if (IsResident() || count <= 0)
        return;
    if (!m_runs.empty()) {
        sDataRun& last = m_runs.back();
        // Runs with flags have no meaningful start, so equal flags are enough to merge them. A
        // merge adds no entry to m_runVcn because the run's first stream cluster stays the same.
        if (last.flags == flags && (flags != 0 || last.start + last.count == start)) {
            last.count += count;
            m_totalClusters += count;
            Changed();
            return;
        }
    }
    sDataRun r;
    r.start = flags != 0 ? 0 : start;
    r.count = count;
    r.flags = flags;
    m_runVcn.push_back(m_totalClusters);
    m_runs.push_back(r);
    m_totalClusters += count;
    Changed();
}

// Goes through AppendRun, so neighbouring runs in the list are merged. The list must not be the
// one Runs() returns, as that is emptied before the loop.
void CKHandleNTFS::ReplaceRuns(const std::vector<sDataRun>& runs)
{
    if (IsResident())
        return;
    m_runs.clear();
    m_runVcn.clear();
    m_totalClusters = 0;
    for (const sDataRun& r : runs)
        AppendRun(r.start, r.count, r.flags);
    // AppendRun renews the key just when it adds something; an empty list has still dropped the
    // old runs.
    Changed();
}

// Takes the runs as given, without the merging or the count check of AppendRun. Counts must not be
// negative, or m_runVcn would stop ascending and FindRun's search would fail.
uint32_t CKHandleNTFS::AppendRuns(const sDataRun* runs, uint32_t n)
{
    if (runs == nullptr || n == 0 || IsResident())
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        m_runVcn.push_back(m_totalClusters);
        m_runs.push_back(runs[i]);
        m_totalClusters += runs[i].count;
    }
    Changed();
    return n;
}

// Adds to runs already present, so a list held in several parts can be parsed part by part in
// stream order. On a resident handle AppendRun drops the runs, yet the result still tells how the
// decoding went.
bool CKHandleNTFS::ParseRuns(const uint8_t* pairs, uint32_t bytes)
{
    if (m_volume == nullptr || pairs == nullptr)
        return false;
    std::vector<sDataRun> runs;
    const bool whole = ntfs::DecodeRunList(pairs, bytes, m_volume->GetClusterCount() - 1, runs);
    for (const sDataRun& r : runs)
        AppendRun(r.start, r.count, r.flags);
    return whole;
}

std::vector<uint8_t> CKHandleNTFS::EncodeRuns() const
{
    std::vector<uint8_t> out;
    if (m_runs.empty())
        return out;
    // Worst case for a mapping pair is one header byte, 8 bytes of length and 8 of offset, plus
    // one end byte for the list: 3 runs reserve 52 bytes.
    std::vector<uint8_t> buffer(m_runs.size() * 17 + 1);
    const uint32_t n = ntfs::EncodeDataRuns(m_runs.data(), static_cast<uint32_t>(m_runs.size()), buffer.data(),
                                            static_cast<uint32_t>(buffer.size()));
    out.assign(buffer.begin(), buffer.begin() + n);
    return out;
}

// Refuses to act while the handle has runs, so Clear must come first. An empty or null input still
// makes the stream resident, with both sizes 0.
void CKHandleNTFS::SetResidentData(uint32_t n, const uint8_t* data)
{
    m_resident.clear();
    if (!m_runs.empty())
        return;
    m_flags |= kResident;
    m_totalClusters = 0;
    if (n == 0 || data == nullptr) {
        m_length = 0;
        m_allocated = 0;
    } else {
        // Rounds up to a multiple of 8 and leaves zeros behind the data: 13 bytes occupy 16, with
        // m_length 13 and m_allocated 16.
        m_resident.assign((n + 7) / 8 * 8, 0);
        std::memcpy(m_resident.data(), data, n);
        m_length = n;
        m_allocated = static_cast<int64_t>(m_resident.size());
    }
    Changed();
}

// Recomputes the allocation from the runs, holes included, and cuts the data size down to it
// without ever raising it. With 3 clusters of 4096 bytes, a length of 13000 becomes 12288. Returns
// whether either size changed.
bool CKHandleNTFS::UpdateSizes()
{
    const uint64_t oldLength = m_length;
    const int64_t oldAllocated = m_allocated;
    if (!IsResident()) {
        m_allocated = m_totalClusters << m_clusterShift;
    } else if (m_allocated == 0) {
        m_resident.clear();
    }
    if (static_cast<int64_t>(m_length) > m_allocated)
        m_length = static_cast<uint64_t>(m_allocated);
    Changed();
    return oldLength != m_length || oldAllocated != m_allocated;
}

// Keeping the cluster shift at or above the sector shift matters to the sector methods, which
// shift by the difference of the two.
void CKHandleNTFS::SetClusterShift(uint8_t shift)
{
    if (shift < m_sectorShift || shift > 16 || shift == m_clusterShift)
        return;
    m_clusterShift = shift;
    Changed();
}

// Derives the cluster size from allocation and runs: 16384 bytes over 4 clusters give 4096. 0
// means there is nothing to derive it from, -1 that the two do not fit a plausible size.
int64_t CKHandleNTFS::GetClusterSize() const
{
    if (m_runs.empty() || m_totalClusters <= 0 || m_allocated <= 0)
        return 0;
    if (m_allocated % m_totalClusters != 0)
        return -1;
    const int64_t q = m_allocated / m_totalClusters;
    if (q > 0x10000)
        return -1;
    // The handle's own cluster size is accepted before the lower limit of 512 is applied; other
    // results must also be a power of two.
    if (q == (static_cast<int64_t>(1) << m_clusterShift))
        return q;
    return (q >= 512 && (q & (q - 1)) == 0) ? q : -1;
}

size_t CKHandleNTFS::FindRun(int64_t vcn) const
{
    if (vcn < 0 || vcn >= m_totalClusters)
        return m_runs.size();
    // Finds the first run starting after vcn and steps back one. With starts 0, 4 and 10, vcn 5
    // finds index 2 and yields run 1. The range check above ensures there is a run to step back
    // to, since the first start is 0.
    const auto it = std::upper_bound(m_runVcn.begin(), m_runVcn.end(), vcn);
    return static_cast<size_t>(it - m_runVcn.begin()) - 1;
}

// A run at volume cluster 0 also yields 0; StreamToVolumeSector keeps that apart from a hole by
// returning -1.
int64_t CKHandleNTFS::VcnToLcn(int64_t vcn) const
{
    const size_t i = FindRun(vcn);
    if (i >= m_runs.size() || m_runs[i].flags != 0)
        return 0;
    return m_runs[i].start + (vcn - m_runVcn[i]);
}

int64_t CKHandleNTFS::StreamToVolumeSector(int64_t sector) const
{
    if (sector < 0)
        return -1;
    const uint32_t k = m_clusterShift - m_sectorShift;
    const size_t i = FindRun(sector >> k);
    if (i >= m_runs.size() || m_runs[i].flags != 0)
        return -1;
    // With 8 sectors per cluster, a run at volume cluster 100 and stream cluster 4 maps sector 37
    // to 800 + (37 - 32) = 805.
    return (m_runs[i].start << k) + (sector - (m_runVcn[i] << k));
}

uint16_t CKHandleNTFS::ReadSectors(int64_t sector, uint32_t count, bool& hole, void* buffer)
{
    hole = false;
    if (count == 0)
        return 0;
    if (buffer == nullptr || m_volume == nullptr || m_runs.empty() || sector < 0)
        return kInvalidHandle;
    const uint32_t k = m_clusterShift - m_sectorShift;
    const uint32_t bps = 1u << m_sectorShift;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t firstError = 0;
    size_t i = FindRun(sector >> k);
    while (count > 0 && i < m_runs.size()) {
        const sDataRun& r = m_runs[i];
        const int64_t runFirst = m_runVcn[i] << k;
        const int64_t inRun = sector - runFirst;
        const int64_t left = (r.count << k) - inRun;
        if (left <= 0)
            return kEndOfFile;
        const uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(count, left));
        const int64_t volumeSector = (r.start << k) + inRun;
        // A piece that maps to volume sector 0 is treated as a hole unless the stream belongs to
        // the boot record, whose data do lie there.
        if (r.flags != 0 || (volumeSector == 0 && m_record != ntfs::kBootRecord)) {
            std::memset(out, 0, static_cast<size_t>(piece) * bps);
            hole = true;
        } else {
            hole = false;
            const uint16_t e = m_volume->ReadVolume(static_cast<uint64_t>(volumeSector), piece, out);
            if (e == kEndOfFile)
                return e;
            // The first error is kept while the loop goes on, so later pieces still reach the
            // buffer.
            if (e != 0 && firstError == 0)
                firstError = e;
        }
        out += static_cast<size_t>(piece) * bps;
        sector += piece;
        count -= piece;
        if (piece == left)
            ++i;
    }
    if (count == 0)
        return firstError;
    // A device error outranks running out of runs.
    if (firstError != 0)
        return firstError;
    // Runs that match the allocation mean a plain end of stream. If 20480 bytes are allocated in
    // 4096-byte clusters but 3 clusters are mapped instead of 5, the run list is incomplete.
    return (m_allocated >> m_clusterShift) == m_totalClusters ? kEndOfFile : kInvalidHandle;
}

// Stops at the first error, unlike ReadSectors; pieces before it are already on the volume.
uint16_t CKHandleNTFS::WriteSectors(int64_t sector, uint32_t count, const void* data)
{
    if (count == 0)
        return 0;
    if (data == nullptr || m_volume == nullptr || m_runs.empty() || sector < 0)
        return kInvalidHandle;
    const uint32_t k = m_clusterShift - m_sectorShift;
    const uint32_t bps = 1u << m_sectorShift;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t i = FindRun(sector >> k);
    while (count > 0 && i < m_runs.size()) {
        const sDataRun& r = m_runs[i];
        const int64_t inRun = sector - (m_runVcn[i] << k);
        const int64_t left = (r.count << k) - inRun;
        if (left <= 0)
            return kEndOfFile;
        const uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(count, left));
        // A sparse run has no clusters to write to, so its share of the data is passed over and
        // still counts as done.
        if (r.flags == 0) {
            const uint16_t e = m_volume->WriteVolume(static_cast<uint64_t>((r.start << k) + inRun), piece, in);
            if (e != 0)
                return e;
        }
        in += static_cast<size_t>(piece) * bps;
        sector += piece;
        count -= piece;
        ++i;
    }
    if (count == 0)
        return 0;
    return (m_allocated >> m_clusterShift) == m_totalClusters ? kEndOfFile : kInvalidHandle;
}

namespace {

// Loads the cache block at its block start through the handle; expands a
// compression unit that ends in a hole.
uint16_t LoadCacheBlock(CKHandleNTFS& h, sNtfsReadCache& c, uint32_t bps)
{
    const uint32_t k = h.GetClusterShift() - h.GetSectorShift();
    // Only what the runs cover is read; past them the stream has no data.
    const int64_t covered = h.GetTotalClusters() << k;
    // With 100 stream sectors, 96 of them covered, and blocks of 16, the block at 80 loads 16
    // sectors and the one at 96 loads none.
    const int64_t n = std::min<int64_t>(std::min<int64_t>(c.streamSectors, covered) - c.blockStart, c.blockSize);
    const size_t bytes = static_cast<size_t>(c.blockSize) * bps;
    std::memset(c.block.data(), 0, bytes);
    // The whole block counts as valid even when fewer sectors are read; the zeros set above stand
    // for the rest.
    c.valid = c.blockSize;
    if (n <= 0)
        return kEndOfFile;
    bool hole = false;
    uint16_t result = 0;
    if (h.GetRunCount() != 0)
        result = h.ReadSectors(c.blockStart, static_cast<uint32_t>(n), hole, c.block.data());
    if (!c.compressed || result != 0)
        return result;
    // A unit is stored compressed when its last cluster is a hole (and not
    // every cluster is one: that unit reads as zeros).
    const int64_t firstCluster = c.blockStart >> k;
    const int64_t lastCluster = (c.blockStart + c.blockSize - 1) >> k;
    // The last cluster is mapped, so the unit was stored uncompressed and is already right as
    // read.
    if (h.StreamToVolumeSector(lastCluster << k) >= 0)
        return 0;
    bool anyData = false;
    for (int64_t v = firstCluster; v <= lastCluster && !anyData; ++v)
        anyData = h.StreamToVolumeSector(v << k) >= 0;
    if (!anyData) {
        std::memset(c.block.data(), 0, bytes);
        return 0;
    }
    c.scratch.resize(bytes);
    if (!ntfs::DecompressLznt1(c.scratch.data(), c.block.data(), static_cast<uint32_t>(bytes)))
        return kGeneralFailure;
    // Swapping hands over the expanded bytes without a copy and leaves the other buffer for the
    // next unit.
    c.block.swap(c.scratch);
    return 0;
}

} // namespace

uint16_t CKHandleNTFS::Read(uint64_t offset, uint32_t count, void* buffer)
{
    if (m_volume == nullptr || buffer == nullptr)
        return 1;
    if (count == 0)
        return 0;
    // What is not read is zeros. The buffer is cleared whole only on the
    // ways out before the runs are read; after them, only behind what was
    // read (most of it is read over).
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const auto nothingRead = [&](uint16_t result) {
        std::memset(out, 0, count);
        return result;
    };
    if (m_length == 0)
        return nothingRead(kEndOfFile);
    const uint64_t end = offset + count;
    if (IsResident()) {
        std::memset(buffer, 0, count);
        if (offset >= m_length)
            return kEndOfFile;
        // For length 10, 16 resident bytes, offset 4 and count 20 this gives min(20, 10 - 4) = 6;
        // the padding up to 16 is not handed out.
        const uint64_t n = std::min<uint64_t>(count, std::min<uint64_t>(m_length, m_resident.size()) - std::min<uint64_t>(offset, m_resident.size()));
        if (offset < m_resident.size())
            std::memcpy(out, m_resident.data() + offset, static_cast<size_t>(n));
        return end > m_length ? kEndOfFile : 0;
    }
    // Data are due but no run covers them: the stream cannot be read.
    if (m_runs.empty() || m_allocated <= 0 || offset >= m_length)
        return nothingRead(kEndOfFile);
    sNtfsReadCache& c = m_volume->ReadCache();
    const uint32_t bps = 1u << m_sectorShift;
    uint16_t result = 0;
    // The cache belongs to the volume, so it may hold another stream or this one before a change;
    // the key reveals both.
    if (c.owner != m_cacheKey || !c.loaded) {
        if (const uint16_t e = m_volume->PrepareReadCache(*this))
            return nothingRead(e);
    }
    const uint64_t want = std::min<uint64_t>(end, m_length);
    // With 512-byte sectors, offset 1300 is sector 2, byte 276. Only the first piece can start
    // inside a sector.
    int64_t sector = static_cast<int64_t>(offset >> m_sectorShift);
    uint32_t inSector = static_cast<uint32_t>(offset & (bps - 1));
    uint64_t done = 0;
    const uint64_t total = want - offset;
    // Whole sectors of an uncompressed stream, a block's worth or more, go
    // straight from the volume into the caller's buffer: the cache would
    // only split them into block-sized reads and copy them once more.
    const int64_t covered = std::min<int64_t>(c.streamSectors, GetTotalClusters() << (m_clusterShift - m_sectorShift));
    while (done < total && sector < c.streamSectors) {
        const uint64_t wholeSectors = (total - done) >> m_sectorShift;
        if (!c.compressed && inSector == 0 && wholeSectors >= c.blockSize && sector < covered) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<uint64_t>(std::min<uint64_t>(wholeSectors, 0x10000), covered - sector));
            bool hole = false;
            if (ReadSectors(sector, n, hole, out + done) == 0) {
                done += static_cast<uint64_t>(n) << m_sectorShift;
                sector += n;
                continue;
            }
            // A failed read takes the cache's way, which records the error
            // and keeps what could be read.
        }
        if (!c.loaded || sector < c.blockStart || sector >= c.blockStart + c.valid) {
            c.blockStart = sector / c.blockSize * c.blockSize;
            // Set before loading, so a failed block is kept with its result and a repeated read
            // reports the error again without going back to the device.
            c.loaded = true;
            c.loadResult = LoadCacheBlock(*this, c, bps);
        }
        if (c.loadResult != 0 && result == 0)
            result = c.loadResult;
        const uint64_t at = static_cast<uint64_t>(sector - c.blockStart) * bps + inSector;
        const uint64_t avail = static_cast<uint64_t>(c.blockStart + c.valid - sector) * bps - inSector;
        const uint64_t n = std::min<uint64_t>(avail, total - done);
        std::memcpy(out + done, c.block.data() + at, static_cast<size_t>(n));
        done += n;
        // Moves on to the next block. If the copy ended earlier, done has reached total and the
        // loop ends anyway.
        sector = c.blockStart + c.valid;
        inSector = 0;
    }
    if (done < count)
        std::memset(out + done, 0, static_cast<size_t>(count - done));
    // Bytes at or past the initialized size are zeros on disk's behalf.
    if (m_initialized >= 0 && static_cast<uint64_t>(m_initialized) < want) {
        // With initialized size 1000, offset 800 and 400 bytes wanted, buffer bytes 200 to 399 are
        // cleared.
        const uint64_t from = std::max<uint64_t>(static_cast<uint64_t>(m_initialized), offset);
        std::memset(out + (from - offset), 0, static_cast<size_t>(want - from));
    }
    if (result == 0 && done < total)
        result = kEndOfFile;
    // The runs must cover what the data size promises.
    if (result == 0 && !IsCompressed() && ((want - 1) >> m_clusterShift) >= static_cast<uint64_t>(m_totalClusters))
        result = kEndOfFile;
    if (result == 0 && end > m_length)
        result = kEndOfFile;
    return result;
}
