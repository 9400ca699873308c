// Clusters and MFT records handed out and taken back while the kernel
// writes into the volume, and record images written with their mirror copy.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {

constexpr int64_t kFirstUserRecord = 24;
// Records 16 to 23 hold no system file: other tools give them to the
// $MFT's own extension records, and so does this writer.
constexpr int64_t kFirstFreeRecord = 16;

} // namespace

int64_t CKDriveNTFS::MftZoneEnd() const
{
    if (!m_mft || m_mft->GetRunCount() == 0)
        return 0;
    const sDataRun first = m_mft->GetRun(0);
    const int64_t firstEnd = first.start + first.count;
    if (m_mft->GetRunCount() > 1 || m_mftZone == 0)
        return firstEnd;
    return std::max(first.start + m_mftZone, firstEnd);
}

// Halves the zone; [from, to] is the slice it gave up. false when nothing
// is left to give.
bool CKDriveNTFS::ShrinkMftZone(int64_t& from, int64_t& to)
{
    if (!m_mft || m_mft->GetRunCount() == 0)
        return false;
    const sDataRun first = m_mft->GetRun(0);
    const int64_t firstEnd = first.start + first.count;
    const int64_t oldEnd = MftZoneEnd();
    if (oldEnd <= firstEnd)
        return false;
    m_mftZone /= 2;
    int64_t end = MftZoneEnd();
    if (end <= firstEnd) {
        end = firstEnd;
        m_mftZone = 0;
    }
    from = end;
    to = oldEnd - 1;
    return true;
}

// The free runs before the $MFT and behind its zone that the allocation
// takes, best first: larger, then behind the zone, then lower. Only as many
// of the best as cover needed are kept, so memory stays bounded by the
// request however fragmented the volume is.
std::vector<sDataRun> CKDriveNTFS::BestFreeRuns(int64_t mftStart, int64_t last, uint32_t needed)
{
    struct sFree {
        int64_t start, count;
        bool behind;
    };
    // a before b: a is the better run.
    auto better = [](const sFree& a, const sFree& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.behind != b.behind)
            return a.behind;
        return a.start < b.start;
    };
    // A heap whose top is the worst run kept.
    std::vector<sFree> kept;
    uint64_t sum = 0;
    auto offer = [&](int64_t start, int64_t count, bool behind) {
        kept.push_back({start, count, behind});
        std::push_heap(kept.begin(), kept.end(), better);
        sum += static_cast<uint64_t>(count);
        while (kept.size() > 1 && sum - static_cast<uint64_t>(kept.front().count) >= needed) {
            sum -= static_cast<uint64_t>(kept.front().count);
            std::pop_heap(kept.begin(), kept.end(), better);
            kept.pop_back();
        }
    };
    if (mftStart > 1)
        m_bitmap->ForEachFreeRun(1, mftStart - 1, [&](int64_t s, int64_t n) { offer(s, n, false); });
    m_bitmap->ForEachFreeRun(MftZoneEnd(), last, [&](int64_t s, int64_t n) { offer(s, n, true); });
    std::sort(kept.begin(), kept.end(), better);
    std::vector<sDataRun> runs(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        runs[i].start = kept[i].start;
        runs[i].count = kept[i].count;
    }
    return runs;
}

