#include "kernel/volumes/ImageBlocks.h"

#include "kernel/devices/ImageFormat.h"

#include <cstring>
#include <new>
#include <system_error>
#include "kernel/base/Adler32.h"

#include <zlib.h>

namespace {

// Slots per worker thread: while the caller writes a run of finished
// blocks and reads the next ones, the threads work on the other half.
constexpr uint64_t kSlotsPerThread = 8;
constexpr uint64_t kMaxSlots = 128;
// A raw image without threads: a run of blocks (about a megabyte) is read
// before they are written together.
constexpr uint64_t kRawSlots = ImageBlocks::kRunBlocks;
constexpr size_t kInputAlign = 4096;

} // namespace

// A zlib stream made once and reset for every block: the same bytes as
// compress2 at its level, without its allocation per call.
struct ImageBlocks::sStream {
    z_stream z{};
    bool open = false;
    ~sStream()
    {
        if (open)
            deflateEnd(&z);
    }
};

ImageBlocks::ImageBlocks() = default;

ImageBlocks::~ImageBlocks() { StopThreads(); }

void ImageBlocks::StopThreads()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
}

bool ImageBlocks::Start(size_t blockBytes, int level, uint32_t threads)
{
    m_level = level < 0 ? 0 : level > 9 ? 9 : level;
    const size_t streams = threads == 0 ? 1 : threads;
    for (size_t i = 0; i < streams && m_level != 0; ++i) {
        m_streams.emplace_back(new (std::nothrow) sStream);
        if (!m_streams.back() || deflateInit(&m_streams.back()->z, m_level) != Z_OK)
            return false;
        m_streams.back()->open = true;
    }
    uint64_t slots = threads != 0 ? kSlotsPerThread * threads : m_level == 0 ? kRawSlots : 1;
    if (slots > kMaxSlots)
        slots = kMaxSlots;
    m_blockBytes = blockBytes;
    m_slots.resize(static_cast<size_t>(slots));
    // On a page boundary: the system copies sectors in and out of it
    // fastest when both sides are aligned alike (as a page of its cache is).
    m_inputs.reset(new (std::nothrow) uint8_t[static_cast<size_t>(slots) * blockBytes + kInputAlign]);
    if (!m_inputs)
        return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_inputs.get());
    uint8_t* const aligned = m_inputs.get() + ((kInputAlign - base % kInputAlign) % kInputAlign);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        sSlot& slot = m_slots[i];
        slot.input = aligned + i * blockBytes;
        if (m_level != 0) {
            slot.output.reset(new (std::nothrow) uint8_t[ImageFormat::StoredBufferBytes()]);
            if (!slot.output)
                return false;
        }
    }
    try {
        for (uint32_t i = 0; i < threads; ++i) {
            sStream* stream = m_level != 0 ? m_streams[i].get() : nullptr;
            m_threads.emplace_back([this, stream] { Work(stream); });
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (m_threads.size() != threads) {
        // Fewer started than asked: the work is done here, with the ring
        // and the first stream.
        StopThreads();
        m_stop = false;
    }
    return true;
}

void ImageBlocks::Process(sSlot& slot, sStream* stream) const
{
    slot.failed = false;
    if (m_level == 0) {
        slot.adler = Adler32(1, slot.input, slot.bytes);
        slot.stored = slot.bytes;
        return;
    }
    z_stream& z = stream->z;
    const uint32_t room = ImageFormat::StoredBufferBytes();
    if (deflateReset(&z) != Z_OK) {
        slot.failed = true;
        return;
    }
    z.next_in = slot.input;
    z.avail_in = slot.bytes;
    z.next_out = slot.output.get();
    z.avail_out = room;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        slot.failed = true;
        return;
    }
    const uint32_t out = static_cast<uint32_t>(z.total_out);
    slot.stored = static_cast<uint32_t>(ImageFormat::RoundToUnit(out));
    std::memset(slot.output.get() + out, 0, slot.stored - out);
    // A zlib stream carries the Adler-32 of what it holds.
    slot.adler = static_cast<uint32_t>(z.adler);
}

void ImageBlocks::Queue(uint32_t bytes, uint32_t blocks)
{
    for (uint32_t i = 0; i < blocks; ++i)
        m_slots[(m_tail + i) % m_slots.size()].bytes = bytes;
    if (m_threads.empty()) {
        for (uint32_t i = 0; i < blocks; ++i, ++m_tail)
            Process(m_slots[m_tail % m_slots.size()], m_streams.empty() ? nullptr : m_streams.front().get());
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (uint32_t i = 0; i < blocks; ++i)
            m_slots[(m_tail + i) % m_slots.size()].done = false;
        m_tail += blocks;
        wake = m_idle > 0;
    }
    // One wake for several blocks: a thread takes them one after the other
    // without sleeping in between.
    if (wake)
        m_work.notify_one();
}

uint64_t ImageBlocks::DoneRun()
{
    while (m_doneTo < m_claimed && m_slots[m_doneTo % m_slots.size()].done)
        ++m_doneTo;
    return m_doneTo;
}

ImageBlocks::sDone ImageBlocks::Oldest()
{
    const sSlot& slot = m_slots[m_head % m_slots.size()];
    if (!m_threads.empty()) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (DoneRun() <= m_head) {
            // Wait for half of what is queued: the caller then writes a run
            // of blocks without waking anyone while the rest is worked on.
            const uint64_t queued = m_tail - m_head;
            m_wanted = m_head + (queued / 2 > 0 ? queued / 2 : 1);
            m_ready.wait(hold, [&] { return DoneRun() >= m_wanted; });
            m_wanted = 0;
        }
    }
    sDone done;
    done.data = m_level == 0 ? slot.input : slot.output.get();
    done.bytes = slot.bytes;
    done.stored = slot.stored;
    done.adler = slot.adler;
    done.failed = slot.failed;
    return done;
}

size_t ImageBlocks::InputRoom() const
{
    const uint64_t free = m_slots.size() - (m_tail - m_head);
    const uint64_t toEnd = m_slots.size() - m_tail % m_slots.size();
    return static_cast<size_t>(free < toEnd ? free : toEnd);
}

ImageBlocks::sDone ImageBlocks::OldestRun(uint64_t maxBytes, uint32_t& blocks)
{
    sDone run = Oldest();
    blocks = 1;
    if (m_level != 0 || !m_threads.empty() || run.failed)
        return run;
    // Every queued raw block is done: join the ones that follow in memory.
    uint64_t at = m_head + 1;
    while (at < m_tail && at % m_slots.size() != 0 && run.bytes == m_blockBytes * blocks) {
        const sSlot& next = m_slots[at % m_slots.size()];
        if (run.bytes + static_cast<uint64_t>(next.bytes) > maxBytes)
            break;
        run.adler = static_cast<uint32_t>(adler32_combine(run.adler, next.adler, static_cast<z_off_t>(next.bytes)));
        run.bytes += next.bytes;
        run.stored += next.stored;
        ++blocks;
        ++at;
    }
    return run;
}

void ImageBlocks::Work(sStream* stream)
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        while (!m_stop && m_claimed == m_tail) {
            ++m_idle;
            m_work.wait(hold);
            --m_idle;
        }
        if (m_stop)
            return;
        sSlot& slot = m_slots[m_claimed++ % m_slots.size()];
        hold.unlock();
        Process(slot, stream);
        hold.lock();
        slot.done = true;
        if (m_wanted != 0 && DoneRun() >= m_wanted)
            m_ready.notify_one();
    }
}
