#include "ui/commands/CommandRun.h"

#include "app/AppModules.h"
#include "app/EventsMonitor.h"
#include "nodes/CommandContext.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<KernelSource> g_kernelSource{nullptr};
} // namespace

KernelSource SetKernelSource(KernelSource source)
{
    return g_kernelSource.exchange(source);
}

Root* CommandKernel()
{
    KernelSource source = g_kernelSource.load();
    return source ? source() : nullptr;
}

uint32_t RunCommandFrame(CCommandOptions& command, const char16_t* unknownError,
                         const std::function<uint32_t()>& body) noexcept
{
    return RunCommandFrame(command, dynamic_cast<CEventsMonitor*>(command.GetEvents()), unknownError, kExRetryable,
                           eEndReport::kOnCommand, body);
}

int32_t CountLiveTargets(const CMultiContext& targets)
{
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    int32_t live = 0;
    for (int32_t i = 0; i < targets.GetTargetCount(); ++i)
        live += targets.GetTarget(i) ? 1 : 0;
    return live;
}
