/*
 * Reads a run of sectors ahead on a worker thread into a ring of blocks, so that the consumer
 * copies from memory while the next transfer runs. Work fills the slot behind the last kept block;
 * Copy hands out sectors, frees the blocks before them and restarts the run when asked for a place
 * that is neither kept nor next. m_lock guards the ring and the positions but is released during a
 * transfer, and m_changed wakes both sides. Copy and Peek belong to one consumer thread, because
 * Peek relies on no block being dropped while it waits.
 */
#include "kernel/scan/ScanReadAhead.h"

#include "kernel/os/SectorTransfer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr size_t kRingBlocks = 4;
// One transfer: what the sector count of a plain transfer holds, at most
// 1 MiB.
constexpr uint32_t kTransferBytes = 1u << 20;

} // namespace

ScanReadAhead::ScanReadAhead(uint8_t id, uint32_t bytesPerSector, uint32_t lbaMode, uint32_t heads,
                             uint32_t sectorsPerTrack, uint32_t blockSectors)
    : m_id(id),
      m_bytesPerSector(bytesPerSector),
      m_lbaMode(lbaMode),
      m_heads(heads),
      m_sectorsPerTrack(sectorsPerTrack),
      m_blockSectors(blockSectors),
      m_ring(kRingBlocks)
{
}

// Gives null for a zero block size, a refused sector size, lack of memory or a thread that cannot
// start. The thread comes last because Work writes into the buffers.
std::unique_ptr<ScanReadAhead> ScanReadAhead::Start(uint8_t id, uint32_t bytesPerSector, uint32_t lbaMode,
                                                    uint32_t heads, uint32_t sectorsPerTrack, uint32_t blockSectors)
{
    if (blockSectors == 0 || !IsTransferSectorSize(bytesPerSector))
        return nullptr;
    std::unique_ptr<ScanReadAhead> r(
        new (std::nothrow) ScanReadAhead(id, bytesPerSector, lbaMode, heads, sectorsPerTrack, blockSectors));
    if (!r)
        return nullptr;
    const size_t bytes = static_cast<size_t>(blockSectors) * r->m_bytesPerSector;
    for (sBlock& b : r->m_ring) {
        b.data.reset(new (std::nothrow) uint8_t[bytes]);
        if (!b.data)
            return nullptr;
    }
    try {
        r->m_thread = std::thread(&ScanReadAhead::Work, r.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return r;
}

ScanReadAhead::~ScanReadAhead()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep. ReadBlock tests it between transfers, so the join need not wait for a
        // whole block.
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

uint32_t ScanReadAhead::ReadBlock(int64_t start, uint32_t sectors, uint8_t* data)
{
    // The count is passed in 8 bits: 4096-byte sectors would give 256 and are cut to 255. At least
    // 1 keeps the loop moving.
    const uint32_t most = std::max<uint32_t>(1, std::min<uint32_t>(255, kTransferBytes / m_bytesPerSector));
    uint32_t done = 0;
    while (done < sectors && !m_stop) {
        const uint32_t n = std::min(most, sectors - done);
        const uint16_t error =
            RawSectorIo(0, m_id, static_cast<uint64_t>(start + done), static_cast<uint8_t>(n),
                        data + static_cast<size_t>(done) * m_bytesPerSector, n * m_bytesPerSector, m_bytesPerSector,
                        m_lbaMode, m_heads, m_sectorsPerTrack, 0);
        // Only whole transfers count: with 255 sectors each, a bad sector at 300 ends the block at
        // 255 valid ones.
        if (error != 0)
            break;
        done += n;
    }
    return done;
}

void ScanReadAhead::Work()
{
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_changed.wait(g, [&] { return m_stop || (!m_halted && m_next < m_limit && m_count < m_ring.size()); });
        if (m_stop)
            return;
        // The first slot behind the kept blocks, wrapping round: head 3 with 2 kept gives slot 1
        // of 4.
        sBlock& b = m_ring[(m_head + m_count) % m_ring.size()];
        ++m_count;
        b.start = m_next;
        b.sectors = static_cast<uint32_t>(std::min<int64_t>(m_blockSectors, m_limit - m_next));
        b.valid = 0;
        b.state = kReading;
        // Moved on before the transfer, so that Copy finds these sectors in a block being read and
        // waits for it instead of restarting.
        m_next += b.sectors;
        // Tells after the transfer whether Copy restarted elsewhere. A short read of the old run
        // must not halt the new one.
        const uint64_t generation = m_generation;
        // The block is out of the consumer's reach until it is done, and
        // no other block is written meanwhile: read it unlocked.
        g.unlock();
        const uint32_t valid = ReadBlock(b.start, b.sectors, b.data.get());
        g.lock();
        // A restart meanwhile dropped the block.
        if (generation != m_generation)
            continue;
        b.valid = valid;
        b.state = kDone;
        if (valid < b.sectors)
            m_halted = true;
        m_changed.notify_all();
    }
}

bool ScanReadAhead::Copy(int64_t sector, uint32_t count, int64_t limit, uint8_t* buffer)
{
    if (sector < 0 || count == 0 || sector >= limit || count > limit - sector)
        return false;
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        size_t found = m_count;
        for (size_t i = 0; i < m_count; ++i) {
            const sBlock& b = m_ring[(m_head + i) % m_ring.size()];
            if (sector >= b.start && sector < b.start + static_cast<int64_t>(b.sectors)) {
                found = i;
                break;
            }
        }
        if (found < m_count) {
            // Blocks before the one asked for are not wanted again.
            if (found > 0) {
                // Only the newest block can still be in transfer, so the ones dropped here are
                // finished and their slots free.
                m_head = (m_head + found) % m_ring.size();
                m_count -= found;
                m_changed.notify_all();
            }
            const sBlock& b = m_ring[m_head];
            if (b.state == kReading) {
                const uint64_t generation = m_generation;
                m_changed.wait(g, [&] { return b.state != kReading || generation != m_generation; });
                continue;
            }
            // The range must end inside this one block: with 100 valid sectors from 0, asking for
            // 8 at 96 fails, even if the next block is kept.
            if (sector + count > b.start + static_cast<int64_t>(b.valid))
                return false;
            std::memcpy(buffer, b.data.get() + static_cast<size_t>(sector - b.start) * m_bytesPerSector,
                        static_cast<size_t>(count) * m_bytesPerSector);
            return true;
        }
        if (sector == m_next && !m_halted && sector < m_limit) {
            // Next in line: every kept block lies before it.
            m_head = (m_head + m_count) % m_ring.size();
            // The head moved past the kept slots, so a block still in transfer keeps its own slot.
            // If that one reads short, m_halted ends the wait below and the next pass restarts.
            m_count = 0;
            m_changed.notify_all();
            m_changed.wait(g, [&] { return m_count > 0 || sector != m_next || m_halted; });
            continue;
        }
        // Elsewhere: read ahead from here on.
        ++m_generation;
        m_head = 0;
        m_count = 0;
        // The next pass finds sector equal to m_next and waits for the worker, whose first block
        // then starts exactly there. A changed limit takes effect only here.
        m_next = sector;
        m_limit = limit;
        m_halted = false;
        m_changed.notify_all();
    }
}

