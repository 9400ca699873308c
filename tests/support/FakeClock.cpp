/*
 * Keeps one atomic count of seconds that threads may read and move at once, and that carries over
 * between tests.
 */
#include "tests/support/FakeClock.h"

#include <atomic>

namespace kvtest {

static std::atomic<uint32_t> g_now{1000000};

uint32_t FakeClock::Now()
{
    return g_now.load();
}

void FakeClock::Set(uint32_t seconds)
{
    g_now.store(seconds);
}

void FakeClock::Advance(uint32_t seconds)
{
    g_now.fetch_add(seconds);
}

} // namespace kvtest
