// Bitmap operations of the NTFS data handle: the volume $Bitmap (a bit per
// cluster) and the $MFT's $BITMAP (a bit per record).
#include "kernel/fs/ntfs/CKHandleNTFS.h"

#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include <algorithm>
#include <vector>

namespace {

// Sectors read at a time while scanning a bitmap.
constexpr uint32_t kScanSectors = 128;

// The bit counts from the start of the buffer, not of the stream, so callers subtract the base of
// the piece first.
bool BitSet(const uint8_t* bytes, int64_t bit) { return (bytes[bit >> 3] >> (bit & 7)) & 1; }

} // namespace

// fn(firstBit, bits, bytes) for each piece of bits [from, to] read from the
// stream; fn returns false to stop. false on a read error or a hole.
template <typename Fn> bool CKHandleNTFS::ForEachBitmapSector(int64_t from, int64_t to, Fn fn)
{
    // An empty range counts as success: nothing had to be read, and callers keep their starting
    // values.
    if (from > to || from < 0)
        return true;
    const uint32_t bps = 1u << m_sectorShift;
    const int64_t bitsPerSector = static_cast<int64_t>(bps) * 8;
    std::vector<uint8_t> buffer(static_cast<size_t>(kScanSectors) * bps);
    // With 512-byte sectors a sector holds 4096 bits, so bit 10000 lies in sector 2, whose first
    // bit is 8192.
    int64_t sector = from / bitsPerSector;
    const int64_t lastSector = to / bitsPerSector;
    while (sector <= lastSector) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kScanSectors, lastSector - sector + 1));
        bool hole = false;
        if (IsResident()) {
            // Clearing the buffer keeps bytes of the previous piece from showing behind the end of
            // the resident data.
            std::fill(buffer.begin(), buffer.end(), 0);
            const uint64_t at = static_cast<uint64_t>(sector) * bps;
            for (uint64_t b = 0; b < static_cast<uint64_t>(n) * bps && at + b < m_resident.size(); ++b)
                buffer[b] = m_resident[at + b];
        } else if (ReadSectors(sector, n, hole, buffer.data()) != 0 || hole) {
            // A reported hole is a failure, because its zeros would otherwise pass for free
            // clusters.
            return false;
        }
        const int64_t base = sector * bitsPerSector;
        const int64_t first = std::max(from, base);
        const int64_t last = std::min(to, base + static_cast<int64_t>(n) * bitsPerSector - 1);
        // fn gets the stream bit at which the buffer starts, the first and last bit to look at
        // (both inclusive), and the buffer. Stopping early is not an error, hence true.
        if (!fn(base, first, last, buffer.data()))
            return true;
        sector += n;
    }
    return true;
}

// A read failure gives 0, the same as a bitmap without free bits.
int64_t CKHandleNTFS::CountFreeClusters(int64_t from, int64_t limit, int64_t to)
{
    int64_t free = 0;
    const bool ok = ForEachBitmapSector(from, std::min(to, GetBitCount() - 1),
                                        [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
                                            for (int64_t b = first; b <= last; ++b) {
                                                // The counter rises on clear bits alone. A limit of
                                                // 0 cannot stop the scan, and otherwise the result
                                                // does not exceed the limit.
                                                if (!BitSet(bytes, b - base) && ++free == limit && limit != 0)
                                                    return false;
                                            }
                                            return true;
                                        });
    return ok ? free : 0;
}

// -1 stands for no clear bit, an empty range and a read failure alike.
int64_t CKHandleNTFS::FindFirstFreeCluster(int64_t from, int64_t to)
{
    to = std::min(to, GetBitCount() - 1);
    if (from < 0 || from > to)
        return -1;
    int64_t found = -1;
    const bool ok = ForEachBitmapSector(from, to, [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
        for (int64_t b = first; b <= last; ++b)
            if (!BitSet(bytes, b - base)) {
                found = b;
                return false;
            }
        return true;
    });
    return ok ? found : -1;
}

// Returns from itself when no bit in the range is set, so that result does not prove the bit is in
// use. 0 is returned for a read failure and when from is not below to.
int64_t CKHandleNTFS::FindLastUsedCluster(int64_t from, int64_t to)
{
    if (from < 0 || from >= to)
        return 0;
    to = std::min(to, GetBitCount() - 1);
    int64_t found = from;
    const bool ok = ForEachBitmapSector(from, to, [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
        // Each piece is searched from its end, but the pieces come in ascending order, so the
        // whole range is read and a later piece replaces an earlier find.
        for (int64_t b = last; b >= first; --b)
            if (BitSet(bytes, b - base)) {
                found = std::max(found, b);
                break;
            }
        return true;
    });
    return ok ? found : 0;
}

void CKHandleNTFS::FindLargestFreeRun(int64_t& start, int64_t& count, int64_t from, int64_t to)
{
    start = 0;
    count = 0;
    to = std::min(to, GetBitCount() - 1);
    // Kept outside the callback so that a free run crossing from one buffer to the next stays one
    // run.
    int64_t runStart = -1;
    auto close = [&](int64_t end) {
        // The strict comparison lets the first of equally long runs win: with bits 3 to 5 and 9 to
        // 11 clear, the result is start 3, count 3.
        if (runStart >= 0 && end - runStart > count) {
            start = runStart;
            count = end - runStart;
        }
        runStart = -1;
    };
    const bool ok = ForEachBitmapSector(from, to, [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
        for (int64_t b = first; b <= last; ++b) {
            if (!BitSet(bytes, b - base)) {
                if (runStart < 0)
                    runStart = b;
            } else {
                close(b);
            }
        }
        return true;
    });
    if (!ok) {
        start = 0;
        count = 0;
        return;
    }
    // A run that reaches the end of the range has met no set bit to close it.
    close(to + 1);
}

