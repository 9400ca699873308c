#pragma once
// The disk bar list's scrolling: rows of one height from the top, and the
// offset that brings a row wholly into view with the least movement.
#include <cstdint>

namespace partview {

// The vertical offset after bringing row `index` into view, from offset
// `offset` with `clientHeight` pixels shown.
constexpr int32_t RowScrollOffset(int32_t index, int32_t rowHeight, int32_t offset, int32_t clientHeight)
{
    const int32_t top = index * rowHeight;
    const int32_t bottom = top + rowHeight;
    if (top < offset)
        return top;
    if (bottom > offset + clientHeight)
        return bottom - clientHeight > 0 ? bottom - clientHeight : 0;
    return offset;
}

} // namespace partview
