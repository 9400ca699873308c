/*
 * Decides which clusters of the new volume hold what. Choose sets the cluster size and a layout
 * for a disk without faults, AddBad collects clusters that failed, PlaceStreams moves the streams
 * they hit, and MakeStreams turns the result into run lists and finds free clusters for the small
 * streams. BitmapBytes then renders the used list, so the calls must come in that order. The bad
 * and used lists are kept sorted, disjoint and merged, which the searches rely on.
 */
#include "kernel/fs/ntfs/format/NtfsFormatPlan.h"

#include "kernel/fs/ntfs/format/NtfsFormatTables.h"

#include <algorithm>

namespace {

constexpr uint64_t kMaxClusters = 0xFFFFFFFFull;

uint64_t Round8(uint64_t v) { return (v + 7) & ~7ull; }
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The first range that ends after start is the only one to test, as the list is sorted and
// disjoint. Ends are exclusive: a range of 5 clusters at 10 does not overlap cluster 15.
bool Overlaps(uint64_t start, uint64_t count, const std::vector<sClusterRange>& list)
{
    auto it = std::upper_bound(list.begin(), list.end(), start,
                               [](uint64_t value, const sClusterRange& r) { return value < r.End(); });
    return it != list.end() && it->start < start + count;
}

// Restores the order and merges ranges that overlap or just touch: 0 to 15 and 16 to 19 become one
// range of 20 clusters.
void Insert(std::vector<sClusterRange>& list, uint64_t start, uint64_t count)
{
    if (count == 0)
        return;
    list.push_back({start, count});
    std::sort(list.begin(), list.end(), [](const sClusterRange& a, const sClusterRange& b) { return a.start < b.start; });
    std::vector<sClusterRange> merged;
    for (const sClusterRange& r : list) {
        if (!merged.empty() && r.start <= merged.back().End())
            merged.back().count = std::max(merged.back().End(), r.End()) - merged.back().start;
        else
            merged.push_back(r);
    }
    list.swap(merged);
}

// The first gap of at least count clusters in [from, limit) outside list.
bool FirstGap(const std::vector<sClusterRange>& list, uint64_t from, uint64_t limit, uint64_t count, uint64_t& start)
{
    // For 8 clusters from 16, with 0 to 15 and 20 to 23 taken, the gap at 16 is too short, so the
    // search moves on to 24.
    uint64_t at = from;
    for (const sClusterRange& r : list) {
        if (r.End() <= at)
            continue;
        if (r.start >= at + count)
            break;
        at = r.End();
    }
    if (at + count > limit)
        return false;
    start = at;
    return true;
}

} // namespace

