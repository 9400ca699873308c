#pragma once
// The campaigns' watchdog, set as the kernel's events sink while it lives.
#include "tests/support/WalkWatchdog.h"

namespace optest {

class Watchdog : public kvtest::WalkWatchdog {
public:
    Watchdog(uint64_t folderReads, uint64_t polls) : WalkWatchdog(folderReads, polls) { SetKernelEvents(this); }
    ~Watchdog() override { SetKernelEvents(nullptr); }
};

} // namespace optest
