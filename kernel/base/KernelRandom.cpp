/*
 * Runs a linear congruential generator on one atomic seed and fills buffers from it or from a
 * short repeated pattern. Setting the same seed repeats the sequence, provided no other thread
 * draws numbers meanwhile.
 */
#include "kernel/base/KernelRandom.h"

#include <atomic>
#include <ctime>

namespace {

// Seconds since 1970 on the local clock (not UTC), as the seed's start.
uint32_t LocalSecondsSince1970()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &now) != 0)
        return static_cast<uint32_t>(now);
#else
    if (localtime_r(&now, &local) == nullptr)
        return static_cast<uint32_t>(now);
#endif
    // Days from the civil date (proleptic Gregorian calendar).
    int64_t y = static_cast<int64_t>(local.tm_year) + 1900;
    const int64_t m = local.tm_mon + 1;
    // January and February count with the previous year, which puts the leap day last. 1 January
    // 1970 gives era 4, doe 135080 and days 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    const int64_t seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<uint32_t>(seconds);
}

std::atomic<uint32_t> g_seed{LocalSecondsSince1970()};

} // namespace

uint32_t NextRandom()
{
    uint32_t seed = g_seed.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // A failed exchange reloads seed, so the step is recomputed and no concurrent update is
        // lost.
        next = seed * 214013u + 2531011u;
    } while (!g_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    return next;
}

uint32_t GetRandomSeed() { return g_seed.load(std::memory_order_relaxed); }

void SetRandomSeed(uint32_t seed) { g_seed.store(seed, std::memory_order_relaxed); }

void FillPattern(void* buffer, size_t length, uint32_t pattern, uint32_t patternLength)
{
    uint8_t* b = static_cast<uint8_t*>(buffer);
    if (patternLength == 0) {
        // The low bits of this generator are weak: bit 0 merely alternates.
        for (size_t i = 0; i < length; ++i)
            b[i] = static_cast<uint8_t>(NextRandom() >> 16);
        return;
    }
    if (patternLength > 4)
        patternLength = 4;
    // Pattern 0x1234 with length 2 fills three bytes as 34 12 34.
    for (size_t i = 0; i < length; ++i)
        b[i] = static_cast<uint8_t>(pattern >> (8 * (i % patternLength)));
}
