/*
 * Shared groundwork for command threads: running a body in the common frame, reaching the open
 * kernel, counting surviving targets, resetting the views and formatting geometry. The only state
 * kept here is the installed kernel source, so CommandKernel gives null until SetKernelSource
 * supplies one. CountLiveTargets takes the kernel lock itself, while CommandKernel relies on its
 * caller's.
 */
#include "ui/commands/CommandRun.h"

#include "app/AppModules.h"
#include "app/EventsMonitor.h"
#include "app/KernelHold.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeTypes.h"
#include "ui/commands/CommandText.h"

#include <atomic>
#include <cassert>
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
    assert(KernelLockHeldHere());
    // Loaded once into a local, so a swap to null on another thread cannot fall between the test
    // and the call.
    KernelSource source = g_kernelSource.load();
    return source ? source() : nullptr;
}

uint32_t RunCommandFrame(CCommandOptions& command, const char16_t* unknownError,
                         const std::function<uint32_t()>& body) noexcept
{
    // The cast yields null when the command's events object is not a CEventsMonitor.
    return RunCommandFrame(command, dynamic_cast<CEventsMonitor*>(command.GetEvents()), unknownError, kExRetryable,
                           eEndReport::kOnCommand, body);
}

int32_t CountLiveTargets(const CMultiContext& targets)
{
    // Held across the whole loop; the count can be outdated once the lock is released.
    CKernelHold kernel;
    int32_t live = 0;
    for (int32_t i = 0; i < targets.GetTargetCount(); ++i)
        live += targets.GetTarget(i) ? 1 : 0;
    return live;
}

void SendViewsReset(const std::vector<CNode*>& nodes)
{
    // With an empty list only the four general notices below go out.
    for (CNode* node : nodes)
        nodenotify::Send(nodenotify::kNodeReset, 0x900, node, nullptr);
    nodenotify::Send(nodenotify::kOpenInHexEditor, 0x10, nullptr, nullptr);
    nodenotify::Send(nodenotify::kNodeOpen, 0x2, nullptr, nullptr);
    nodenotify::Send(nodenotify::kNodeSelected, 0x2, nullptr, nullptr);
    nodenotify::Send(nodenotify::kClearViews, 0x2, nullptr, nullptr);
}

std::u16string GeometryRows(const sNodeGeometry& g, const std::u16string& indent)
{
    using commandtext::Decimal;
    using commandtext::Padded;
    std::u16string text;
    // Label literals are 21 characters wide, keeping values aligned: 512 gets 17 spaces before it.
    text += indent + u"LBA mode:            " + Padded(commandtext::YesNo(g.lbaMode != 0), 20) + u"\n";
    text += indent + u"Cylinders:           " + Padded(Decimal(g.cylinders), 20) + u"\n";
    text += indent + u"Tracks per Cylinder: " + Padded(Decimal(g.tracksPerCylinder), 20) + u"\n";
    text += indent + u"Sectors per Track:   " + Padded(Decimal(g.sectorsPerTrack), 20) + u"\n";
    text += indent + u"Bytes per Sector:    " + Padded(Decimal(g.bytesPerSector), 20) + u"\n";
    return text;
}
