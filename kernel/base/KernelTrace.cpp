#include "kernel/base/KernelTrace.h"

#include "kernel/base/WriteTrace.h"

#include <atomic>

uint32_t KernelTrace(uint32_t level, const char16_t* text, uint32_t value1, uint32_t value2)
{
    // Tells the sink a new process starts tracing.
    static std::atomic<bool> started{false};
    if (!started.exchange(true))
        WriteTrace(0, nullptr, 0, 0);
    WriteTrace(level, text, value1, value2);
    return 0;
}
