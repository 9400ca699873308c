#pragma once
// The image writer's blocks between their read and their write. Each block
// is compressed on its own (one zlib stream per block, as the image's index
// allows) or, for a raw image, only summed (Adler-32); the work runs on
// worker threads while the writer reads the blocks after it and writes the
// ones before. Blocks come back in the order they were queued. Buffers and
// zlib streams are made once at Start and reused for every block, and
// threads are woken only when one waits: a thread asleep for a new block,
// or the writer for a run of finished ones.
//
// Without threads (0 asked, or none could be started) each block is done
// at once on the caller's thread when queued. The slots' input buffers lie
// back to back, so a raw image reads and writes runs of blocks at once.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ImageBlocks {
public:
    // A finished block: what goes to the image and the Adler-32 of the
    // sectors it holds.
    struct sDone {
        const uint8_t* data = nullptr;
        uint32_t bytes = 0;  // the sectors' bytes
        uint32_t stored = 0; // bytes to write: compressed ones padded with zeros to the block unit
        uint32_t adler = 1;
        bool failed = false; // zlib could not compress it
    };

    // Raw blocks read and written together (no threads): about a megabyte.
    static constexpr uint32_t kRunBlocks = 16;

    ImageBlocks();
    ~ImageBlocks();
    ImageBlocks(const ImageBlocks&) = delete;
    ImageBlocks& operator=(const ImageBlocks&) = delete;

    // Blocks of up to blockBytes; level 1-9 compresses (zlib), 0 only sums.
    // threads: worker threads to start (0: none). False when memory or
    // zlib's streams run out.
    bool Start(size_t blockBytes, int level, uint32_t threads);
    // The worker threads running (0: the work is done on the caller's thread).
    uint32_t Threads() const { return static_cast<uint32_t>(m_threads.size()); }

    // A slot is free for another block.
    bool CanQueue() const { return m_tail - m_head < m_slots.size(); }
    // The free slot's buffer: the next block's sectors go there.
    uint8_t* Input() { return m_slots[m_tail % m_slots.size()].input; }
    // Free slots from Input's on, back to back in memory (the ring does not
    // wrap inside them): a read may fill that many blocks at once.
    size_t InputRoom() const;
    // Hands the block in Input's buffer, bytes long, to the workers; with
    // blocks > 1, that many blocks side by side from Input's on (at most
    // InputRoom), each bytes long.
    void Queue(uint32_t bytes, uint32_t blocks = 1);
    // Blocks queued and not yet released.
    bool Pending() const { return m_head != m_tail; }
    // The oldest pending block, once it is done (waits for it). Valid until
    // Release.
    sDone Oldest();
    // Raw blocks (level 0, no threads) only: the oldest pending blocks that
    // lie back to back, at most maxBytes together (always at least the
    // oldest one); blocks gets their count, adler the sum of them all.
    sDone OldestRun(uint64_t maxBytes, uint32_t& blocks);
    // The oldest block(s) were written: their slots are free again.
    void Release(uint32_t blocks = 1) { m_head += blocks; }

private:
    struct sSlot {
        uint8_t* input = nullptr; // in m_inputs
        std::unique_ptr<uint8_t[]> output; // compressed only
        uint32_t bytes = 0;
        uint32_t stored = 0;
        uint32_t adler = 1;
        bool failed = false;
        bool done = false; // under the lock
    };
    struct sStream;

    void Process(sSlot& slot, sStream* stream) const;
    void Work(sStream* stream);
    // Moves m_doneTo over the blocks done since (under the lock).
    uint64_t DoneRun();
    void StopThreads();

    int m_level = 0;
    size_t m_blockBytes = 0;
    std::unique_ptr<uint8_t[]> m_inputs; // every slot's input, in slot order
    std::vector<sSlot> m_slots;
    std::vector<std::unique_ptr<sStream>> m_streams; // one per thread, or one for the caller
    // Counted up, ring position modulo the slot count: [m_head, m_tail) are
    // queued, [m_claimed, m_tail) not yet taken by a worker, every block
    // below m_doneTo is done. m_head is the caller's alone; the others
    // change under the lock.
    uint64_t m_head = 0;
    uint64_t m_tail = 0;
    uint64_t m_claimed = 0;
    uint64_t m_doneTo = 0;
    uint32_t m_idle = 0;   // workers asleep
    uint64_t m_wanted = 0; // the caller sleeps until m_doneTo reaches this; 0 while it does not
    bool m_stop = false;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_ready;
    std::vector<std::thread> m_threads;
};