uint16_t CKDriveNTFS::AllocateClusters(CKHandleNTFS* stream, int64_t count)
{
    if (count < 1)
        return 1;
    if (stream == nullptr || stream->IsResident() || !m_bitmap || !m_mft || m_mft->GetRunCount() == 0)
        return kGeneralFailure;
    const int64_t last = GetClusterCount() - 1;
    if (count > m_freeClusters || count > 0xFFFFFFFFll)
        return kGeneralFailure;
    uint32_t needed = static_cast<uint32_t>(count);
    std::vector<sDataRun> marked;
    auto undo = [&]() {
        for (const sDataRun& r : marked)
            m_bitmap->MarkClusters(r.start, r.count, false);
        return kGeneralFailure;
    };
    auto take = [&](int64_t start, uint32_t n) {
        if (!m_bitmap->MarkClusters(start, n, true))
            return false;
        sDataRun r;
        r.start = start;
        r.count = n;
        marked.push_back(r);
        return true;
    };
    // In place behind the last run.
    const uint32_t runs = stream->GetRunCount();
    if (runs > 0) {
        const sDataRun tail = stream->GetRun(runs - 1);
        if (tail.flags == 0 && tail.start > 0) {
            const int64_t c = tail.start + tail.count;
            if (c <= last) {
                const uint32_t n = m_bitmap->CountFreeRunAt(c, last, &needed);
                if (n > 0 && !take(c, n))
                    return undo();
            }
        }
    }
    const int64_t mftStart = m_mft->GetRun(0).start;
    // Behind the last run handed out, when the whole rest is free there: a
    // search of the whole bitmap per file would read megabytes each time.
    if (needed > 0 && m_allocationHint >= MftZoneEnd() && m_allocationHint <= last) {
        uint32_t probe = needed;
        if (m_bitmap->CountFreeRunAt(m_allocationHint, last, &probe) == needed && probe == 0) {
            const uint32_t n = needed;
            needed = 0;
            if (!take(m_allocationHint, n))
                return undo();
        }
    }
    // Outside the zone: the largest free runs, ties to the area behind it,
    // then to the lower start. One pass over the bitmap keeps the best runs
    // that cover what is needed (a search per run made a fragmented volume
    // read its whole bitmap thousands of times).
    if (needed > 0) {
        for (const sDataRun& r : BestFreeRuns(mftStart, last, needed)) {
            const uint32_t n = m_bitmap->CountFreeRunAt(r.start, last, &needed);
            if (n == 0)
                break;
            if (!take(r.start, n))
                return undo();
            if (needed == 0)
                break;
        }
    }
    // Inside the zone, half of it at a time.
    int64_t from = 0, to = 0;
    while (needed > 0 && ShrinkMftZone(from, to)) {
        while (needed > 0) {
            int64_t s = 0, n = 0;
            m_bitmap->FindLargestFreeRun(s, n, from, std::min(to, last));
            if (n <= 0)
                break;
            const uint32_t got = m_bitmap->CountFreeRunAt(s, last, &needed);
            if (got == 0 || !take(s, got))
                return undo();
        }
    }
    if (needed > 0)
        return undo();
    for (const sDataRun& r : marked)
        stream->AppendRun(r.start, r.count, 0);
    if (!marked.empty())
        m_allocationHint = marked.back().start + marked.back().count;
    stream->SetAllocatedSize(stream->GetTotalClusters() * static_cast<int64_t>(m_clusterSize));
    m_freeClusters -= count;
    return 0;
}

uint16_t CKDriveNTFS::FreeClusters(const CKHandleNTFS& stream, int64_t fromVcn)
{
    if (!m_bitmap)
        return kGeneralFailure;
    int64_t vcn = 0;
    uint16_t result = 0;
    for (const sDataRun& r : stream.Runs()) {
        const int64_t skip = std::clamp<int64_t>(fromVcn - vcn, 0, r.count);
        if (r.flags == 0 && r.start > 0 && skip < r.count) {
            if (m_bitmap->MarkClusters(r.start + skip, r.count - skip, false))
                m_freeClusters += r.count - skip;
            else
                result = kGeneralFailure;
        }
        vcn += r.count;
    }
    return result;
}

uint16_t CKDriveNTFS::WriteMftRecord(int64_t record, const uint8_t* image)
{
    if (image == nullptr || !m_mft || record < 0 || record >= m_recordCount)
        return kGeneralFailure;
    std::vector<uint8_t> copy(image, image + m_recordSize);
    const uint16_t usaOffset = le::Load16(copy.data() + kRecUsaOffset);
    const uint16_t usaCount = le::Load16(copy.data() + kRecUsaCount);
    if (std::memcmp(copy.data(), "FILE", 4) != 0 || usaCount != m_recordSize / kUsaUnit + 1 ||
        usaOffset + 2u * usaCount > 510 || PrepareFixups(copy.data(), m_recordSize) == 0)
        return kGeneralFailure;
    const uint32_t spr = GetSectorsPerRecord();
    // The records read ahead stay good but for this one, which takes the
    // bytes written (one write per record would read them all again).
    m_writingMftRecord = true;
    uint16_t e = m_mft->WriteSectors(record * spr, spr, copy.data());
    if (e == 0 && record < m_mirrorRecords) {
        const uint32_t spc = m_clusterSize / m_sectorSize;
        e = WriteVolume(static_cast<uint64_t>(m_info.mirrorCluster * spc + record * spr), spr, copy.data());
    }
    m_writingMftRecord = false;
    if (e == 0)
        m_mftPieces.Update(record, m_recordSize, copy.data());
    else
        m_mftPieces.DropAll();
    // Copies read before this write are stale.
    m_cachedRecord = -1;
    return e;
}

