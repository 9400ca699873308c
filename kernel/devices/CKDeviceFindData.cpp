// The device's byte-pattern search over a sector range.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/SizeText.h"
#include "kernel/base/TaskReports.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kLargestBlockBytes = 65280;

} // namespace

// A count of 0 means up to the end and is replaced by the real length. With size 1000 and first
// 900 it becomes 100, while an explicit 101 is refused. When first equals size nothing is left,
// and the result is false.
bool CKDevice::FitSearchRange(int64_t first, int64_t& count, int64_t size)
{
    if (first < 0 || first > size)
        return false;
    if (count == 0)
        count = size - first;
    return count > 0 && count <= size - first;
}

// count is this method's own copy, so the length filled in by FitSearchRange goes on to FindData
// without changing the caller's value.
uint64_t CKDevice::FindDataOnDevice(int64_t first, int64_t count, uint16_t patternLength, const uint8_t* pattern)
{
    if (!FitSearchRange(first, count, m_totalSectors))
        return 0;
    return FindData(GetDisplayName(), 0, first, count, patternLength, pattern);
}

// Reads the range block by block behind one kept sector, the last of the previous block, so that
// matches across a block border are seen. base is added only for reading; reported sectors and
// error texts count from the start of the searched area.
uint64_t CKDevice::FindData(const CKString& displayName, int64_t base, int64_t first, int64_t count,
                            uint16_t patternLength, const uint8_t* pattern)
{
    const uint32_t bps = m_bytesPerSector;
    // Only one sector is carried over between blocks, so a pattern longer than a sector could not
    // be matched across the border.
    if (patternLength == 0 || !pattern || bps == 0 || patternLength > bps || count <= 0 || first < 0 || base < 0)
        return 0;

    // A block is a track (as a byte), kept below 65280 bytes with the kept
    // sector in front of it.
    uint32_t blockSectors = m_sectorsPerTrack & 0xFF;
    if (blockSectors == 0)
        blockSectors = 1;
    // With 512-byte sectors, 255 sectors plus the kept one would take 131072 bytes, so the block
    // shrinks to 65280 / 512 - 1 = 126. At least one sector always remains, even if that exceeds
    // the limit.
    if ((blockSectors + 1) * bps > kLargestBlockBytes)
        blockSectors = kLargestBlockBytes / bps > 1 ? kLargestBlockBytes / bps - 1 : 1;
    const size_t bufferBytes = static_cast<size_t>(blockSectors + 1) * bps;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferBytes]);
    if (!buffer)
        return 0;
    // The kept sector holds no match before the first read.
    std::memset(buffer.get(), static_cast<uint8_t>(pattern[0] + 1), bps);
    uint8_t* data = buffer.get() + bps;

    CKProgress& progress = GetKernelProgress();
    CKString title(GetKernelMessage(KernelMsg::FindStarted));
    title.FormatStr(displayName);
    progress.Begin(TaskKind::DataPatternSearch, title, CKString());

    uint64_t hits = 0;
    int64_t done = 0;
    bool ignoreAll = false;
    bool stopped = false;
    int64_t badFirst = 0;
    int64_t badRun = 0;
    while (done < count) {
        const int64_t left = count - done;
        // The cast loses nothing, because blockSectors came from a value masked to 8 bits and was
        // never raised above it.
        const uint8_t sectors = static_cast<uint8_t>(left < blockSectors ? left : blockSectors);
        const uint16_t error = ReadSectors(base + first + done, sectors, data);
        if (error != 0) {
            if (!ignoreAll) {
                CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
                text.FormatStr(GetErrorText(error));
                text.FormatDec(first + done);
                text.FormatStr(displayName);
                const uint8_t answer = progress.AskError(
                    ErrorClass::DeviceRead, text,
                    ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
                if (answer == ErrorAnswer::Abort) {
                    stopped = true;
                    break;
                }
                // done has not moved, so the same block is read again.
                if (answer == ErrorAnswer::Retry)
                    continue;
                if (answer == ErrorAnswer::IgnoreAll)
                    ignoreAll = true;
            }
            if (ignoreAll) {
                if (badRun == 0)
                    badFirst = first + done;
                badRun += sectors;
            }
            // An ignored block reads as zeros, never as what an earlier
            // block left in the buffer (that would report its hits twice).
            std::memset(data, 0, static_cast<size_t>(sectors) * bps);
        } else if (badRun > 0) {
            ReportBadSectors(false, badFirst, badRun, displayName);
        }

        // The window starts patternLength - 1 bytes into the kept sector, so
        // a pattern across two blocks is found once, where it begins.
        const uint32_t from = bps - (patternLength - 1);
        // With 512-byte sectors, a 4-byte pattern and 63 sectors, starts run from 509 to 32764,
        // and the last comparison ends exactly at the buffer's 32768 bytes. A match starting in
        // the final 3 bytes is left for the next block, which sees them in the kept sector.
        const uint32_t positions = static_cast<uint32_t>(sectors) * bps;
        for (uint32_t pos = from; pos < from + positions; ++pos) {
            if (buffer[pos] != pattern[0] || std::memcmp(buffer.get() + pos, pattern, patternLength) != 0)
                continue;
            int64_t sector;
            uint64_t offset;
            // A start in the kept sector belongs to the sector before this block. With first 0 and
            // done 63, position 510 is sector 62, offset 510, while position 1030 is sector 64,
            // offset 6.
            if (pos < bps) {
                sector = first + done - 1;
                offset = pos;
            } else {
                sector = first + done + (pos - bps) / bps;
                offset = (pos - bps) % bps;
            }
            progress.Pause();
            if (Events* sink = GetKernelEvents())
                sink->OnSignatureFileFound(0, static_cast<uint64_t>(sector), offset, displayName);
            progress.Resume();
            ++hits;
        }

        // Must follow the scan, which still needs the old kept sector. Indexing by sectors rather
        // than blockSectors picks the last sector really read when the block is short.
        std::memcpy(buffer.get(), data + static_cast<size_t>(sectors - 1) * bps, bps);
        done += sectors;

        CKString text(GetKernelMessage(KernelMsg::FindProgress));
        text.FormatStr(GetSizeText(static_cast<uint64_t>(done) * bps));
        text.FormatStr(GetSizeText(static_cast<uint64_t>(count) * bps));
        text.FormatDec(static_cast<int64_t>(hits));
        // The block is already scanned and counted, so stopping here still returns the hits found
        // so far.
        if (progress.Update(static_cast<uint64_t>(count), static_cast<uint64_t>(done), static_cast<uint64_t>(count),
                            static_cast<uint64_t>(done), text)) {
            stopped = true;
            break;
        }
    }
    if (badRun > 0)
        ReportBadSectors(false, badFirst, badRun, displayName);

    CKString result = GetTaskResultText(KernelMsg::FindDone, stopped);
    result.FormatDec(static_cast<int64_t>(hits));
    progress.End(result);
    return hits;
}
