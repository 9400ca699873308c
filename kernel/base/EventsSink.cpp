#include "kernel/base/EventsSink.h"

#include <atomic>

// Installed on one thread, read by the command threads.
static std::atomic<Events*> g_sink{nullptr};

Events* GetKernelEvents()
{
    return g_sink.load(std::memory_order_acquire);
}

void SetKernelEvents(Events* sink)
{
    g_sink.store(sink, std::memory_order_release);
}