// Fills in the cluster size, counts and planned places, and returns 0 if they fit. A
// sectorsPerCluster of 0 picks the size from the volume; other values must be powers of two.
uint8_t sNtfsFormatPlan::Choose(uint64_t sectorCount, uint8_t sectorsPerCluster)
{
    sectors = sectorCount;
    if (sectorsPerCluster == 0) {
        // 512-byte clusters up to 512 MiB, 1 KiB up to 1 GiB, 2 KiB up to 2 GiB and 4 KiB above.
        shift = sectorCount <= 0x100000 ? 0 : sectorCount <= 0x200000 ? 1 : sectorCount <= 0x400000 ? 2 : 3;
        // Above 16 TiB the usual size would give more clusters than NTFS counts.
        while (shift < 7 && ((sectorCount - 1) >> shift) > kMaxClusters)
            ++shift;
    } else {
        if ((sectorsPerCluster & (sectorsPerCluster - 1)) != 0)
            return PlanResult::Refused;
        shift = 0;
        while ((1u << shift) != sectorsPerCluster)
            ++shift;
    }
    // The last sector is taken off before dividing, so it never belongs to a cluster. 0x4000
    // sectors with 8 per cluster give 2047 clusters.
    clusters = (sectorCount - 1) >> shift;
    if (clusters > kMaxClusters)
        return PlanResult::Refused;
    const uint32_t b = 9 + shift;
    const uint64_t clusterBytes = 1ull << b;

    // 32 KiB of records, or one cluster where that is larger.
    const uint64_t mft = shift <= 6 ? 64u >> shift : 1;
    uint64_t mftCluster = (sectorCount / 3) >> shift;
    // From 2 GiB on the MFT goes to 3 GiB, or else to 1 GiB, provided that is within the first
    // 7/16 of the volume; otherwise it stays at one third. This keeps it ahead of the mirror in
    // the middle.
    if (sectorCount >= 0x400000) {
        const uint64_t limit = clusters / 2 - clusters / 16;
        if ((0x600000ull >> shift) <= limit)
            mftCluster = 0x600000ull >> shift;
        else if ((0x200000ull >> shift) <= limit)
            mftCluster = 0x200000ull >> shift;
    }
    bootClusters = std::max<uint64_t>(1, 16u >> shift);
    // The cluster right before the MFT is for its bitmap and must not fall into the boot clusters.
    if (mftCluster < bootClusters + 1)
        return PlanResult::Refused;
    place[Mft] = {mftCluster, mftCluster, mft};
    place[MftBitmap] = {mftCluster - 1, mftCluster - 1, 1};
    // 32 KiB hold 32 records, so 4 bytes would do, rounded up to 8.
    mftBitmapBytes = Round8(CeilDiv(mft * clusterBytes / 1024, 8));
    const uint64_t mirrorCluster = clusters / 2;
    place[Mirror] = {mirrorCluster, mirrorCluster, shift <= 3 ? 8u >> shift : 1u};
    static const uint64_t kGap[8] = {0x60, 0x31, 0x19, 0x0D, 8, 6, 5, 4};
    bitmapBytes = Round8(CeilDiv(clusters, 8));
    const uint64_t bitmapAt = mirrorCluster + kGap[shift];
    place[Bitmap] = {bitmapAt, bitmapAt, ((bitmapBytes - 1) >> b) + 1};
    const uint64_t upcaseAt = bitmapAt + place[Bitmap].clusters;
    place[UpCase] = {upcaseAt, upcaseAt, 256u >> shift};
    const uint64_t attrdefAt = upcaseAt + place[UpCase].clusters;
    place[AttrDef] = {attrdefAt, attrdefAt, (2559u >> b) + 1};

    // $LogFile ends right before the MFT bitmap, halved while it does not fit.
    uint64_t logBytesWanted = (clusters << b) >= 0x19000000ull ? 0x400000 : 0x200000;
    uint64_t logClusters = CeilDiv(logBytesWanted, clusterBytes);
    const uint64_t gap = place[MftBitmap].start - bootClusters;
    // The log has to fit between the boot clusters and the MFT bitmap. Less than 256 KiB, here or
    // after halving, means the layout is refused.
    if (gap * clusterBytes < 0x40000) {
        logClusters = 0;
    } else {
        while (logClusters > gap && gap >= 4) {
            logBytesWanted /= 2;
            logClusters = CeilDiv(logBytesWanted, clusterBytes);
        }
    }
    logBytes = logClusters * clusterBytes;
    if (logBytes < 0x40000 || logClusters > gap)
        return PlanResult::Refused;
    place[Log] = {place[MftBitmap].start - logClusters, place[MftBitmap].start - logClusters, logClusters};

    // Besides the boot clusters and placed streams, 128 KiB and one more cluster must be left; the
    // streams placed by Collect are not in the place table.
    uint64_t need = bootClusters + std::max<uint64_t>(1, 256u >> shift) + 1;
    for (const sPlaced& p : place)
        need += p.clusters;
    if ((need << shift) > sectorCount)
        return PlanResult::NoRoom;
    // Every stream inside the volume and apart from the others.
    std::vector<sClusterRange> planned;
    planned.push_back({0, bootClusters});
    for (const sPlaced& p : place) {
        if (p.start + p.clusters > clusters || Overlaps(p.start, p.clusters, planned))
            return PlanResult::NoRoom;
        Insert(planned, p.start, p.clusters);
    }
    return 0;
}

// Sectors that the stream and boot writes will report as progress, each stream rounded up to whole
// clusters.
uint64_t sNtfsFormatPlan::SystemSectors() const
{
    const uint64_t clusterBytes = 512ull << shift;
    uint64_t n = bootClusters + CeilDiv(ntfsformat::kSdsBytes, clusterBytes) +
                 CeilDiv(ntfsformat::kRootDescriptorBytes, clusterBytes) + CeilDiv(4096, clusterBytes);
    for (const sPlaced& p : place)
        n += p.clusters;
    return n << shift;
}

void sNtfsFormatPlan::AddBad(uint64_t cluster)
{
    // A cluster reported twice must not raise badCount twice.
    if (IsBad(cluster))
        return;
    ++badCount;
    // Failures mostly arrive in rising order, so extending the last range avoids sorting the list
    // for each cluster.
    if (!bad.empty() && bad.back().End() == cluster)
        ++bad.back().count;
    else
        Insert(bad, cluster, 1);
}

bool sNtfsFormatPlan::IsBad(uint64_t cluster) const { return Overlaps(cluster, 1, bad); }

void sNtfsFormatPlan::Use(uint64_t start, uint64_t count) { Insert(used, start, count); }

uint8_t sNtfsFormatPlan::PlaceStreams()
{
    if (Overlaps(0, bootClusters, bad))
        return PlanResult::BootBad;
    // Streams move only into clusters no stream was planned for, so a moved
    // stream never pushes a later one away.
    std::vector<sClusterRange> blocked = bad;
    Insert(blocked, 0, bootClusters);
    // The planned place of a stream that has to move stays blocked as well.
    for (const sPlaced& p : place)
        Insert(blocked, p.planned, p.clusters);
    for (sPlaced& p : place) {
        if (!Overlaps(p.planned, p.clusters, bad))
            continue;
        uint64_t start = 0;
        if (!FirstGap(blocked, bootClusters, clusters, p.clusters, start))
            return PlanResult::NoRoom;
        p.start = start;
        // Blocks the new place, so that the next stream to move cannot land on it.
        Insert(blocked, start, p.clusters);
    }
    // Built from the final places, so good clusters that a moved stream left behind are free again
    // for Collect.
    used = bad;
    Use(0, bootClusters);
    for (const sPlaced& p : place)
        Use(p.start, p.clusters);
    return PlanResult::Placed;
}