// On a read failure fn may already have been called for earlier runs, so a caller must be ready to
// discard what it gathered.
bool CKHandleNTFS::ForEachFreeRun(int64_t from, int64_t to, const std::function<void(int64_t, int64_t)>& fn)
{
    to = std::min(to, GetBitCount() - 1);
    int64_t runStart = -1;
    const bool ok = ForEachBitmapSector(from, to, [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
        for (int64_t b = first; b <= last; ++b) {
            if (!BitSet(bytes, b - base)) {
                if (runStart < 0)
                    runStart = b;
            } else if (runStart >= 0) {
                fn(runStart, b - runStart);
                runStart = -1;
            }
        }
        return true;
    });
    if (!ok)
        return false;
    // The last run is still open here: with to 99 and runStart 96, fn gets a count of 4.
    if (runStart >= 0)
        fn(runStart, to + 1 - runStart);
    return true;
}

// Counts the clear bits that follow one another from from on, and lowers needed by that number.
// With needed 5, bits 20 to 22 clear and 23 set, a call at 20 returns 3 and leaves 2. Without a
// wanted number it returns 0.
uint32_t CKHandleNTFS::CountFreeRunAt(int64_t from, int64_t to, uint32_t* needed)
{
    to = std::min(to, GetBitCount() - 1);
    uint32_t found = 0;
    const uint32_t want = needed != nullptr ? *needed : 0;
    if (want == 0)
        return 0;
    // No bit past the wanted run is looked at, so none is read: growing a
    // file by a cluster reads one bitmap sector, not a scan's worth.
    to = std::min(to, from + static_cast<int64_t>(want) - 1);
    ForEachBitmapSector(from, to, [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
        for (int64_t b = first; b <= last; ++b) {
            if (BitSet(bytes, b - base) || found >= want)
                return false;
            ++found;
        }
        return true;
    });
    if (needed != nullptr)
        *needed -= std::min(found, *needed);
    return found;
}

// Gathers free clusters wherever they lie, until needed is met or the range ends; what is left in
// needed could not be found. The bitmap itself is not changed, so claiming the clusters takes a
// separate MarkRuns or MarkClusters.
void CKHandleNTFS::CollectFreeRuns(CKHandleNTFS* target, int64_t from, int64_t to, uint32_t* needed)
{
    if (target == nullptr || needed == nullptr)
        return;
    to = std::min(to, GetBitCount() - 1);
    uint32_t collected = 0;
    const uint32_t want = *needed;
    ForEachBitmapSector(from, to, [&](int64_t base, int64_t first, int64_t last, const uint8_t* bytes) {
        for (int64_t b = first; b <= last && collected < want; ++b)
            if (!BitSet(bytes, b - base)) {
                // Single clusters are enough because AppendRun merges neighbours: bits 8, 9, 10
                // and 20 become the runs (8, 3) and (20, 1).
                target->AppendRun(b, 1, 0);
                ++collected;
            }
        return collected < want;
    });
    *needed -= collected;
}

// Reads, changes and writes back one bitmap sector at a time, which preserves the neighbouring
// bits. On failure, sectors handled before stay written. Resident bitmaps are refused, as the bits
// are changed through volume sectors.
bool CKHandleNTFS::MarkClusters(int64_t start, int64_t count, bool set)
{
    if (count <= 0)
        return true;
    if (start < 0 || m_volume == nullptr || IsResident())
        return false;
    const uint32_t bps = 1u << m_sectorShift;
    const int64_t bitsPerSector = static_cast<int64_t>(bps) * 8;
    std::vector<uint8_t> sector(bps);
    int64_t bit = start;
    int64_t left = count;
    while (left > 0) {
        if (bit >= GetBitCount())
            return false;
        const int64_t s = bit / bitsPerSector;
        const int64_t volumeSector = StreamToVolumeSector(s);
        if (volumeSector < 0 || m_volume->ReadVolume(static_cast<uint64_t>(volumeSector), 1, sector.data()) != 0)
            return false;
        const int64_t base = s * bitsPerSector;
        // With 4096 bits per sector, marking 10 bits from 4090 changes 6 in the first sector and 4
        // in the next.
        for (; left > 0 && bit < base + bitsPerSector && bit < GetBitCount(); ++bit, --left) {
            uint8_t& byte = sector[static_cast<size_t>((bit - base) >> 3)];
            // base is a multiple of 8, so the low three bits of the stream bit also give the
            // position within the byte.
            const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
            byte = set ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
        }
        if (m_volume->WriteVolume(static_cast<uint64_t>(volumeSector), 1, sector.data()) != 0)
            return false;
    }
    // The runs are the same but the bytes on the volume are not, so cached blocks must be dropped.
    Changed();
    return true;
}

// Sparse runs own no clusters and are skipped. The first failure ends the loop, with the runs
// before it already marked.
bool CKHandleNTFS::MarkRuns(const CKHandleNTFS* other, bool set)
{
    if (other == nullptr)
        return true;
    for (const sDataRun& r : other->Runs())
        if (r.flags == 0 && r.start >= 0 && !MarkClusters(r.start, r.count, set))
            return false;
    return true;
}

bool CKHandleNTFS::SetClusterBit(int64_t n, bool set)
{
    if (n < 0 || n >= GetBitCount())
        return false;
    return MarkClusters(n, 1, set);
}
