/*
 * Counts the processors in the process's affinity mask, falling back to the machine's count and
 * finally to 1.
 */
#include "kernel/os/Processors.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

uint32_t UsableProcessorCount()
{
    uint32_t count = 0;
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    // Each step clears the lowest set bit, so the loop runs once per processor: mask 1011 gives 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1)
            ++count;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = static_cast<uint32_t>(CPU_COUNT(&set));
#endif
    // Reached with 0 when the mask query failed; hardware_concurrency may itself answer 0.
    if (count == 0)
        count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}
