/*
 * Reads the bytes of a file or folder from one of two sources: a copy of the embedded data, or
 * partition blocks found through the extent map. The constructor picks the source from the
 * descriptor form and fills it once; Read and MapBlock test that form before using either. The
 * handle's block offset is added after the map lookup, so the map itself keeps the block numbers
 * of the descriptors.
 */
#include "kernel/fs/udf/CKHandleUDF.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/fs/udf/CKDriveUDF.h"
#include "kernel/fs/udf/UdfLayout.h"

#include <cstring>

namespace {

constexpr uint32_t kRunBlocks = 255;

} // namespace

CKHandleUDF::CKHandleUDF(CKDriveUDF* drive, uint64_t length, uint8_t adType, const std::vector<uint8_t>& area,
                         uint32_t icbLocation, int64_t blockOffset)
    : CKHandle(drive, length), m_udf(drive), m_type(adType), m_icbLocation(icbLocation), m_blockOffset(blockOffset)
{
    if (adType == udf::AdType::Embedded) {
        m_embedded = area;
        return;
    }
    if (adType > udf::AdType::Embedded)
        return;
    const uint32_t bs = drive->BlockBytes();
    m_map.Build(area.data(), area.size(), adType, bs, drive->PartitionBlocks(), drive->TagVersion(),
                [drive](uint32_t block, uint8_t* buffer) { return drive->ReadBlocks(block, 1, buffer) == 0; });
}

bool CKHandleUDF::MapBlock(uint64_t offset, uint64_t& block) const
{
    if (m_type >= udf::AdType::Embedded)
        return false;
    const sUdfExtent* e = m_map.Find(offset);
    if (!e || e->zeros)
        return false;
    const int64_t b = static_cast<int64_t>(e->block) + static_cast<int64_t>((offset - e->start) / m_udf->BlockBytes()) +
                      m_blockOffset;
    if (b < 0)
        return false;
    block = static_cast<uint64_t>(b);
    return true;
}

uint16_t CKHandleUDF::Read(uint64_t offset, uint32_t count, void* buffer)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (m_type == udf::AdType::Embedded) {
        // Subtracting after the first test avoids offset + count, which could wrap.
        if (offset > m_embedded.size() || count > m_embedded.size() - offset)
            return kEndOfFile;
        if (count)
            std::memcpy(out, m_embedded.data() + offset, count);
        return 0;
    }
    if (m_type > udf::AdType::Embedded)
        return kInvalidHandle;
    const uint32_t bs = m_udf->BlockBytes();
    if (bs == 0)
        return kInvalidHandle;
    uint16_t lastError = 0;
    std::vector<uint8_t> run;
    while (count > 0) {
        const sUdfExtent* e = m_map.Find(offset);
        // Past the last extent the rest of the buffer is zeroed, and this code is returned even if
        // an earlier run had a read error.
        if (!e) {
            std::memset(out, 0, count);
            return kInvalidHandle;
        }
        const uint64_t inExtent = e->bytes - (offset - e->start);
        uint32_t take = static_cast<uint32_t>(inExtent < count ? inExtent : count);
        if (e->zeros) {
            std::memset(out, 0, take);
        } else {
            // A run of blocks inside this extent, one transfer.
            const uint64_t first = (offset - e->start) / bs;
            const uint32_t skip = static_cast<uint32_t>((offset - e->start) % bs);
            uint64_t blocks = (static_cast<uint64_t>(skip) + take + bs - 1) / bs;
            // The block count goes to ReadBlocks as one byte. With 2048-byte blocks, skip 100 and
            // take 600000, 294 blocks are cut to 255 and take to 522140; the next round reads the
            // rest.
            if (blocks > kRunBlocks) {
                blocks = kRunBlocks;
                take = static_cast<uint32_t>(blocks * bs - skip);
            }
            const int64_t block = static_cast<int64_t>(e->block) + static_cast<int64_t>(first) + m_blockOffset;
            // Zeroed for each run, so a block number below 0, where no read is made, yields zeros
            // and not the previous run's bytes.
            run.assign(static_cast<size_t>(blocks * bs), 0);
            const uint16_t error = block < 0 ? kGeneralFailure
                                             : m_udf->ReadBlocks(static_cast<uint64_t>(block),
                                                                 static_cast<uint8_t>(blocks), run.data());
            // An error doesn't stop the loop: later runs are still read, and their success doesn't
            // clear it.
            if (error != 0)
                lastError = error;
            std::memcpy(out, run.data() + skip, take);
        }
        out += take;
        offset += take;
        count -= take;
    }
    return lastError;
}
