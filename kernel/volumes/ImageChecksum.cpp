#include "kernel/volumes/ImageChecksum.h"

#include <new>
#include <system_error>
#include <zlib.h>

namespace {

// Ring size, threads (each sums every kThreads-th block), and the blocks
// gathered before the threads are woken. Waking the threads and waiting for
// them cost more than the cache the ring takes: with half the ring (about
// 4 MiB of 127-sector blocks) per wake-up the writer does not wait for them.
constexpr size_t kBuffers = 128;
constexpr size_t kThreads = 2;
constexpr uint64_t kBatch = 64;

} // namespace

ImageChecksum::~ImageChecksum()
{
    if (m_threaded) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
}

bool ImageChecksum::Start(size_t blockBytes)
{
    m_blockBytes = blockBytes;
    m_buffers.clear();
    for (size_t i = 0; i < kBuffers; ++i) {
        m_buffers.emplace_back(new (std::nothrow) uint8_t[blockBytes]);
        if (!m_buffers.back()) {
            m_buffers.pop_back();
            break;
        }
    }
    if (m_buffers.empty())
        return false;
    m_lengths.assign(m_buffers.size(), 0);
    m_values.assign(m_buffers.size(), 1);
    m_ready.assign(m_buffers.size(), 0);
    // Each thread takes every kThreads-th block: the ring must hold a
    // block for each.
    if (m_buffers.size() < 2 * kThreads)
        return true;
    m_threadCount = kThreads;
    try {
        for (size_t i = 0; i < kThreads; ++i)
            m_threads.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (m_threads.size() == kThreads) {
        m_threaded = true;
    } else if (!m_threads.empty()) {
        // Some started: they are stopped, and the sums taken here.
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }
    return true;
}

void ImageChecksum::Combine()
{
    const size_t ring = m_buffers.size();
    while (m_summed < m_added) {
        const size_t slot = static_cast<size_t>(m_summed % ring);
        if (!m_ready[slot])
            break;
        m_adler = static_cast<uint32_t>(adler32_combine(m_adler, m_values[slot], static_cast<z_off_t>(m_lengths[slot])));
        m_ready[slot] = 0;
        ++m_summed;
    }
}

uint8_t* ImageChecksum::Next()
{
    const size_t ring = m_buffers.size();
    if (m_threaded) {
        std::unique_lock<std::mutex> hold(m_lock);
        Combine();
        if (m_added - m_summed >= ring) {
            m_work.notify_all();
            m_done.wait(hold, [&] {
                Combine();
                return m_added - m_summed < ring;
            });
        }
    }
    return m_buffers[m_added % ring].get();
}

void ImageChecksum::Add(size_t bytes)
{
    const size_t ring = m_buffers.size();
    const size_t slot = static_cast<size_t>(m_added % ring);
    if (!m_threaded) {
        m_adler = static_cast<uint32_t>(adler32(m_adler, m_buffers[slot].get(), static_cast<uInt>(bytes)));
        ++m_added;
        m_summed = m_added;
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lengths[slot] = bytes;
        ++m_added;
        wake = m_added % kBatch == 0;
    }
    if (wake)
        m_work.notify_all();
}

uint32_t ImageChecksum::Value()
{
    if (!m_threaded)
        return m_adler;
    std::unique_lock<std::mutex> hold(m_lock);
    m_work.notify_all();
    m_done.wait(hold, [&] {
        Combine();
        return m_summed == m_added;
    });
    return m_adler;
}

void ImageChecksum::Work(size_t first)
{
    const size_t ring = m_buffers.size();
    uint64_t next = first; // this thread's next block
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_work.wait(hold, [&] { return m_stop || next < m_added; });
        if (next >= m_added)
            return; // stopped with nothing left
        // The blocks handed over are summed outside the lock; the caller
        // only fills buffers that are joined.
        const uint64_t to = m_added;
        while (next < to) {
            const size_t slot = static_cast<size_t>(next % ring);
            const size_t length = m_lengths[slot];
            hold.unlock();
            const uint32_t value = static_cast<uint32_t>(adler32(1, m_buffers[slot].get(), static_cast<uInt>(length)));
            hold.lock();
            m_values[slot] = value;
            m_ready[slot] = 1;
            next += m_threadCount;
        }
        m_done.notify_one();
    }
}
