#pragma once
// The kernel's pseudo-random numbers (new disk signatures and GUIDs) and
// pattern fills. The seed is process-wide; it starts as the local time in
// seconds since 1970.
#include <cstddef>
#include <cstdint>

// seed = seed * 214013 + 2531011 (mod 2^32); returns the new seed.
uint32_t NextRandom();
uint32_t GetRandomSeed();
void SetRandomSeed(uint32_t seed);

// Repeats the low patternLength bytes of pattern (low byte first, 1 to 4;
// more counts as 4) over the buffer, the last copy cut to fit. patternLength 0
// fills each byte with bits 16-23 of a fresh NextRandom value.
void FillPattern(void* buffer, size_t length, uint32_t pattern, uint32_t patternLength);
