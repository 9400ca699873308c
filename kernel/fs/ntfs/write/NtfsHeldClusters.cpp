/*
 * Collects the cluster runs that files hold and answers two questions about them: do two runs
 * overlap, and does the volume bitmap mark a held cluster as free. Adding only appends and marks
 * the list unsorted. Both searches sort on demand, so runs may still be added between them, and
 * each then needs one pass over the runs in order of start.
 */
#include "kernel/fs/ntfs/write/NtfsHeldClusters.h"

#include <algorithm>

namespace ntfs {

namespace {

// Bytes of the bitmap read at a time: 512 Ki clusters.
constexpr uint32_t kWindowBytes = 64 * 1024;

} // namespace

void HeldClusters::Add(int64_t start, int64_t count, uint32_t record)
{
    while (count > 0) {
        // A run's count is 32 bits wide: 5,000,000,000 clusters become a piece of 4,294,967,295
        // and one of 705,032,705, end to end. A count of zero or less adds nothing.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX));
        m_runs.push_back({start, n, record});
        start += n;
        count -= n;
        m_sorted = false;
    }
}

void HeldClusters::Sort()
{
    if (m_sorted)
        return;
    std::sort(m_runs.begin(), m_runs.end(), [](const sHeldRun& a, const sHeldRun& b) {
        return a.start != b.start ? a.start < b.start : a.record < b.record;
    });
    m_sorted = true;
}

bool HeldClusters::FindShared(sHeldRun& first, sHeldRun& second)
{
    Sort();
    // The run that reaches furthest so far: every later run starting
    // before its end shares a cluster with it.
    const sHeldRun* reach = nullptr;
    for (const sHeldRun& r : m_runs) {
        // Ends are exclusive: after a run of 10 clusters from 0, one starting at 10 only touches
        // it, while one starting at 9 shares a cluster.
        if (reach != nullptr && r.start < reach->start + reach->count) {
            first = *reach;
            second = r;
            return true;
        }
        if (reach == nullptr || r.start + r.count > reach->start + reach->count)
            reach = &r;
    }
    return false;
}

HeldClusters::Verdict HeldClusters::FindFreeHeld(int64_t clusters, const BitmapReader& read, sHeldRun& run)
{
    Sort();
    const int64_t bytes = clusters > 0 ? (clusters + 7) / 8 : 0;
    std::vector<uint8_t> window(kWindowBytes);
    int64_t windowAt = -1; // first byte held in window
    int64_t windowEnd = -1;
    for (const sHeldRun& r : m_runs) {
        int64_t c = std::max<int64_t>(r.start, 0);
        const int64_t end = std::min<int64_t>(r.start + r.count, clusters);
        while (c < end) {
            const int64_t byte = c / 8;
            if (byte < windowAt || byte >= windowEnd) {
                // Windows start on multiples of 64 KiB, so byte 70,000 loads from 65,536, and the
                // last one is cut at the bitmap's end.
                windowAt = byte - byte % kWindowBytes;
                windowEnd = std::min<int64_t>(windowAt + kWindowBytes, bytes);
                if (!read(windowAt, static_cast<uint32_t>(windowEnd - windowAt), window.data()))
                    return Verdict::Unreadable;
            }
            const int64_t stop = std::min(end, windowEnd * 8);
            while (c < stop) {
                const uint8_t b = window[static_cast<size_t>(c / 8 - windowAt)];
                // Whole bytes are tested at once where the run covers them: clusters 5 to 18 take
                // three single bits, one full byte, then three bits.
                if (c % 8 == 0 && stop - c >= 8) {
                    if (b != 0xFF) {
                        run = r;
                        return Verdict::FreeHeld;
                    }
                    c += 8;
                } else {
                    if (((b >> (c % 8)) & 1) == 0) {
                        run = r;
                        return Verdict::FreeHeld;
                    }
                    ++c;
                }
            }
        }
    }
    return Verdict::Sound;
}

} // namespace ntfs
