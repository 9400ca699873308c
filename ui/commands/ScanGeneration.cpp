/*
 * Keeps one process-wide scan count, atomic so that worker threads can raise it without a lock.
 */
#include "ui/commands/ScanGeneration.h"

#include <atomic>

namespace scanresults {
namespace {
std::atomic<uint32_t> g_generation{0};
}

void NoteScanEnded()
{
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Generation()
{
    return g_generation.load(std::memory_order_relaxed);
}
} // namespace scanresults
