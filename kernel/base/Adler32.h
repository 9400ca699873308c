#pragma once
// Adler-32 as zlib computes it (the images' block and stream sums), with a
// vector path where the processor has SSSE3 (AVX2 in 64-bit builds):
// summing a raw image must keep pace with the disk copy, and zlib's byte
// loop does not.
#include <cstddef>
#include <cstdint>

// The running sum of adler (1 to start) followed by length bytes.
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length);

// The same through zlib alone; the vector path is checked against it.
uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t length);
