#pragma once
// Raw images where another processor can run a thread: the thread reads the
// blocks ahead of the writer in long runs (ImageRunReader) into a ring and
// sums them, while the writer writes the blocks before it straight from the
// ring. Reading and writing then overlap, each copy on its own processor.
//
// Runs start on multiples of kRunBlocks blocks from the image's first block
// and end at the next one, or at the last whole block (a short last block
// is a run of its own), as the writer's own long reads do. The thread
// sleeps while the ring is full and is woken once two runs fit. A run the thread cannot read is left to the writer: Oldest
// hands it over unread, the writer reads its blocks into their places as it
// reads any block (ReadSectors, with its retries, zeros and questions) and
// says so with Filled; the thread goes on after the run once all of it is.
// A damaged stretch is so never read twice at length.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ImageRunReader;

class ImageReadAhead {
public:
    // Blocks side by side in the ring, the oldest not yet written.
    struct sRun {
        uint8_t* data = nullptr;
        uint64_t block = 0;   // the first one's number from the image's first
        uint32_t blocks = 0;
        uint32_t bytes = 0;   // read: their bytes together
        uint32_t adler = 1;   // read: of them all
        bool unread = false;  // for the writer to read: the rest of a run the thread could not
    };

    static constexpr uint32_t kRunBlocks = 16;

    // The image's sectors [first, first + sectors) in blocks of perBlock
    // (the last may be shorter), read through runs, whose handle must be
    // open (ImageRunReader::CanRead); it is the thread's from Start on.
    ImageReadAhead(ImageRunReader& runs, int64_t first, uint64_t sectors, uint32_t perBlock, uint32_t bytesPerSector);
    // Stops the thread after its current read and waits for it.
    ~ImageReadAhead();
    ImageReadAhead(const ImageReadAhead&) = delete;
    ImageReadAhead& operator=(const ImageReadAhead&) = delete;

    // False when the ring's memory or the thread cannot be had.
    bool Start();
    // Blocks not yet released.
    bool Pending() const { return m_head < m_blockCount; }
    // The oldest blocks not yet released (waits for the thread): read ones
    // back to back, at most maxBytes together (always the oldest one), or
    // the unread ones of a run the thread could not read.
    sRun Oldest(uint64_t maxBytes);
    // The writer has read the first `blocks` of the unread ones into their
    // places: they are summed and taken as read.
    void Filled(uint32_t blocks);
    // The oldest blocks were written: their places are free again.
    void Release(uint32_t blocks);

    int64_t FirstSector(uint64_t block) const { return m_first + static_cast<int64_t>(block * m_perBlock); }
    uint32_t SectorsOf(uint64_t block) const;

private:
    uint8_t* Place(uint64_t block) const { return m_ring + (block % m_places) * m_blockBytes; }
    // Where the run from block `from` ends.
    uint64_t RunEnd(uint64_t from) const;
    // Sums blocks [from, to) in place.
    void Sum(uint64_t from, uint64_t to);
    void Work();

    ImageRunReader& m_runs;
    int64_t m_first;
    uint64_t m_sectors;
    uint32_t m_perBlock;
    uint32_t m_bytesPerSector;
    size_t m_blockBytes;
    uint64_t m_blockCount;
    uint64_t m_places = 0; // a whole number of runs: no run wraps round the ring
    std::unique_ptr<uint8_t[]> m_memory;
    uint8_t* m_ring = nullptr; // on a page boundary in m_memory
    std::vector<uint32_t> m_adlers; // per place
    // Block numbers, under the lock: [m_head, m_ready) are read and summed,
    // [m_ready, m_unreadEnd) were left unread (m_halted) for the writer, the
    // thread reads from m_next on.
    uint64_t m_head = 0;
    uint64_t m_ready = 0;
    uint64_t m_unreadEnd = 0;
    uint64_t m_next = 0;
    bool m_halted = false;
    bool m_stop = false;
    bool m_writerWaits = false;
    bool m_readerWaits = false;
    uint64_t m_wakeAt = 0; // the writer wakes the waiting thread once m_head reaches it
    std::mutex m_lock;
    std::condition_variable m_forWriter;
    std::condition_variable m_forReader;
    std::thread m_thread;
};
