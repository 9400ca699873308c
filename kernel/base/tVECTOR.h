#pragma once
// The kernel's segmented vector: an array split into blocks of at most 1 MiB.
// The public interfaces take sector buffers in it and the kernel keeps its
// long lists in it (devices, partitions, entries, runs, scan results);
// elsewhere the kernel also uses the standard containers.
// Very large lists (millions of MFT records or scan results) never need one
// huge contiguous allocation, and growing never moves a full block, so the
// addresses of elements in full blocks stay valid.
//
// Element i lives in block i / block size at position i % block size. The
// capacity is a whole number of steps of about 1 KiB worth of elements;
// every block but the last holds exactly block-size elements. Allocation failures are
// answered with 0, never with an exception, and leave the vector unchanged.
// Element access out of range answers the fill element.
//
// Elements are plain data (numbers, pointers, on-disk records): they are
// copied byte-wise and never destroyed. The vector does not own what
// pointer elements point to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Where a vector's blocks and its block-pointer array come from. Tests
// substitute a heap that runs out on demand.
struct CKVectorHeap {
    static void* Allocate(size_t bytes) noexcept { return std::malloc(bytes); }
    static void Free(void* p) noexcept { std::free(p); }
};

template <typename T, typename Heap = CKVectorHeap>
class tVECTOR {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "tVECTOR holds plain data only");

