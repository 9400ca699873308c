#pragma once
// What a mutation campaign takes from its environment: the number of cases
// (KV_FUZZ_CASES, or the factor KV_FUZZ_FACTOR) and the seed (KV_FUZZ_SEED), so that a run by hand can go
// on far longer, or elsewhere, than CI's fixed default.
#include <cstdint>

namespace kvtest {

// The positive decimal number in the variable, else the fallback.
uint32_t FuzzNumber(const char* variable, uint32_t fallback);
inline uint32_t FuzzCases(uint32_t fallback) { return FuzzNumber("KV_FUZZ_CASES", fallback); }
// Scales campaigns that run several kinds of cases, each its own count:
// KV_FUZZ_FACTOR times as many of each (default 1), with further seeds.
inline uint32_t FuzzFactor() { return FuzzNumber("KV_FUZZ_FACTOR", 1); }
// The seed given, added to the campaign's own (0 without one).
inline uint32_t FuzzSeed(uint32_t own) { return own + FuzzNumber("KV_FUZZ_SEED", 0); }

} // namespace kvtest
