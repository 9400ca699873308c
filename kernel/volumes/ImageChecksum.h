#pragma once
// The image's running Adler-32 (zlib's) taken on other threads, so that it
// overlaps the reads and writes of the blocks that follow. Blocks are
// handed over in image order in buffers this object owns; each is summed
// alone and joined in order with adler32_combine, so the value is the same
// as adler32 over all of them in one go. Without threads (none could be
// started) the sums are taken at once on the caller's thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ImageChecksum {
public:
    ImageChecksum() = default;
    ~ImageChecksum();
    ImageChecksum(const ImageChecksum&) = delete;
    ImageChecksum& operator=(const ImageChecksum&) = delete;

    // Buffers of blockBytes each; false when memory runs out.
    bool Start(size_t blockBytes);
    // A buffer for the next block (waits while all are still being summed).
    uint8_t* Next();
    // The block last given by Next, bytes long, joins the sum.
    void Add(size_t bytes);
    // The sum of every block added (waits for the thread).
    uint32_t Value();

private:
    void Work(size_t first);
    // Joins the blocks summed, in order (under the lock).
    void Combine();

    size_t m_blockBytes = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
    std::vector<size_t> m_lengths;
    std::vector<uint32_t> m_values; // a block's own sum
    std::vector<uint8_t> m_ready;   // its sum is taken
    // Ring positions, counted up: [m_summed, m_added) are not yet joined,
    // m_added is the buffer handed out by Next.
    uint64_t m_added = 0;
    uint64_t m_summed = 0;
    uint32_t m_adler = 1;
    bool m_stop = false;
    bool m_threaded = false;
    size_t m_threadCount = 0;
    std::mutex m_lock;
    std::condition_variable m_work; // the threads wait for blocks
    std::condition_variable m_done; // the caller waits for sums
    std::vector<std::thread> m_threads;
};