uint16_t CKDriveNTFS::FreeMftRecord(int64_t record, int64_t expectedBase)
{
    if (record < kFirstFreeRecord || !m_mftBitmap)
        return kGeneralFailure;
    std::vector<uint8_t> image(m_recordSize);
    // Only the header matters here: a record of any contents can be freed.
    uint16_t e = ReadMftRecord(record, image.data());
    if (e != 0)
        return e;
    if (!CheckUpdateSequence(image.data(), m_recordSize, "FILE"))
        return kGeneralFailure;
    ApplyFixups(image.data(), m_recordSize);
    if (expectedBase >= 0 && RecordOf(le::Load64(image.data() + kRecBaseReference)) != expectedBase)
        return kGeneralFailure;
    // A new sequence number tells references to the old file apart.
    uint16_t sequence = static_cast<uint16_t>(le::Load16(image.data() + kRecSequence) + 1);
    if (sequence == 0)
        sequence = 1;
    le::Store16(image.data() + kRecSequence, sequence);
    le::Store16(image.data() + kRecFlags, 0);
    e = WriteMftRecord(record, image.data());
    if (e != 0)
        return e;
    if (!m_mftBitmap->SetClusterBit(record, false))
        return kGeneralFailure;
    if (m_freeMftRecords >= 0)
        ++m_freeMftRecords;
    return 0;
}

bool CKDriveNTFS::GrowMftBitmap()
{
    if (!m_mftBitmap || m_mftBitmap->GetRunCount() == 0 || !m_bitmap || !m_mft || m_mft->GetRunCount() == 0)
        return false;
    const int64_t last = GetClusterCount() - 1;
    const sDataRun tail = m_mftBitmap->GetRun(m_mftBitmap->GetRunCount() - 1);
    int64_t candidate = -1;
    uint32_t one = 1;
    const int64_t next = tail.start + tail.count;
    if (tail.flags == 0 && next <= last && m_bitmap->CountFreeRunAt(next, last, &one) == 1)
        candidate = next;
    const int64_t mftStart = m_mft->GetRun(0).start;
    if (candidate < 0 && mftStart > 1)
        candidate = m_bitmap->FindFirstFreeCluster(1, mftStart - 1);
    if (candidate < 0)
        candidate = m_bitmap->FindFirstFreeCluster(MftZoneEnd(), last);
    int64_t from = 0, to = 0;
    while (candidate < 0 && ShrinkMftZone(from, to))
        candidate = m_bitmap->FindFirstFreeCluster(from, std::min(to, last));
    if (candidate < 0 || !m_bitmap->SetClusterBit(candidate, true))
        return false;
    --m_freeClusters;
    std::vector<uint8_t> zeros(m_clusterSize);
    if (WriteVolume(static_cast<uint64_t>(candidate) * (m_clusterSize / m_sectorSize), m_clusterSize / m_sectorSize,
                    zeros.data()) != 0)
        return false;
    m_mftBitmap->AppendRun(candidate, 1, 0);
    m_mftBitmap->SetAllocatedSize(m_mftBitmap->GetAllocatedSize() + m_clusterSize);
    return true;
}

