/*
 * Serves sector reads from the cheapest source that has them: the two buffered tracks, then the
 * read-ahead ring, then the device. Unreadable sectors come back as zeros, and the result flags
 * tell the caller. Neighbouring failures that are ignored as a matter of course grow into one
 * pending run, m_badFirst and m_badCount, which is reported once a later read shows that it has
 * ended. The functions here therefore share that run, and each successful read has to check it.
 */
#include "kernel/scan/scanner/CKScanner.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/TaskReports.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/scanner/ScanReadAhead.h"

#include <algorithm>
#include <cstring>

uint8_t CKScanner::ReadSectors(int64_t sector, uint32_t count, uint8_t* buffer)
{
    const uint32_t bytes = m_params.bytesPerSector;
    const int64_t total = m_params.totalSectors;
    if (count == 0)
        return 0;
    if (sector < 0 || sector >= total) {
        std::memset(buffer, 0, static_cast<size_t>(count) * bytes);
        return 0;
    }
    // With 1000 sectors on the device, a request for 4 from 998 is zeroed whole and cut to 2; the
    // last two keep their zeros.
    if (count > total - sector) {
        std::memset(buffer, 0, static_cast<size_t>(count) * bytes);
        count = static_cast<uint32_t>(total - sector);
    }
    // Sectors of the two buffered tracks come from memory; what lies
    // before or after them is read from the device.
    int64_t lo = sector, hi = sector + count; // still to read: [lo, hi)
    auto fromBuffer = [&](const sTrack& track) {
        const int64_t start = track.start;
        if (start < 0)
            return;
        const int64_t a = std::max(lo, start), b = std::min(hi, start + static_cast<int64_t>(m_trackSectors));
        if (a >= b)
            return;
        std::memcpy(buffer + static_cast<size_t>(a - sector) * bytes,
                    track.data + static_cast<size_t>(a - start) * bytes, static_cast<size_t>(b - a) * bytes);
        // Only a piece at either end shortens the range. With tracks at 63 and 126 of 63 sectors
        // each, a request for 60 to 130 first copies 63 to 126 without trimming; the second track
        // then cuts hi to 126, and the second pass cuts it to 63. Only 60 to 63 remains to be
        // read.
        if (a == lo)
            lo = b;
        else if (b == hi)
            hi = a;
    };
    // Twice: a request spanning both tracks is trimmed from either end.
    for (int pass = 0; pass < 2; ++pass) {
        fromBuffer(m_trackA);
        fromBuffer(m_trackB);
    }
    if (lo >= hi)
        return 0;
    // A hole in the middle (buffered sectors inside the request but not at
    // either end) is read again with the rest: the same bytes. Sectors
    // read ahead serve as a whole transfer would.
    if (hi - lo <= 255 && m_readAhead &&
        m_readAhead->Peek(lo, static_cast<uint32_t>(hi - lo), buffer + static_cast<size_t>(lo - sector) * bytes)) {
        // A good read that lies wholly outside the pending run closes it; one that overlaps it
        // leaves it open.
        if (m_badCount > 0 && (m_badFirst + m_badCount <= lo || m_badFirst >= hi))
            ReportBadRun();
        return 0;
    }
    // Peek may have copied some sectors before it gave up; this read starts again at lo and
    // overwrites them.
    return DeviceRead(lo, static_cast<uint32_t>(hi - lo), buffer + static_cast<size_t>(lo - sector) * bytes);
}

void CKScanner::ReportBadRun()
{
    if (m_badCount > 0)
        ReportBadSectors(false, m_badFirst, m_badCount, m_device->GetDisplayName());
    // A count of 0 means that no run is pending; m_badFirst then has no meaning.
    m_badCount = 0;
}

