// The saved state of an NTFS data handle (inside the volume's state).
#include "kernel/fs/ntfs/CKHandleNTFS.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include <vector>

namespace {

// Bytes of a state besides runs and resident data: the 35-byte head plus the 30-byte tail that
// LoadState reads separately. The tail is the cluster total (8), 20 bytes left zero and the
// resident length (2).
constexpr uint32_t kFixedBytes = 65;
// Start, count and flags fill 20 bytes; the other 4 stay zero.
constexpr uint32_t kRunBytes = 24;
// No stream of a volume the driver reads has more runs than this (a run
// per cluster of a fully fragmented 64 GiB $MFT of 4 KiB clusters).
constexpr uint32_t kMaxSavedRuns = 16u << 20;

} // namespace

// Must give exactly the size SaveState writes: two runs and no resident data make 65 + 2 * 24 =
// 113 bytes.
uint32_t CKHandleNTFS::GetStateSize() const
{
    const uint32_t r = IsResident() ? static_cast<uint32_t>(m_resident.size()) : 0;
    return kFixedBytes + kRunBytes * static_cast<uint32_t>(m_runs.size()) + r;
}

bool CKHandleNTFS::SaveState(CKFile& file) const
{
    const size_t n = m_runs.size();
    const uint32_t r = IsResident() ? static_cast<uint32_t>(m_resident.size()) : 0;
    // The resident length is stored in 16 bits, and LoadState refuses a larger run count, so such
    // a state fails here instead of at loading.
    if (r > 0xFFFF || n > kMaxSavedRuns)
        return false;
    std::vector<uint8_t> b(kFixedBytes + kRunBytes * n + r, 0);
    uint8_t* p = b.data();
    le::Store16(p, kStateTag);
    le::Store64(p + 2, m_length);
    le::Store64(p + 10, static_cast<uint64_t>(m_record));
    le::Store16(p + 18, m_streamId);
    p[20] = m_sectorShift;
    p[21] = m_clusterShift;
    le::Store64(p + 22, static_cast<uint64_t>(m_allocated));
    p[30] = m_unit;
    le::Store32(p + 31, static_cast<uint32_t>(n));
    p += 35;
    for (const sDataRun& run : m_runs) {
        le::Store64(p, static_cast<uint64_t>(run.start));
        le::Store64(p + 8, static_cast<uint64_t>(run.count));
        le::Store32(p + 16, run.flags);
        p += kRunBytes;
    }
    le::Store64(p, static_cast<uint64_t>(m_totalClusters));
    // The position is not kept: every transfer finds its own.
    p += 8 + 4 + 8 + 8;
    le::Store16(p, static_cast<uint16_t>(r));
    if (r != 0)
        std::copy(m_resident.begin(), m_resident.end(), p + 2);
    return file.Write(b.data(), static_cast<uint32_t>(b.size())) == 0;
}

// Reads head, runs, tail and resident bytes in the order SaveState lays them out. Everything goes
// into locals first, so a false return leaves the handle as it was, though the file has moved on.
bool CKHandleNTFS::LoadState(CKFile& file)
{
    uint8_t head[35];
    if (file.Read(head, sizeof(head)) != 0)
        return false;
    const uint16_t tag = le::Load16(head);
    if (tag != kStateTag && tag != kStateTagOld)
        return false;
    const int64_t length = static_cast<int64_t>(le::Load64(head + 2));
    const int64_t record = static_cast<int64_t>(le::Load64(head + 10));
    const uint8_t sectorShift = head[20];
    const uint8_t clusterShift = head[21];
    const int64_t allocated = static_cast<int64_t>(le::Load64(head + 22));
    const uint8_t unit = head[30];
    const uint32_t n = le::Load32(head + 31);
    // Every value is checked before the handle takes any.
    if (length < 0 || allocated < 0 || length > allocated || unit > 4 || n > kMaxSavedRuns)
        return false;
    // Runs are cluster numbers, so they mean nothing on a volume of another geometry. Without a
    // volume only the range check below applies.
    if (m_volume != nullptr && (sectorShift != m_volume->GetSectorShift() || clusterShift != m_volume->GetClusterShift()))
        return false;
    // Sectors of 512 to 4096 bytes, clusters up to 64 KiB. This also keeps the shifts by
    // clusterShift below defined.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift < sectorShift || clusterShift > 16)
        return false;
    const int64_t lastCluster = m_volume != nullptr ? m_volume->GetClusterCount() - 1 : INT64_MAX;
    std::vector<sDataRun> runs;
    // Holds one run at a time; the list grows only by runs really read, so a false count cannot
    // reserve memory up front.
    std::vector<uint8_t> b(kRunBytes);
    int64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (file.Read(b.data(), kRunBytes) != 0)
            return false;
        sDataRun run;
        run.start = static_cast<int64_t>(le::Load64(b.data()));
        run.count = static_cast<int64_t>(le::Load64(b.data() + 8));
        run.flags = le::Load32(b.data() + 16);
        if (run.count <= 0 || run.count > lastCluster + 1 || (run.flags != 0 && run.flags != sDataRun::kSparse))
            return false;
        // Sparse runs skip this, having no place on disk. With 1000 clusters, a run of 10 may
        // start at 999 - 10 + 1 = 990 at the latest.
        if (run.flags == 0 && (run.start < 0 || run.start > lastCluster - run.count + 1))
            return false;
        // Keeps the total in bytes within int64_t, which the shift in the allocated check below
        // relies on.
        if (__builtin_add_overflow(total, run.count, &total) || total > (INT64_MAX >> clusterShift))
            return false;
        runs.push_back(run);
    }
    uint8_t tail[30];
    if (file.Read(tail, sizeof(tail)) != 0)
        return false;
    const int64_t savedTotal = static_cast<int64_t>(le::Load64(tail));
    const uint16_t r = le::Load16(tail + 28);
    // The saved total cross-checks the runs, and a stream has either runs or resident bytes, not
    // both.
    if (savedTotal != total || (n != 0 && r != 0))
        return false;
    // The runs must cover the allocated size: 10 clusters of 4 KiB allow at most 40960 bytes.
    if (n != 0 && allocated > (total << clusterShift))
        return false;
    std::vector<uint8_t> resident(r);
    if (r != 0 && (file.Read(resident.data(), r) != 0 || length > r))
        return false;
    // Nothing can be refused from here on, so the old contents may go.
    Clear();
    m_length = static_cast<uint64_t>(length);
    m_record = record;
    m_streamId = le::Load16(head + 18);
    m_sectorShift = sectorShift;
    m_clusterShift = clusterShift;
    m_allocated = allocated;
    m_unit = unit;
    if (r != 0) {
        m_flags |= kResident;
        m_resident.swap(resident);
    } else {
        AppendRuns(runs.data(), static_cast<uint32_t>(runs.size()));
    }
    Changed();
    return true;
}
