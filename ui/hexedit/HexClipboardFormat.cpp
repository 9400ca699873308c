/*
 * Works out how many bytes a paste takes from a clipboard block and how large a copy's two blocks
 * may get, as plain arithmetic on its arguments with no shared state.
 */
#include "ui/hexedit/HexClipboardFormat.h"

#include <cstring>

namespace hexclip {

size_t BinaryPasteLength(const uint8_t* block, size_t size)
{
    if (block && size >= kEndMarkerLength) {
        // The size test above keeps this subtraction from wrapping. With 20 bytes the loop first
        // tries position 5, the last one where 15 marker bytes fit, and goes down to 0, so the
        // first match is the last marker.
        for (size_t at = size - kEndMarkerLength + 1; at-- > 0;) {
            if (std::memcmp(block + at, kEndMarker, kEndMarkerLength) == 0)
                return at < kBlockCap ? at : static_cast<size_t>(kBlockCap);
        }
    }
    return size < kUnmarkedPasteCap ? size : static_cast<size_t>(kUnmarkedPasteCap);
}

size_t TextPasteLength(const uint8_t* block, size_t size)
{
    if (!block)
        return 0;
    const void* nul = std::memchr(block, 0, size);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - block) : size;
    return n < kBlockCap ? n : static_cast<size_t>(kBlockCap);
}

} // namespace hexclip

namespace hexclip {

namespace {
uint64_t Capped(uint64_t wanted, uint64_t add, uint64_t factor)
{
    // factor x wanted + add, at most the cap, without overflow.
    if (wanted >= kBlockCap)
        return kBlockCap;
    // The early return leaves wanted below 1 MiB, so doubling it stays far inside 64 bits.
    const uint64_t v = wanted * factor + add;
    return v < kBlockCap ? v : kBlockCap;
}
} // namespace

void CopyCapacities(CopyKind kind, uint64_t length, uint64_t& binaryCapacity, uint64_t& textCapacity)
{
    binaryCapacity = Capped(length, 16, 1);
    switch (kind) {
    case CopyKind::Hex:
        textCapacity = Capped(length, 1, 2);
        break;
    case CopyKind::Text:
        textCapacity = Capped(length, 1, 1);
        break;
    default:
        textCapacity = kBlockCap;
        break;
    }
}

} // namespace hexclip
