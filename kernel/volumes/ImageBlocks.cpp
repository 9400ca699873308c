#include "kernel/volumes/ImageBlocks.h"

#include "kernel/devices/ImageFormat.h"

#include <cstring>
#include <new>
#include <system_error>
#include <zlib.h>

namespace {

// Slots per worker thread: while the caller writes a run of finished
// blocks and reads the next ones, the threads work on the other half.
constexpr uint64_t kSlotsPerThread = 8;
constexpr uint64_t kMaxSlots = 128;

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
    uint64_t slots = threads == 0 ? 1 : kSlotsPerThread * threads;
    if (slots > kMaxSlots)
        slots = kMaxSlots;
    m_slots.resize(static_cast<size_t>(slots));
    for (sSlot& slot : m_slots) {
        slot.input.reset(new (std::nothrow) uint8_t[blockBytes]);
        if (m_level != 0)
            slot.output.reset(new (std::nothrow) uint8_t[ImageFormat::StoredBufferBytes()]);
        if (!slot.input || (m_level != 0 && !slot.output))
            return false;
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
        slot.adler = static_cast<uint32_t>(adler32(1, slot.input.get(), slot.bytes));
        slot.stored = slot.bytes;
        return;
    }
    z_stream& z = stream->z;
    const uint32_t room = ImageFormat::StoredBufferBytes();
    if (deflateReset(&z) != Z_OK) {
        slot.failed = true;
        return;
    }
    z.next_in = slot.input.get();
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

void ImageBlocks::Queue(uint32_t bytes)
{
    sSlot& slot = m_slots[m_tail % m_slots.size()];
    slot.bytes = bytes;
    if (m_threads.empty()) {
        Process(slot, m_streams.empty() ? nullptr : m_streams.front().get());
        ++m_tail;
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        slot.done = false;
        ++m_tail;
        wake = m_idle > 0;
    }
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
    done.data = m_level == 0 ? slot.input.get() : slot.output.get();
    done.bytes = slot.bytes;
    done.stored = slot.stored;
    done.adler = slot.adler;
    done.failed = slot.failed;
    return done;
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
