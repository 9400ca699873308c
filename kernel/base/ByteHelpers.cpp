/*
 * Fills, copies and compares raw byte ranges of explicit length.
 */
#include "kernel/base/ByteHelpers.h"

#include <cstring>

void SetBytes(void* buffer, uint8_t value, size_t length)
{
    // The C library requires valid pointers even for zero bytes, so this test lets callers pass
    // null with length 0.
    if (length != 0)
        std::memset(buffer, value, length);
}

void CopyBytes(void* destination, const void* source, size_t length)
{
    if (length != 0)
        std::memmove(destination, source, length);
}

int CompareBytes(const void* a, size_t lengthA, const void* b, size_t lengthB)
{
    const uint8_t* pa = static_cast<const uint8_t*>(a);
    const uint8_t* pb = static_cast<const uint8_t*>(b);
    // If either range is empty, common is 0 and neither pointer is read.
    const size_t common = lengthA < lengthB ? lengthA : lengthB;
    for (size_t i = 0; i < common; ++i)
        if (pa[i] != pb[i])
            return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
    if (lengthA == lengthB)
        return 0;
    return lengthA < lengthB ? -1 : 1;
}
