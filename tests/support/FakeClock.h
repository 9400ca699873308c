#pragma once
// A settable clock for code that reads time through a clock function
// (CKProgress::SetClock), so tests drive time without sleeping. One clock per
// test program; set it at the start of each test.
#include <cstdint>

namespace kvtest {

class FakeClock {
public:
    // The function to install: the clock's current second.
    static uint32_t Now();
    static void Set(uint32_t seconds);
    static void Advance(uint32_t seconds);
};

} // namespace kvtest