// The caller must hold m_lock. A match means the block covers the sector, not that it was read:
// state and valid tell that.
const ScanReadAhead::sBlock* ScanReadAhead::Find(int64_t sector) const
{
    for (size_t i = 0; i < m_count; ++i) {
        const sBlock& b = m_ring[(m_head + i) % m_ring.size()];
        if (sector >= b.start && sector < b.start + static_cast<int64_t>(b.sectors))
            return &b;
    }
    return nullptr;
}

// Unlike Copy it joins neighbouring blocks and never moves the read-ahead. On false the buffer may
// already be partly filled.
bool ScanReadAhead::Peek(int64_t sector, uint32_t count, uint8_t* buffer)
{
    std::unique_lock<std::mutex> g(m_lock);
    int64_t at = sector;
    const int64_t end = sector + count;
    while (at < end) {
        const sBlock* b = Find(at);
        if (!b)
            return false;
        if (b->state == kReading) {
            // Only this thread drops blocks: the transfer ends in it.
            m_changed.wait(g, [&] { return b->state != kReading; });
            continue;
        }
        const int64_t validEnd = b->start + static_cast<int64_t>(b->valid);
        if (at >= validEnd)
            return false;
        const int64_t stop = std::min(end, validEnd);
        std::memcpy(buffer + static_cast<size_t>(at - sector) * m_bytesPerSector,
                    b->data.get() + static_cast<size_t>(at - b->start) * m_bytesPerSector,
                    static_cast<size_t>(stop - at) * m_bytesPerSector);
        at = stop;
    }
    return true;
}
