/*
 * Decodes allocation descriptors into a list of extents and looks up offsets in it. Build adds the
 * descriptors of the given area, then those of each continuation block, checking the block's
 * number, tag and length before use. Add places every extent where the last one ends, so the list
 * stays sorted and without gaps, which the binary search in Find relies on.
 */
#include "kernel/fs/udf/UdfExtentMap.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/udf/UdfDescriptors.h"
#include "kernel/fs/udf/UdfLayout.h"

#include <algorithm>
#include <set>

namespace {

constexpr uint32_t kLengthMask = 0x3FFFFFFF;
constexpr uint32_t kTypeRecorded = 0, kTypeContinuation = 3;

} // namespace

void CUdfExtentMap::Add(const uint8_t* d, size_t bytes, uint8_t adType, std::vector<uint32_t>& next)
{
    const uint32_t each = udf::AdBytes(adType);
    if (each == 0)
        return;
    for (size_t at = 0; at + each <= bytes && m_extents.size() < kMaxExtents; at += each) {
        // The top two bits are the type and the low 30 the length: 0x40000800 is type 1 with 2048
        // bytes.
        const uint32_t field = le::Load32(d + at);
        const uint32_t length = field & kLengthMask;
        const uint32_t type = field >> 30;
        const uint32_t block = le::Load32(d + at + (adType == udf::AdType::Extended ? 12 : 4));
        // A length of 0 ends the list.
        if (length == 0)
            return;
        // A continuation ends this piece, and descriptors after it are ignored. One call thus adds
        // at most one block to next, which keeps the pieces in data order.
        if (type == kTypeContinuation) {
            next.push_back(block);
            return;
        }
        sUdfExtent e;
        e.start = Length();
        e.bytes = length;
        e.block = block;
        e.zeros = type != kTypeRecorded;
        m_extents.push_back(e);
    }
}

bool CUdfExtentMap::Build(const uint8_t* descriptors, size_t bytes, uint8_t adType, uint32_t blockBytes,
                          uint64_t partitionBlocks, uint16_t tagVersion, const BlockReader& read)
{
    m_extents.clear();
    m_partitionBlocks = partitionBlocks;
    std::vector<uint32_t> next;
    Add(descriptors, bytes, adType, next);
    std::set<uint32_t> seen;
    std::vector<uint8_t> block(blockBytes);
    while (!next.empty()) {
        const uint32_t at = next.back();
        next.pop_back();
        // The set of visited blocks ends a chain that loops back on itself.
        if (at >= partitionBlocks || !seen.insert(at).second || m_extents.size() >= kMaxExtents)
            return false;
        if (!read || !read(at, block.data()))
            return false;
        if (udf::TagIdentifier(block.data()) != udf::TagId::AllocationExtent ||
            !udf::CheckTag(block.data(), tagVersion, at, blockBytes))
            return false;
        const uint64_t length = le::Load32(block.data() + udf::kAedLength);
        if (udf::kAedFixed + length > blockBytes)
            return false;
        Add(block.data() + udf::kAedFixed, static_cast<size_t>(length), adType, next);
    }
    return true;
}

const sUdfExtent* CUdfExtentMap::Find(uint64_t offset) const
{
    // Finds the first extent starting after the offset, then steps back one. With starts 0 and
    // 2048, offset 2048 lands in the second extent.
    auto it = std::upper_bound(m_extents.begin(), m_extents.end(), offset,
                               [](uint64_t o, const sUdfExtent& e) { return o < e.start; });
    if (it == m_extents.begin())
        return nullptr;
    --it;
    return offset - it->start < it->bytes ? &*it : nullptr;
}
