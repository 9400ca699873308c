/*
 * Keeps one process-wide hook in an atomic pointer, so swapping and calling it need no lock.
 */
#include "ui/controls/HandlerHook.h"

#include <atomic>

namespace {
std::atomic<HandlerHook> g_hook{nullptr};
} // namespace

HandlerHook SetHandlerHook(HandlerHook hook)
{
    return g_hook.exchange(hook);
}

void HandlerCheckpoint(const char* handler)
{
    if (HandlerHook hook = g_hook.load())
        hook(handler);
}
