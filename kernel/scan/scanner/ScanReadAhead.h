#pragma once
// ScanReadAhead: reads a device's sectors ahead of the scan into a
// small ring of large blocks, so that the device transfers overlap the
// finders' work, which reads the blocks in place. Two reader threads, each
// with a handle of its own, keep two transfers under way (a system handle
// opened for synchronous transfers takes them one at a time); without
// handles of their own one thread reads through the device's cached
// handle. It only prefetches: each part of a block is one plain transfer,
// tried once; whatever it could not read is left to the scan's own read,
// which asks about errors as ever. After a failure it plans nothing more
// until asked for sectors past that block. Only for devices whose reads go
// straight to the system handle (positioned transfers, safe from several
// threads at once).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/os/Win32Api.h"

class ScanReadAhead {
public:
    // The device's id and geometry as its transfers take them;
    // blockSectors: a whole number of tracks. Null when no thread or no
    // memory could be had: the caller then reads for itself. Opens the
    // readers' handles on the calling thread.
    static std::unique_ptr<ScanReadAhead> Start(uint8_t id, uint32_t bytesPerSector, uint32_t lbaMode,
                                                uint32_t heads, uint32_t sectorsPerTrack, uint32_t blockSectors);
    // Stops the readers (after their current transfers), waits for them
    // and closes their handles.
    ~ScanReadAhead();
    ScanReadAhead(const ScanReadAhead&) = delete;
    ScanReadAhead& operator=(const ScanReadAhead&) = delete;

    // The count sectors at sector, in place in the block that was read
    // ahead holding them all (waiting for a transfer under way); null when
    // the caller must read them itself. The bytes stay put until a later
    // call's keepFrom passes their block or the ring is stopped: blocks
    // holding sectors from keepFrom on are kept (keepFrom <= sector).
    // Reading ahead follows the requests: one outside what is read or
    // planned restarts it there, reading up to limit at most. Requests
    // start on track boundaries and never span two blocks.
    const uint8_t* Hold(int64_t sector, uint32_t count, int64_t limit, int64_t keepFrom);
    // Copies count sectors at sector into buffer when the blocks kept or
    // being read hold them all; false otherwise. Changes nothing of what
    // is read ahead.
    bool Peek(int64_t sector, uint32_t count, uint8_t* buffer);

private:
    enum : uint8_t { kReading = 0, kDone = 1 };
    struct sBlock {
        int64_t start = 0;
        uint32_t sectors = 0;
        uint32_t valid = 0; // sectors read, from start
        uint8_t state = kReading;
        bool writing = false; // a reader's transfer is under way into data
        std::unique_ptr<uint8_t[]> data;
    };

    ScanReadAhead(uint8_t id, uint32_t bytesPerSector, uint32_t lbaMode, uint32_t heads, uint32_t sectorsPerTrack,
                  uint32_t blockSectors);
    // A reader's loop; handle: its own, or INVALID_HANDLE_VALUE to read
    // through the device's cached handle.
    void Work(HANDLE handle);
    // The kept block holding sector, or null (under the lock).
    const sBlock* Find(int64_t sector) const;
    // The scan's waits for the readers (under the lock).
    template <class Predicate>
    void WaitForReaders(std::unique_lock<std::mutex>& g, Predicate ready)
    {
        m_scanWaiting = true;
        m_forScan.wait(g, ready);
        m_scanWaiting = false;
    }
    // Drops the kept blocks that end at or before sector (under the lock).
    void DropBefore(int64_t sector);
    // Reads a block's sectors in plain transfers; the sectors read.
    uint32_t ReadBlock(HANDLE handle, int64_t start, uint32_t sectors, uint8_t* data);

    uint8_t m_id;
    uint32_t m_bytesPerSector;
    uint32_t m_lbaMode;
    uint32_t m_heads;
    uint32_t m_sectorsPerTrack;
    uint32_t m_blockSectors;
    std::vector<sBlock> m_ring;
    // Under the lock: ring blocks [m_head, m_head + m_count), in sector
    // order; the reader plans the next block at m_next below m_limit.
    size_t m_head = 0;
    size_t m_count = 0;
    int64_t m_next = 0;
    int64_t m_limit = 0;
    uint64_t m_generation = 0; // counts restarts
    bool m_halted = true;      // nothing to read until a restart
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_forReaders; // a slot freed, a restart, the stop
    std::condition_variable m_forScan;    // a block done
    bool m_scanWaiting = false;
    std::vector<HANDLE> m_handles;
    std::vector<std::thread> m_threads;
};
