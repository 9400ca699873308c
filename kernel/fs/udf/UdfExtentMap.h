#pragma once
// The extents of a UDF file or folder, from its allocation descriptors:
// byte ranges of the data and the partition blocks that hold them. Pieces
// of the list kept in allocation extent descriptors (type 3) are followed,
// each block once and only inside the partition; extents recorded as
// unwritten (types 1 and 2) read as zeros.
#include <cstdint>
#include <functional>
#include <vector>

struct sUdfExtent {
    uint64_t start = 0; // byte offset in the data
    uint64_t bytes = 0;
    uint32_t block = 0; // partition-relative
    bool zeros = false; // allocated or not, but not recorded
};

class CUdfExtentMap {
public:
    // Reads one partition-relative block into the buffer; false on error.
    typedef std::function<bool(uint32_t block, uint8_t* buffer)> BlockReader;

    // descriptors: the allocation area; adType 0 short, 1 long, 2 extended
    // (others give no extents). False when a continuation could not be
    // followed (what came before it is kept).
    bool Build(const uint8_t* descriptors, size_t bytes, uint8_t adType, uint32_t blockBytes,
               uint64_t partitionBlocks, uint16_t tagVersion, const BlockReader& read);

    const std::vector<sUdfExtent>& Extents() const { return m_extents; }
    // Bytes the extents cover.
    uint64_t Length() const { return m_extents.empty() ? 0 : m_extents.back().start + m_extents.back().bytes; }
    // The extent holding the offset; null past the last.
    const sUdfExtent* Find(uint64_t offset) const;

    // The most extents kept: a list beyond it is a damaged one.
    static constexpr size_t kMaxExtents = 1u << 20;

private:
    void Add(const uint8_t* descriptors, size_t bytes, uint8_t adType, std::vector<uint32_t>& next);
    std::vector<sUdfExtent> m_extents;
    uint64_t m_partitionBlocks = 0;
};
