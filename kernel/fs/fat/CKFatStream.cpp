/*
 * Turns byte ranges of a file or folder into sector transfers on the volume. Read and Write check
 * the range against m_length and share one loop, Transfer, which asks Locate where each stream
 * sector lies and then moves either part of a sector or as many whole sectors as one run gives.
 * Locate keeps its place in the run list between calls, so a change of the runs must reset that
 * cursor. An I/O error does not stop the loop; only running out of runs does.
 */
#include "kernel/fs/fat/CKFatStream.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstring>

namespace {

constexpr uint32_t kSector = fat::kSectorBytes;
constexpr uint64_t kMaxTransfer = 255;

} // namespace

// Walks the run list forward from the cursor and starts over for a sector before it, or after a
// search that ran off the end. With runs of 4 and 6 sectors, sector 5 skips the first run
// (m_cursorStart becomes 4) and lies 1 into the second.
bool CKFatStream::Locate(uint64_t sector, uint64_t& volumeSector, uint64_t& runLeft) const
{
    const size_t runs = m_runs.firstSector.size();
    if (m_cursorRun >= runs || sector < m_cursorStart) {
        m_cursorRun = 0;
        m_cursorStart = 0;
    }
    while (m_cursorRun < runs) {
        const uint64_t count = m_runs.sectorCount[m_cursorRun];
        if (sector < m_cursorStart + count) {
            const uint64_t within = sector - m_cursorStart;
            volumeSector = m_runs.firstSector[m_cursorRun] + within;
            // The located sector itself is counted, so the result is at least 1 and Transfer
            // always moves on.
            runLeft = count - within;
            return true;
        }
        m_cursorStart += count;
        ++m_cursorRun;
    }
    return false;
}

uint16_t CKFatStream::Transfer(uint64_t offset, uint32_t count, uint8_t* readBuffer, const uint8_t* writeData)
{
    const bool write = writeData != nullptr;
    uint16_t readError = 0;
    uint16_t writeError = 0;
    uint8_t bounce[kSector];
    uint64_t pos = offset;
    const uint64_t end = offset + count;
    while (pos < end) {
        const uint64_t sector = pos / kSector;
        const uint32_t within = static_cast<uint32_t>(pos % kSector);
        uint64_t volumeSector = 0;
        uint64_t runLeft = 0;
        if (!Locate(sector, volumeSector, runLeft)) {
            // The chain holds fewer sectors than the length.
            if (!write)
                std::memset(readBuffer + (pos - offset), 0, static_cast<size_t>(end - pos));
            return kDataError;
        }
        // With 512-byte sectors, 1000 bytes at offset 500 go as 12 bytes, one whole sector and 476
        // bytes; the first and last piece come through here.
        if (within != 0 || end - pos < kSector) {
            // A partial sector: through the buffer.
            const uint32_t n = static_cast<uint32_t>(end - pos < kSector - within ? end - pos : kSector - within);
            const uint16_t r = m_io->ReadVolumeSectors(volumeSector, 1, bounce);
            if (r != 0) {
                readError = r;
                if (write) {
                    // Whatever the unreadable sector held is lost to this write.
                    std::memset(bounce, 0, kSector);
                }
            }
            if (write) {
                std::memcpy(bounce + within, writeData + (pos - offset), n);
                const uint16_t w = m_io->WriteVolumeSectors(volumeSector, 1, bounce);
                if (w != 0)
                    writeError = w;
            } else {
                std::memcpy(readBuffer + (pos - offset), bounce + within, n);
            }
            pos += n;
            continue;
        }
        // Whole sectors straight between the caller's buffer and the run.
        uint64_t n = (end - pos) / kSector;
        if (n > runLeft)
            n = runLeft;
        if (n > kMaxTransfer)
            n = kMaxTransfer;
        const uint32_t sectors = static_cast<uint32_t>(n);
        if (write) {
            const uint16_t w = m_io->WriteVolumeSectors(volumeSector, sectors, writeData + (pos - offset));
            if (w != 0)
                writeError = w;
        } else {
            uint8_t* p = readBuffer + (pos - offset);
            uint16_t r = m_io->ReadVolumeSectors(volumeSector, sectors, p);
            // A failed run is read again sector by sector, so that only the
            // unreadable sectors are missing (as zeros).
            for (uint32_t i = 0; r != 0 && i < sectors; ++i) {
                // A run of one sector has just failed, so its error is used without a second read.
                // If every single read succeeds, no error is reported.
                const uint16_t one = sectors == 1 ? r : m_io->ReadVolumeSectors(volumeSector + i, 1, p + i * kSector);
                if (one != 0) {
                    std::memset(p + i * kSector, 0, kSector);
                    readError = one;
                }
            }
        }
        pos += n * kSector;
    }
    // For a write, a read error means that the bytes around a partial sector were replaced by
    // zeros, though the new data was written.
    return write && writeError != 0 ? writeError : readError;
}

uint16_t CKFatStream::Read(uint64_t offset, uint32_t count, void* buffer)
{
    // Subtracting from the length keeps a huge offset from wrapping past the check.
    if (offset > m_length || count > m_length - offset)
        return kEndOfFile;
    if (count == 0)
        return 0;
    return Transfer(offset, count, static_cast<uint8_t*>(buffer), nullptr);
}

uint16_t CKFatStream::Write(uint64_t offset, uint32_t count, const void* data)
{
    if (offset > m_length || count > m_length - offset)
        return kEndOfFile;
    if (count == 0)
        return 0;
    // Transfer takes a null data pointer as a request to read, so data must not be null here.
    return Transfer(offset, count, nullptr, static_cast<const uint8_t*>(data));
}
