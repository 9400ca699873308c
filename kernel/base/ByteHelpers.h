#pragma once
// Byte fill, copy and compare for kernel buffers.
#include <cstddef>
#include <cstdint>

// Fills length bytes with value; length 0 does nothing.
void SetBytes(void* buffer, uint8_t value, size_t length);
// Copies length bytes; the two areas may overlap.
void CopyBytes(void* destination, const void* source, size_t length);
// Compares the common prefix as unsigned bytes: the first difference gives
// a byte minus b byte; otherwise -1 when a is shorter, 1 when longer, 0 when
// both are equal.
int CompareBytes(const void* a, size_t lengthA, const void* b, size_t lengthB);