uint16_t CKDriveNTFS::GrowMft()
{
    if (!m_mft || !m_mftBitmap || m_mftBitmap->GetRunCount() == 0)
        return kGeneralFailure;
    if (m_freeClusters <= m_mftGrowthStep)
        return kDiskFull;
    const int64_t n = static_cast<int64_t>(m_clusterSize) * m_mftGrowthStep / m_recordSize;
    if (n == 0)
        return kInvalidData;
    const int64_t rec = m_mft->GetDataSize() / m_recordSize;
    // A bit for every record, in the bitmap's allocation, which its runs
    // hold (sizes a broken record 0 gives are compared, never multiplied).
    const int64_t bitmapBytes = m_mftBitmap->GetDataSize();
    if ((rec + 7) / 8 > bitmapBytes || bitmapBytes > m_mftBitmap->GetAllocatedSize() ||
        m_mftBitmap->GetAllocatedSize() > m_mftBitmap->GetTotalClusters() * m_clusterSize ||
        m_mft->GetTotalClusters() != m_mft->GetAllocatedSize() / m_clusterSize)
        return kGeneralFailure;
    // A failure leaves the sizes as they were: the bitmap's extra cluster
    // (when one was added) stays marked and owned, and is written out.
    const int64_t oldBitmapSize = m_mftBitmap->GetDataSize();
    // Whole bytes for every record, in 8-byte steps.
    const int64_t need = ((rec + n + 7) / 8 + 7) & ~static_cast<int64_t>(7);
    while (need > m_mftBitmap->GetAllocatedSize())
        if (!GrowMftBitmap())
            return kGeneralFailure;
    if (need > oldBitmapSize) {
        m_mftBitmap->SetDataSize(need);
        m_mftBitmap->SetInitializedSize(-1);
    }
    // The records of the step are free, and so is every bit behind them.
    if (!m_mftBitmap->MarkClusters(rec, m_mftBitmap->GetBitCount() - rec, false)) {
        m_mftBitmap->SetDataSize(oldBitmapSize);
        return kGeneralFailure;
    }
    // Growing the $MFT itself never enters the zone's search a second way.
    const int64_t zone = m_mftZone;
    m_mftZone = 0;
    const int64_t oldClusters = m_mft->GetTotalClusters();
    const size_t oldRuns = m_mft->GetRunCount();
    const int64_t allocated = m_mft->GetAllocatedSize();
    uint16_t e = AllocateClusters(m_mft.get(), m_mftGrowthStep);
    m_mftZone = zone;
    if (e != 0) {
        m_mftBitmap->SetDataSize(oldBitmapSize);
        return e;
    }
    const int64_t dataSize = m_mft->GetDataSize();
    const int64_t newSize = dataSize + n * m_recordSize;
    if (newSize > m_mft->GetAllocatedSize()) {
        e = kInvalidData;
    } else {
        // The new records hold zeros before anything names them.
        std::vector<uint8_t> zeros(m_recordSize);
        const uint32_t spr = GetSectorsPerRecord();
        for (int64_t k = rec; k < rec + n && e == 0; ++k)
            e = m_mft->WriteSectors(k * spr, spr, zeros.data());
    }
    if (e == 0) {
        m_mft->SetDataSize(newSize);
        m_mft->SetInitializedSize(-1);
        m_recordCount = std::min<int64_t>(newSize / m_recordSize, kMaxRecordCount);
        e = WriteMftSelfRecord();
    }
    if (e != 0) {
        // Back to the sizes and runs before the growth.
        CKHandleNTFS grown(this, 0);
        grown.Assign(*m_mft);
        FreeClusters(grown, oldClusters);
        CKHandleNTFS kept(this, 0);
        kept.Assign(*m_mft);
        m_mft->Clear();
        int64_t vcn = 0;
        for (size_t i = 0; i < oldRuns && vcn < oldClusters; ++i) {
            const sDataRun r = kept.GetRun(static_cast<uint32_t>(i));
            const int64_t take = std::min(r.count, oldClusters - vcn);
            m_mft->AppendRun(r.start, take, r.flags);
            vcn += take;
        }
        m_mft->SetFlags(kept.GetFlags());
        m_mft->SetRecordNumber(kept.GetRecordNumber());
        m_mft->SetAllocatedSize(allocated);
        m_mft->SetDataSize(dataSize);
        m_mft->SetInitializedSize(kept.GetInitializedSize());
        m_recordCount = std::min<int64_t>(dataSize / m_recordSize, kMaxRecordCount);
        m_mftBitmap->SetDataSize(oldBitmapSize);
        return e;
    }
    m_freeMftRecords = m_freeMftRecords > 0 ? m_freeMftRecords + n : n;
    return 0;
}

