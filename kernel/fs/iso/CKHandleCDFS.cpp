/*
 * Reads byte ranges of a contiguous extent by fetching whole blocks into a temporary buffer and
 * copying out the wanted part. The range is checked against the length first; each run is then
 * checked against the extent before the drive is asked for it.
 */
#include "kernel/fs/iso/CKHandleCDFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/fs/iso/IsoLayout.h"
#include "kernel/volumes/CKDrive.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRunBlocks = 255;

} // namespace

CKHandleCDFS::CKHandleCDFS(CKDrive* drive, uint64_t length, uint64_t firstBlock, uint32_t extentBlocks)
    : CKHandle(drive, length), m_firstBlock(firstBlock), m_extentBlocks(extentBlocks)
{
}

uint16_t CKHandleCDFS::Read(uint64_t offset, uint32_t count, void* buffer)
{
    // Compared by subtraction, since offset + count could wrap for a huge offset.
    if (offset > m_length || count > m_length - offset)
        return kEndOfFile;
    if (count == 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // count is at least 1 here, so the subtraction cannot wrap. Offset 2000 with count 100 spans
    // blocks 0 and 1 and skips 2000 bytes of the first.
    const uint64_t lastBlock = (offset + count - 1) / iso::kBlockBytes;
    uint64_t block = offset / iso::kBlockBytes;
    uint32_t skip = static_cast<uint32_t>(offset % iso::kBlockBytes);
    uint16_t lastError = 0;
    std::vector<uint8_t> run;
    while (block <= lastBlock) {
        uint64_t n = lastBlock - block + 1;
        if (n > kRunBlocks)
            n = kRunBlocks;
        const uint32_t bytes = static_cast<uint32_t>(n * iso::kBlockBytes);
        // Zeroed for each run, so a refused run hands out zeros instead of the previous run's
        // bytes.
        run.assign(bytes, 0);
        uint16_t error = 0;
        if (block + n > m_extentBlocks)
            error = kGeneralFailure; // a length larger than its extent
        else
            error = m_drive->ReadSectors(m_firstBlock + block, static_cast<uint8_t>(n), run.data());
        if (error != 0)
            lastError = error;
        const uint32_t take = bytes - skip < count ? bytes - skip : count;
        std::memcpy(out, run.data() + skip, take);
        out += take;
        count -= take;
        skip = 0;
        block += n;
    }
    return lastError;
}
