#include "kernel/scan/scanner/ScanReadAhead.h"

#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/SectorTransfer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// Two blocks the scan holds (its current and next track) and one for each
// reader.
constexpr size_t kRingBlocks = 4;
constexpr size_t kReaders = 2;
// One transfer: at most 1 MiB (through the device's cached handle, at most
// what the byte-wide sector count of a plain transfer holds).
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
    for (size_t i = 0; i < kReaders; ++i) {
        const HANDLE h = Platform().OpenReadHandle(id);
        if (h == INVALID_HANDLE_VALUE)
            break;
        r->m_handles.push_back(h);
    }
    if (r->m_handles.size() < kReaders) {
        // One reader on the shared handle rather than readers taking turns.
        for (HANDLE h : r->m_handles)
            DeviceApi().CloseHandle(h);
        r->m_handles.assign(1, INVALID_HANDLE_VALUE);
    }
    try {
        for (HANDLE h : r->m_handles)
            r->m_threads.emplace_back(&ScanReadAhead::Work, r.get(), h);
    } catch (const std::system_error&) {
        return nullptr;
    }
    return r;
}

ScanReadAhead::~ScanReadAhead()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_forReaders.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    for (HANDLE h : m_handles)
        if (h != INVALID_HANDLE_VALUE)
            DeviceApi().CloseHandle(h);
}

uint32_t ScanReadAhead::ReadBlock(HANDLE handle, int64_t start, uint32_t sectors, uint8_t* data)
{
    // The device's cached handle takes a byte count of sectors a transfer;
    // a reader's own handle takes the whole 1 MiB at once.
    const uint32_t most = std::max<uint32_t>(
        1, std::min<uint32_t>(handle != INVALID_HANDLE_VALUE ? kTransferBytes : 255 * m_bytesPerSector,
                              kTransferBytes) /
               m_bytesPerSector);
    uint32_t done = 0;
    while (done < sectors && !m_stop) {
        const uint32_t n = std::min(most, sectors - done);
        const uint64_t lba = static_cast<uint64_t>(start + done);
        uint8_t* at = data + static_cast<size_t>(done) * m_bytesPerSector;
        const uint16_t error =
            handle != INVALID_HANDLE_VALUE
                ? RawHandleRead(handle, lba, n, at, m_bytesPerSector)
                : RawSectorIo(0, m_id, lba, static_cast<uint8_t>(n), at, n * m_bytesPerSector, m_bytesPerSector,
                              m_lbaMode, m_heads, m_sectorsPerTrack, 0);
        if (error != 0)
            break;
        done += n;
    }
    return done;
}

void ScanReadAhead::Work(HANDLE handle)
{
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_forReaders.wait(g, [&] {
            return m_stop || (!m_halted && m_next < m_limit && m_count < m_ring.size() &&
                              !m_ring[(m_head + m_count) % m_ring.size()].writing);
        });
        if (m_stop)
            return;
        sBlock& b = m_ring[(m_head + m_count) % m_ring.size()];
        ++m_count;
        const int64_t start = m_next;
        const uint32_t sectors = static_cast<uint32_t>(std::min<int64_t>(m_blockSectors, m_limit - m_next));
        b.start = start;
        b.sectors = sectors;
        b.valid = 0;
        b.state = kReading;
        b.writing = true;
        m_next += sectors;
        const uint64_t generation = m_generation;
        // Until it is done the block is out of the consumer's reach, and
        // no other reader takes its slot while it is written: read it
        // unlocked.
        g.unlock();
        const uint32_t valid = ReadBlock(handle, start, sectors, b.data.get());
        g.lock();
        b.writing = false;
        // A restart meanwhile dropped the block.
        if (generation == m_generation) {
            b.valid = valid;
            b.state = kDone;
            if (valid < sectors)
                m_halted = true;
        }
        // Wake-ups cost more than they bring: only whom this concerns.
        if (m_scanWaiting)
            m_forScan.notify_one();
        if (&b == &m_ring[(m_head + m_count) % m_ring.size()])
            m_forReaders.notify_one(); // the slot planned next is free

    }
}

const uint8_t* ScanReadAhead::Hold(int64_t sector, uint32_t count, int64_t limit, int64_t keepFrom)
{
    if (sector < 0 || count == 0 || sector >= limit || count > limit - sector)
        return nullptr;
    keepFrom = std::min(keepFrom, sector);
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        DropBefore(keepFrom);
        const sBlock* b = Find(sector);
        if (b) {
            if (b->state == kReading) {
                // Only this thread drops blocks: the transfer ends in it.
                const uint64_t generation = m_generation;
                WaitForReaders(g, [&] { return b->state != kReading || generation != m_generation; });
                continue;
            }
            if (sector + count > b->start + static_cast<int64_t>(b->valid))
                return nullptr;
            return b->data.get() + static_cast<size_t>(sector - b->start) * m_bytesPerSector;
        }
        if (sector == m_next && !m_halted && sector < m_limit) {
            // Next in line: a reader plans it as soon as a block is free;
            // with every block kept none will be.
            if (m_count == m_ring.size())
                return nullptr;
            WaitForReaders(g, [&] { return Find(sector) != nullptr || sector != m_next || m_halted; });
            continue;
        }
        // Elsewhere: read ahead from here on, keeping the block in use
        // before it when it is read.
        size_t keep = 0;
        if (m_count > 0) {
            const sBlock& first = m_ring[m_head];
            if (first.state == kDone && first.start <= keepFrom &&
                first.start + static_cast<int64_t>(first.sectors) <= sector)
                keep = 1;
        }
        ++m_generation;
        m_count = keep;
        m_next = sector;
        m_limit = limit;
        m_halted = false;
        m_forReaders.notify_all();
    }
}

void ScanReadAhead::DropBefore(int64_t sector)
{
    size_t dropped = 0;
    while (m_count > 0) {
        const sBlock& b = m_ring[m_head];
        if (b.start + static_cast<int64_t>(b.sectors) > sector)
            break;
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
        ++dropped;
    }
    if (dropped == 1)
        m_forReaders.notify_one();
    else if (dropped > 1)
        m_forReaders.notify_all();
}

const ScanReadAhead::sBlock* ScanReadAhead::Find(int64_t sector) const
{
    for (size_t i = 0; i < m_count; ++i) {
        const sBlock& b = m_ring[(m_head + i) % m_ring.size()];
        if (sector >= b.start && sector < b.start + static_cast<int64_t>(b.sectors))
            return &b;
    }
    return nullptr;
}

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
            WaitForReaders(g, [&] { return b->state != kReading; });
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