// Gathers count free clusters from the lowest gaps up, over several runs if need be. With 0 to 15
// and 20 to 23 used, 6 clusters become 16 to 19 and 24 to 25. On false, used is unchanged but runs
// holds what was found.
bool sNtfsFormatPlan::Collect(uint64_t count, std::vector<sDataRun>& runs)
{
    uint64_t at = 1;
    std::vector<sClusterRange> taken;
    // The extra round at i == used.size() covers the gap between the last used range and the end
    // of the volume.
    for (size_t i = 0; i <= used.size() && count != 0; ++i) {
        const uint64_t end = i < used.size() ? used[i].start : clusters;
        if (end > at) {
            const uint64_t n = std::min(count, end - at);
            runs.push_back({static_cast<int64_t>(at), static_cast<int64_t>(n), 0});
            taken.push_back({at, n});
            count -= n;
        }
        if (i < used.size())
            at = std::max(at, used[i].End());
    }
    if (count != 0)
        return false;
    // Done after the walk because Use rebuilds the list that the loop goes through.
    for (const sClusterRange& r : taken)
        Use(r.start, r.count);
    return true;
}

bool sNtfsFormatPlan::MakeStreams(ntfsformat::sFormatStreams& s)
{
    const uint64_t cb = 512ull << shift;
    auto fixed = [&](ntfsformat::sFormatStream& stream, const sPlaced& p, uint64_t dataSize) {
        stream.runs = {{static_cast<int64_t>(p.start), static_cast<int64_t>(p.clusters), 0}};
        stream.allocated = p.clusters * cb;
        stream.dataSize = dataSize;
    };
    fixed(s.mft, place[Mft], place[Mft].clusters * cb);
    fixed(s.mftBitmap, place[MftBitmap], mftBitmapBytes);
    fixed(s.mirror, place[Mirror], place[Mirror].clusters * cb);
    fixed(s.log, place[Log], logBytes);
    fixed(s.attrDef, place[AttrDef], ntfsformat::kAttrDefBytes);
    fixed(s.bitmap, place[Bitmap], bitmapBytes);
    fixed(s.upCase, place[UpCase], ntfsformat::kUpCaseEntries * 2);
    fixed(s.boot, sPlaced{0, 0, bootClusters}, bootClusters * cb);

    // $Bad: holes over the good stretches, real runs over the bad ones.
    s.bad.runs.clear();
    // The runs span the whole volume: with 1000 clusters and 100 and 101 bad, a hole of 100, a
    // real run of 2 and a hole of 898.
    uint64_t at = 0;
    for (const sClusterRange& r : bad) {
        if (r.start > at)
            s.bad.runs.push_back({0, static_cast<int64_t>(r.start - at), sDataRun::kSparse});
        s.bad.runs.push_back({static_cast<int64_t>(r.start), static_cast<int64_t>(r.count), 0});
        at = r.End();
    }
    if (clusters > at)
        s.bad.runs.push_back({0, static_cast<int64_t>(clusters - at), sDataRun::kSparse});
    s.bad.allocated = s.bad.dataSize = clusters * cb;

    auto collect = [&](ntfsformat::sFormatStream& stream, uint64_t bytes) {
        stream.runs.clear();
        const uint64_t n = CeilDiv(bytes, cb);
        stream.allocated = n * cb;
        stream.dataSize = bytes;
        return Collect(n, stream.runs);
    };
    // Each call marks its clusters as used, so the next one cannot get them again.
    return collect(s.sds, ntfsformat::kSdsBytes) && collect(s.rootSecurity, ntfsformat::kRootDescriptorBytes) &&
           collect(s.rootIndex, ntfsformat::kIndexBlockBytes);
}

// Gives any byte window of the volume bitmap, so it need not be held in memory whole. Bits past
// the last cluster are set as if in use: 2047 clusters need 256 bytes, and the spare bit 2047 is
// set. Bytes beyond bitmapBytes stay zero.
void sNtfsFormatPlan::BitmapBytes(uint64_t offset, uint8_t* out, uint32_t len) const
{
    std::fill(out, out + len, 0);
    // The window as cluster numbers, last excluded. first is a multiple of 8, so bit & 7 is the
    // right position inside the output byte.
    const uint64_t first = offset * 8, last = (offset + len) * 8;
    auto set = [&](uint64_t from, uint64_t to) {
        from = std::max(from, first);
        to = std::min(to, last);
        for (uint64_t bit = from; bit < to; ++bit)
            out[(bit - first) >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    };
    auto it = std::upper_bound(used.begin(), used.end(), first,
                               [](uint64_t value, const sClusterRange& r) { return value < r.End(); });
    for (; it != used.end() && it->start < last; ++it)
        set(it->start, it->End());
    set(clusters, bitmapBytes * 8);
}
