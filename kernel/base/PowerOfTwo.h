#pragma once
// Power-of-two checks for sizes read from disk (sector, cluster and record
// sizes).
#include <cstdint>

// Index of the highest set bit; 0 for both 0 and 1.
uint32_t GetHighestSetBit(uint32_t v);

// Keeps value when it is a power of two between 2^minExp and 2^maxExp.
// Otherwise, with round set, moves it to the nearest power of two in that
// range (the higher one on a tie); without, replaces it by 2^defaultExp.
// minExp below 0 counts as 0, maxExp above 31 as 31, maxExp below minExp as
// minExp; defaultExp is clamped into the range. Returns true when the value
// was replaced.
bool NormalizePowerOfTwo(uint32_t& value, int8_t minExp, int8_t maxExp, int8_t defaultExp, bool round);