public:
    // Elements added to the capacity at a time: 1024 bytes worth, at least one.
    static constexpr uint16_t kGrowStep = sizeof(T) >= 1024 ? 1 : static_cast<uint16_t>(1024 / sizeof(T));
    // Elements per block: what fits in 1 MiB, a whole number of steps, at least one step.
    static constexpr uint32_t kBlockSize =
        (1048576 / sizeof(T)) / kGrowStep > 0 ? static_cast<uint32_t>((1048576 / sizeof(T)) / kGrowStep * kGrowStep)
                                              : kGrowStep;

    tVECTOR() noexcept = default;
    virtual ~tVECTOR() { RemoveAll(); }

    tVECTOR(const tVECTOR&) = delete;
    tVECTOR& operator=(const tVECTOR&) = delete;

    // Frees every block and the pointer array; count and capacity become 0.
    void RemoveAll() noexcept
    {
        if (m_blocks) {
            const uint32_t blocks = BlockCount();
            for (uint32_t b = 0; b < blocks; ++b)
                Heap::Free(m_blocks[b]);
            Heap::Free(m_blocks);
        }
        m_blocks = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // Appends x. Returns 1, or 0 when memory ran out (the vector is unchanged).
    int Add(const T& x) noexcept
    {
        if (m_count == m_capacity) {
            // A partial last block doubles (up to the block size) rather than
            // growing by one step, so filling a block copies each element a
            // few times instead of once per step.
            const uint32_t last = LastBlockSlots();
            uint32_t extra = kGrowStep;
            if (last < kBlockSize && last > 0)
                extra = last < kBlockSize - last ? last : kBlockSize - last;
            const uint64_t wanted = static_cast<uint64_t>(m_capacity) + extra;
            if (wanted > UINT32_MAX || !GrowCapacity(static_cast<uint32_t>(wanted)))
                return 0;
        }
        // A slot left behind by a shrink is simply overwritten.
        *Slot(m_count) = x;
        ++m_count;
        return 1;
    }

    // Element i, or the fill element when i is at or past the count.
    T* GetAt(uint32_t i) noexcept
    {
        if (i >= m_count || !m_blocks)
            return &m_fill;
        T* block = m_blocks[i / kBlockSize];
        return block ? block + i % kBlockSize : &m_fill;
    }
    const T* GetAt(uint32_t i) const noexcept { return const_cast<tVECTOR*>(this)->GetAt(i); }

    // Stores x at i; 0 when i is at or past the count.
    int SetAt(uint32_t i, const T& x) noexcept
    {
        if (i >= m_count || !m_blocks || !m_blocks[i / kBlockSize])
            return 0;
        *Slot(i) = x;
        return 1;
    }

    // Drops and returns the last element (the fill element when empty).
    // The memory is kept for later growth.
    T RemoveLast() noexcept
    {
        if (m_count == 0)
            return m_fill;
        --m_count;
        return *Slot(m_count);
    }

    // Removes element i, moving every later element down by one. Returns the
    // removed element, or the fill element (changing nothing) when i is at or
    // past the count.
    T RemoveAt(uint32_t i) noexcept
    {
        if (i >= m_count)
            return m_fill;
        const T removed = *Slot(i);
        uint32_t j = i;
        while (j + 1 < m_count) {
            // Shift the used part of j's block down, then pull in the first
            // element of the next block.
            const uint32_t b = j / kBlockSize;
            const uint64_t blockEnd = static_cast<uint64_t>(b + 1) * kBlockSize;
            const uint32_t last = static_cast<uint32_t>((blockEnd < m_count ? blockEnd : m_count) - 1);
            T* block = m_blocks[b];
            if (last > j)
                std::memmove(static_cast<void*>(block + j % kBlockSize), block + j % kBlockSize + 1,
                             (last - j) * sizeof(T));
            if (last + 1 >= m_count)
                break;
            block[last % kBlockSize] = m_blocks[b + 1][0];
            j = last + 1;
        }
        --m_count;
        return removed;
    }

    uint32_t GetCount() const noexcept { return m_count; }
    uint32_t GetCapacity() const noexcept { return m_capacity; }

    // Makes the count n. New elements, and slots that come back after an
    // earlier shrink, read as the fill element. Shrinking only lowers the
    // count. Returns 1, or 0 when memory ran out or n is beyond what the
    // vector can address (the vector is unchanged).
    int SetSize(uint32_t n) noexcept
    {
        const uint32_t oldCapacity = m_capacity;
        if (n > m_capacity) {
            const uint64_t wanted = (static_cast<uint64_t>(n) + kGrowStep - 1) / kGrowStep * kGrowStep;
            if (wanted > UINT32_MAX || !GrowCapacity(static_cast<uint32_t>(wanted)))
                return 0;
        }
        // Slots between the count and the old capacity may hold what an
        // earlier, larger count left there; the new ones are filled already.
        if (n > m_count)
            Fill(m_count, n < oldCapacity ? n : oldCapacity);
        m_count = n;
        return 1;
    }

    // Becomes a copy of other's elements (not of its fill element).
    // Returns 1, or 0 when memory ran out (this vector is then empty).
    int Copy(const tVECTOR& other) noexcept
    {
        if (&other == this)
            return 1;
        RemoveAll();
        if (!SetSize(other.m_count))
            return 0;
        for (uint32_t done = 0; done < m_count; done += kBlockSize) {
            const uint32_t left = m_count - done;
            std::memcpy(static_cast<void*>(m_blocks[done / kBlockSize]), other.m_blocks[done / kBlockSize],
                        (left < kBlockSize ? left : kBlockSize) * sizeof(T));
        }
        return 1;
    }

    // True when all elements lie in block 0 (count below the block size), so
    // the data can be handed to the operating system as one buffer. *n gets
    // min(count, block size).
    bool IsSingleBlock(uint32_t* n = nullptr) const noexcept
    {
        if (n)
            *n = m_count < kBlockSize ? m_count : kBlockSize;
        return m_count < kBlockSize;
    }

    // Raw pointer of block i; null when there is no such block.
    T* GetBlock(uint16_t i) noexcept { return m_blocks && i < BlockCount() ? m_blocks[i] : nullptr; }
    const T* GetBlock(uint16_t i) const noexcept { return const_cast<tVECTOR*>(this)->GetBlock(i); }

    // The value of unwritten slots and of out-of-range access.
    const T& GetFill() const noexcept { return m_fill; }
    void SetFill(const T& fill) noexcept { m_fill = fill; }

    uint16_t GetGrowStep() const noexcept { return kGrowStep; }
    uint32_t GetBlockSize() const noexcept { return kBlockSize; }

private:
    uint32_t BlockCount() const noexcept { return m_capacity ? (m_capacity - 1) / kBlockSize + 1 : 0; }

    // Slots of the last block (0 when there is none).
    uint32_t LastBlockSlots() const noexcept
    {
        return m_capacity ? m_capacity - (BlockCount() - 1) * kBlockSize : 0;
    }

    T* Slot(uint32_t i) noexcept { return m_blocks[i / kBlockSize] + i % kBlockSize; }

    void Fill(uint32_t from, uint32_t to) noexcept
    {
        while (from < to) {
            const uint32_t inBlock = kBlockSize - from % kBlockSize;
            const uint32_t n = to - from < inBlock ? to - from : inBlock;
            T* p = Slot(from);
            for (uint32_t k = 0; k < n; ++k)
                p[k] = m_fill;
            from += n;
        }
    }

    static T* AllocateSlots(uint32_t slots) noexcept
    {
        return static_cast<T*>(Heap::Allocate(static_cast<size_t>(slots) * sizeof(T)));
    }

    // Raises the capacity to e (a multiple of the step, above the capacity):
    // a partial last block is reallocated larger (its old slots copied), then
    // new blocks are appended. Every allocation is made before anything is
    // changed, so a failure frees what it got and leaves the vector as it was.
    bool GrowCapacity(uint32_t e) noexcept
    {
        // On a 32-bit build the total must fit in the address space at all.
        if (static_cast<uint64_t>(e) > kMaxElements)
            return false;
        const uint32_t oldBlocks = BlockCount();
        const uint32_t newBlocks = (e - 1) / kBlockSize + 1;
        const uint32_t lastSlots = LastBlockSlots();
        const bool partial = oldBlocks && lastSlots < kBlockSize;

        T** pointers = m_blocks;
        if (newBlocks > oldBlocks) {
            pointers = static_cast<T**>(Heap::Allocate(static_cast<size_t>(newBlocks) * sizeof(T*)));
            if (!pointers)
                return false;
        }
        T* grown = nullptr;
        uint32_t grownSlots = 0;
        if (partial) {
            const uint32_t room = lastSlots + (e - m_capacity);
            grownSlots = room < kBlockSize ? room : kBlockSize;
            grown = AllocateSlots(grownSlots);
            if (!grown) {
                if (pointers != m_blocks)
                    Heap::Free(pointers);
                return false;
            }
        }
        for (uint32_t b = oldBlocks; b < newBlocks; ++b) {
            const uint32_t left = e - b * kBlockSize;
            pointers[b] = AllocateSlots(left < kBlockSize ? left : kBlockSize);
            if (!pointers[b]) {
                for (uint32_t k = oldBlocks; k < b; ++k)
                    Heap::Free(pointers[k]);
                Heap::Free(grown);
                Heap::Free(pointers);
                return false;
            }
        }

        // Everything is in hand: nothing below can fail.
        if (pointers != m_blocks) {
            if (oldBlocks)
                std::memcpy(static_cast<void*>(pointers), m_blocks, oldBlocks * sizeof(T*));
            Heap::Free(m_blocks);
            m_blocks = pointers;
        }
        const uint32_t oldCapacity = m_capacity;
        if (partial) {
            T* old = m_blocks[oldBlocks - 1];
            std::memcpy(static_cast<void*>(grown), old, lastSlots * sizeof(T));
            Heap::Free(old);
            m_blocks[oldBlocks - 1] = grown;
        }
        m_capacity = e;
        Fill(oldCapacity, e);
        return true;
    }

    static constexpr uint64_t kMaxElements = SIZE_MAX / sizeof(T);

    T m_fill{};
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    T** m_blocks = nullptr;
};