uint16_t CKDriveNTFS::WriteMftSelfRecord()
{
    if (!m_mft || !m_mftBitmap)
        return kGeneralFailure;
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    uint16_t e = ReadFileRecord(kMftRecord, image.data(), true, &mask, &flags);
    if (e != 0)
        return e;
    uint8_t* r = image.data();
    const uint32_t bitmap = FindAttributeByName(r, m_recordSize, kBitmap, nullptr, 0);
    if (bitmap == 0 ||
        !SetNonResidentRuns(r, m_recordSize, bitmap, m_mftBitmap->EncodeRuns(), m_mftBitmap->GetTotalClusters() - 1,
                            m_mftBitmap->GetAllocatedSize(), m_mftBitmap->GetDataSize(), m_mftBitmap->GetDataSize()))
        return kGeneralFailure;
    // $FILE_NAME's sizes follow the data.
    const uint32_t name = FindAttributeOffset(r, m_recordSize, kFileName);
    if (name != 0 && r[name + kAttrNonResident] == 0) {
        const uint32_t v = name + le::Load16(r + name + kAttrValueOffset);
        if (v + kFnDataSize + 8 <= m_recordSize) {
            le::Store64(r + v + kFnAllocated, static_cast<uint64_t>(m_mft->GetAllocatedSize()));
            le::Store64(r + v + kFnDataSize, static_cast<uint64_t>(m_mft->GetDataSize()));
        }
    }
    // The runs in record 0 while they fit there and nothing else holds a
    // piece of them; else over extension records under its list.
    const uint32_t data = FindAttributeByName(r, m_recordSize, kData, nullptr, 0);
    const int64_t size = m_mft->GetDataSize();
    if (data != 0 && FindAttributeOffset(r, m_recordSize, kAttributeList) == 0 &&
        SetNonResidentRuns(r, m_recordSize, data, m_mft->EncodeRuns(), m_mft->GetTotalClusters() - 1,
                           m_mft->GetAllocatedSize(), size, size))
        return WriteMftRecord(kMftRecord, r);
    if (data == 0 || r[data + kAttrNonResident] == 0 || le::Load64(r + data + kAttrFirstVcn) != 0)
        return kGeneralFailure;
    return SpreadStream(kMftRecord, r, std::u16string(), *m_mft, size, size,
                        [&](uint8_t* image) { return WriteMftRecord(kMftRecord, image); });
}

uint16_t CKDriveNTFS::TakeMftExtensionRecord(int64_t& record, int64_t below)
{
    record = -1;
    if (!m_mftBitmap || !m_mft || m_mft->GetRunCount() == 0)
        return kGeneralFailure;
    const int64_t end = std::min({m_recordCount, m_mftBitmap->GetBitCount(), below});
    const int64_t r = end > kFirstFreeRecord ? m_mftBitmap->FindFirstFreeCluster(kFirstFreeRecord, end - 1) : -1;
    if (r < kFirstFreeRecord || !m_mftBitmap->SetClusterBit(r, true))
        return kDiskFull;
    record = r;
    if (m_freeMftRecords > 0)
        --m_freeMftRecords;
    return 0;
}

uint16_t CKDriveNTFS::AllocateMftRecord(int64_t& record)
{
    record = -1;
    if (!m_mftBitmap || !m_mft)
        return kGeneralFailure;
    // Only records the $MFT's data already holds: ntfs-3g reads nothing
    // past its data size, even inside the allocation.
    const int64_t existing = std::min<int64_t>(m_recordCount, m_mftBitmap->GetBitCount());
    int64_t r = existing > kFirstUserRecord ? m_mftBitmap->FindFirstFreeCluster(kFirstUserRecord, existing - 1) : -1;
    uint16_t grown = 0;
    // The last free record waits while the MFT grows: the growth may need
    // it for an extension record of the $MFT's own, which must lie where
    // the runs before the new ones describe it.
    if (r < kFirstUserRecord || r + 1 >= existing || m_mftBitmap->FindFirstFreeCluster(r + 1, existing - 1) < 0) {
        grown = GrowMft();
        if (grown == 0) {
            const int64_t now = std::min<int64_t>(m_recordCount, m_mftBitmap->GetBitCount());
            r = m_mftBitmap->FindFirstFreeCluster(r >= kFirstUserRecord ? r : std::max(existing, kFirstUserRecord),
                                                  now - 1);
        }
    }
    if (r < kFirstUserRecord)
        return grown != 0 ? grown : kGeneralFailure;
    if (!m_mftBitmap->SetClusterBit(r, true))
        return kGeneralFailure;
    record = r;
    if (m_freeMftRecords > 0)
        --m_freeMftRecords;
    return 0;
}
