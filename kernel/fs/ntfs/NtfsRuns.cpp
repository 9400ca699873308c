/*
 * Translates between the packed mapping pairs of a non-resident attribute and arrays of runs. A
 * list is decoded pair by pair: DecodeDataRun unpacks one pair and leaves its cluster as a signed
 * delta, and DecodeRunList adds the deltas up into absolute clusters and checks them against the
 * volume. EncodeDataRuns goes the other way, with field widths chosen by two small helpers. A hole
 * carries no delta in either direction, so the next real run is measured from the last real one.
 */
#include "kernel/fs/ntfs/NtfsRuns.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace ntfs {

void DecodeDataRun(const uint8_t* p, const uint8_t* end, sDataRun& run, uint32_t& used)
{
    run = sDataRun();
    used = 0;
    if (p == nullptr || end == nullptr || p >= end || *p == 0)
        return;
    // The head byte holds the count's width in its low half and the delta's in its high half: 21
    // 18 34 56 (hex) is a one-byte count 0x18 and a two-byte delta 0x5634.
    const uint32_t countWidth = *p & 0x0F;
    const uint32_t deltaWidth = *p >> 4;
    if (countWidth == 0 || countWidth > 6 || deltaWidth > 8)
        return;
    if (static_cast<size_t>(end - p) < 1u + countWidth + deltaWidth)
        return;
    const uint64_t count = le::LoadN(p + 1, countWidth);
    if (deltaWidth == 0) {
        run.flags = sDataRun::kSparse;
    } else {
        uint64_t delta = le::LoadN(p + 1 + countWidth, deltaWidth);
        // A short delta is sign-extended from its top byte: F0 in one byte becomes -16. Eight
        // bytes are already complete, and a shift by 64 would be undefined.
        if (deltaWidth < 8 && (p[countWidth + deltaWidth] & 0x80) != 0)
            delta |= ~0ull << (8 * deltaWidth);
        run.start = static_cast<int64_t>(delta);
    }
    run.count = static_cast<int64_t>(count);
    used = 1 + countWidth + deltaWidth;
}

bool DecodeRunList(const uint8_t* pairs, uint32_t bytes, int64_t lastCluster, std::vector<sDataRun>& runs)
{
    if (pairs == nullptr)
        return false;
    const uint8_t* p = pairs;
    const uint8_t* end = pairs + bytes;
    int64_t cluster = 0;
    while (p < end) {
        if (*p == 0)
            return true;
        sDataRun run;
        uint32_t used = 0;
        DecodeDataRun(p, end, run, used);
        if (used < 2 || run.count <= 0)
            return false;
        if (run.flags == 0) {
            if (__builtin_add_overflow(cluster, run.start, &cluster))
                return false;
            int64_t last = 0;
            if (cluster < 0 || __builtin_add_overflow(cluster, run.count - 1, &last) || last > lastCluster)
                return false;
            run.start = cluster;
        } else if (run.count > lastCluster + 1) {
            // A hole cannot be larger than the volume's clusters in a
            // stream that fits on it; anything else is a broken list.
            return false;
        }
        runs.push_back(run);
        p += used;
    }
    // The bytes ran out before a terminator, so the list counts as broken, though its runs stay in
    // the vector.
    return false;
}

namespace {

uint32_t WidthUnsigned(int64_t v)
{
    // The width leaves the top bit clear: 127 takes one byte, 128 takes two.
    uint32_t w = 1;
    while (w < 8 && v >= (static_cast<int64_t>(1) << (8 * w - 1)))
        ++w;
    return w;
}

uint32_t WidthDelta(int64_t d)
{
    uint32_t w = 1;
    if (d < 0) {
        while (w < 8 && d < -(static_cast<int64_t>(1) << (8 * w - 1)))
            ++w;
    } else {
        while (w < 8 && d >= (static_cast<int64_t>(1) << (8 * w - 1)) - 1)
            ++w;
    }
    return w;
}

} // namespace

uint32_t EncodeDataRuns(const sDataRun* runs, uint32_t count, uint8_t* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0 || runs == nullptr || count == 0)
        return 0;
    std::memset(buffer, 0, size);
    uint32_t at = 0;
    int64_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const sDataRun& r = runs[i];
        if (r.count <= 0)
            return 0;
        const uint32_t countWidth = WidthUnsigned(r.count);
        int64_t delta = 0;
        uint32_t deltaWidth = 0;
        if (r.start > 0 && r.flags == 0) {
            delta = r.start - previous;
            previous = r.start;
            deltaWidth = WidthDelta(delta);
        } else if (r.flags == 0 && i == 0) {
            deltaWidth = 1; // cluster 0 written explicitly
        }
        const uint32_t need = 1 + countWidth + deltaWidth;
        // The extra byte is the terminator, which the memset has already put there as a zero.
        if (at + need + 1 > size) {
            std::memset(buffer, 0, size);
            return 0;
        }
        buffer[at] = static_cast<uint8_t>(deltaWidth * 16 + countWidth);
        le::StoreN(buffer + at + 1, static_cast<uint64_t>(r.count), countWidth);
        if (deltaWidth != 0)
            le::StoreN(buffer + at + 1 + countWidth, static_cast<uint64_t>(delta), deltaWidth);
        at += need;
    }
    return at + 1;
}

} // namespace ntfs