uint8_t CKScanner::DeviceRead(int64_t sector, uint32_t count, uint8_t* buffer)
{
    const uint32_t bytes = m_params.bytesPerSector;
    const int64_t total = m_params.totalSectors;
    if (sector >= total || sector < 0) {
        std::memset(buffer, 0, static_cast<size_t>(count) * bytes);
        return 0;
    }
    if (count > total - sector) {
        std::memset(buffer + static_cast<size_t>(total - sector) * bytes, 0,
                    static_cast<size_t>(count - (total - sector)) * bytes);
        count = static_cast<uint32_t>(total - sector);
    }
    if (count > 1) {
        uint8_t count8 = static_cast<uint8_t>(std::min<uint32_t>(count, 255));
        // A count above 255 does not fit the device call and goes straight to the single reads
        // below.
        if (count <= 255 && m_device->ReadSectors(sector, count8, buffer) == 0) {
            if (m_badCount > 0 && (m_badFirst + m_badCount <= sector || m_badFirst >= sector + count))
                ReportBadRun();
            return 0;
        }
        // One bad sector must not blank its whole track: read each alone.
        uint8_t flags = 0;
        for (uint32_t i = 0; i < count; ++i) {
            flags |= DeviceReadOne(sector + i, 1, buffer + static_cast<size_t>(i) * bytes);
            if (flags & ScanResult::Stop) {
                // After Abort the remaining sectors were never read; zeros keep old buffer
                // contents from passing as data.
                std::memset(buffer + static_cast<size_t>(i) * bytes, 0, static_cast<size_t>(count - i) * bytes);
                break;
            }
        }
        return flags;
    }
    return DeviceReadOne(sector, count, buffer);
}

uint8_t CKScanner::DeviceReadOne(int64_t sector, uint32_t count, uint8_t* buffer)
{
    const uint32_t bytes = m_params.bytesPerSector;
    const int64_t runEnd = m_badFirst + m_badCount;
    // A run that ends exactly at this sector stays open, as a failure here would extend it. With a
    // run of 100 and 101, reading 102 keeps it for now; if 102 reads well, the check after the
    // read reports it.
    if (m_badCount > 0 && (runEnd < sector || m_badFirst > sector + count))
        ReportBadRun();
    for (;;) {
        const uint16_t code = m_device->ReadSectors(sector, static_cast<uint8_t>(count), buffer);
        if (code == 0) {
            if (m_badCount > 0 && (m_badFirst + m_badCount <= sector || m_badFirst >= sector + count))
                ReportBadRun();
            return 0;
        }
        // Done before the question, so that every answer except a successful Retry leaves zeros.
        std::memset(buffer, 0, static_cast<size_t>(count) * bytes);
        auto collect = [&]() {
            if (m_badCount > 0 && m_badFirst + m_badCount >= sector && m_badFirst <= sector + count) {
                // The union of the run and this failure.
                const int64_t first = std::min(m_badFirst, sector);
                // A run of 100 and 101 and a failure at 102 give first 100 and last 103, a count
                // of 3. A sector already in the run, read again, does not lengthen it.
                const int64_t last = std::max(m_badFirst + m_badCount, sector + static_cast<int64_t>(count));
                m_badFirst = first;
                m_badCount = last - first;
            } else {
                ReportBadRun();
                m_badFirst = sector;
                m_badCount = count;
            }
        };
        if (m_params.ignoreReadErrors) {
            collect();
            return ScanResult::ReadError;
        }
        CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
        text.FormatStr(GetErrorText(code));
        text.FormatDec(sector);
        text.FormatStr(m_device->GetDisplayName());
        const uint8_t answer =
            GetKernelProgress().AskError(ErrorClass::DeviceRead, text,
                                         ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore |
                                             ErrorAnswer::IgnoreAll);
        switch (answer) {
        case ErrorAnswer::Retry:
            continue;
        // Stop makes DeviceRead give up the rest of its sectors and travels up to the caller in
        // the flags.
        case ErrorAnswer::Abort:
            return ScanResult::Stop | ScanResult::ReadError;
        case ErrorAnswer::IgnoreAll:
            // Changes the scan's own parameter, so later failures take the silent branch above
            // without asking.
            m_params.ignoreReadErrors = 1;
            collect();
            return ScanResult::ReadError;
        // This sector joins no run, unlike the collected ones: the question has already named it.
        default:
            // Ignore, or nobody answered: the sector stays unread.
            return ScanResult::ReadError;
        }
    }
}
