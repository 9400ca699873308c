/*
 * Keeps the factory in a process-wide atomic, so one thread can swap it while another creates
 * sets; each creation loads it once.
 */
#include "app/CommandSets.h"

#include <atomic>

namespace {

std::atomic<CommandSetsFactory> g_factory{nullptr};

} // namespace

CommandSetsFactory SetCommandSetsFactory(CommandSetsFactory factory)
{
    return g_factory.exchange(factory);
}

std::unique_ptr<CCommandSetsBase> CreateCommandSets(Events* sink)
{
    CommandSetsFactory factory = g_factory.load();
    return factory ? factory(sink) : nullptr;
}
