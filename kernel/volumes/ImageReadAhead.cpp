/*
 * Fills a ring of block buffers on one thread and empties it on another, with one mutex guarding
 * the block numbers that say whose each place is. Start launches Work, which reads and sums a run
 * with the lock released and then publishes it; the writer alternates Oldest and Release, with
 * Filled for blocks handed over unread. Block numbers count up without wrapping, and a block's
 * place is its number modulo m_places. Unless the thread is halted, m_ready equals m_next.
 */
#include "kernel/volumes/ImageReadAhead.h"

#include "kernel/base/Adler32.h"
#include "kernel/volumes/ImageRunReader.h"

#include <new>
#include <system_error>
#include <zlib.h>

namespace {

// Runs in the ring: the thread reads the next ones while the writer
// writes one.
constexpr uint64_t kRingRuns = 4;
constexpr size_t kRingAlign = 4096;

} // namespace

ImageReadAhead::ImageReadAhead(ImageRunReader& runs, int64_t first, uint64_t sectors, uint32_t perBlock,
                               uint32_t bytesPerSector)
    : m_runs(runs), m_first(first), m_sectors(sectors), m_perBlock(perBlock), m_bytesPerSector(bytesPerSector),
      m_blockBytes(static_cast<size_t>(perBlock) * bytesPerSector),
      m_blockCount(perBlock == 0 ? 0 : (sectors + perBlock - 1) / perBlock)
{
}

ImageReadAhead::~ImageReadAhead()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the lock, so the thread cannot find m_stop clear and then fall asleep just
        // after the notify.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_forReader.notify_one();
    m_thread.join();
}

uint32_t ImageReadAhead::SectorsOf(uint64_t block) const
{
    // block must be below m_blockCount. With 100 sectors in blocks of 63, block 1 starts at 63 and
    // holds 37.
    const uint64_t start = block * m_perBlock;
    return static_cast<uint32_t>(m_sectors - start < m_perBlock ? m_sectors - start : m_perBlock);
}

bool ImageReadAhead::Start()
{
    if (m_blockCount == 0)
        return false;
    m_places = kRingRuns * kRunBlocks;
    // On a page boundary, as the system's cache pages are: it copies into
    // and out of the ring fastest so.
    m_memory.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_places) * m_blockBytes + kRingAlign]);
    if (!m_memory)
        return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_memory.get());
    // The extra kRingAlign bytes make room for this shift: a base 16 past a boundary moves up
    // 4080, and the outer modulo leaves an aligned base alone.
    m_ring = m_memory.get() + (kRingAlign - base % kRingAlign) % kRingAlign;
    m_adlers.assign(static_cast<size_t>(m_places), 1);
    try {
        m_thread = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ImageReadAhead::Sum(uint64_t from, uint64_t to)
{
    // Each block starts afresh from 1, Adler-32's initial value, so that Oldest can join the sums
    // with adler32_combine.
    for (uint64_t b = from; b < to; ++b)
        m_adlers[static_cast<size_t>(b % m_places)] =
            Adler32(1, Place(b), static_cast<size_t>(SectorsOf(b)) * m_bytesPerSector);
}

uint64_t ImageReadAhead::RunEnd(uint64_t from) const
{
    // A short last block is read on its own, as the writer's own long reads
    // leave it.
    const uint64_t whole = m_sectors / m_perBlock;
    // With 35 whole blocks and a short one, runs from 0, 16, 32 and 35 end at 16, 32, 35 and 36.
    const uint64_t end = (from / kRunBlocks + 1) * kRunBlocks;
    if (end <= whole)
        return end;
    return from < whole ? whole : m_blockCount;
}

void ImageReadAhead::Work()
{
    std::unique_lock<std::mutex> hold(m_lock);
    const auto canRead = [&] {
        return m_stop || (!m_halted && m_next < m_blockCount && RunEnd(m_next) - m_head <= m_places);
    };
    for (;;) {
        if (!canRead()) {
            // Woken once the run after the next fits too: two reads for
            // each wake rather than one.
            const uint64_t end = m_next < m_blockCount ? RunEnd(m_next) : m_next;
            // In a long image with m_next at 64 and 64 places, the two runs end at 80 and 96: the
            // wake comes at m_head 32, though one run fits at 16.
            const uint64_t after = end < m_blockCount ? RunEnd(end) : end;
            m_wakeAt = after > m_places ? after - m_places : 0;
            m_readerWaits = true;
            m_forReader.wait(hold, canRead);
            m_readerWaits = false;
        }
        if (m_stop)
            return;
        const uint64_t from = m_next;
        const uint64_t end = RunEnd(from);
        const uint64_t sectors = (end - 1 - from) * m_perBlock + SectorsOf(end - 1);
        // The lock can go during the read: Oldest gives out no place of this run until m_ready or
        // m_halted changes below.
        hold.unlock();
        const bool read = m_runs.Read(FirstSector(from), static_cast<uint32_t>(sectors), Place(from));
        if (read)
            Sum(from, end);
        hold.lock();
        m_next = end;
        if (read)
            m_ready = end;
        else {
            m_unreadEnd = end;
            m_halted = true;
        }
        if (m_writerWaits)
            m_forWriter.notify_one();
    }
}

ImageReadAhead::sRun ImageReadAhead::Oldest(uint64_t maxBytes)
{
    std::unique_lock<std::mutex> hold(m_lock);
    const auto ready = [&] { return m_ready > m_head || (m_halted && m_unreadEnd > m_head); };
    if (!ready()) {
        m_writerWaits = true;
        m_forWriter.wait(hold, ready);
        m_writerWaits = false;
    }
    sRun run;
    run.block = m_head;
    run.data = Place(m_head);
    if (m_ready == m_head) {
        run.unread = true;
        run.blocks = static_cast<uint32_t>(m_unreadEnd - m_head);
        return run;
    }
    // Read blocks as far as they lie side by side and maxBytes takes them.
    uint64_t end = m_head + 1;
    uint64_t bytes = static_cast<uint64_t>(SectorsOf(m_head)) * m_bytesPerSector;
    run.adler = m_adlers[static_cast<size_t>(m_head % m_places)];
    // Stops at the ring's end, where the next place is back at the start: from block 62 of 64
    // places, at most 62 and 63 are joined.
    while (end < m_ready && end % m_places != 0) {
        const uint64_t next = static_cast<uint64_t>(SectorsOf(end)) * m_bytesPerSector;
        if (bytes + next > maxBytes)
            break;
        run.adler = static_cast<uint32_t>(
            adler32_combine(run.adler, m_adlers[static_cast<size_t>(end % m_places)], static_cast<z_off_t>(next)));
        bytes += next;
        ++end;
    }
    run.blocks = static_cast<uint32_t>(end - m_head);
    run.bytes = static_cast<uint32_t>(bytes);
    return run;
}

void ImageReadAhead::Filled(uint32_t blocks)
{
    // The thread waits meanwhile: the places are not its own.
    std::lock_guard<std::mutex> hold(m_lock);
    Sum(m_ready, m_ready + blocks);
    m_ready += blocks;
    // The run may be filled in parts; the thread resumes once m_ready reaches its end, which is
    // also m_next.
    if (m_ready >= m_unreadEnd && m_halted) {
        m_halted = false;
        if (m_readerWaits)
            m_forReader.notify_one();
    }
}

void ImageReadAhead::Release(uint32_t blocks)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_head += blocks;
    if (m_readerWaits && m_head >= m_wakeAt)
        m_forReader.notify_one();
}
