/*
 * Keeps one atomic pointer per module, null until one is stored, and hands out locks that are each
 * built on first use.
 */
#include "app/AppModules.h"

namespace {
std::atomic<CVisualingThread*> g_visualisers[kModuleCount];
} // namespace

CVisualingThread* GetModuleVisualiser(eVisualiserModule module)
{
    // An index outside the table reads as null, just like a module with nothing stored.
    return module >= 0 && module < kModuleCount ? g_visualisers[module].load() : nullptr;
}

void SetModuleVisualiser(eVisualiserModule module, CVisualingThread* visualiser)
{
    if (module >= 0 && module < kModuleCount)
        g_visualisers[module].store(visualiser);
}

std::recursive_mutex& KernelLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& CommandLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& ProgressDialogLock()
{
    static std::recursive_mutex lock;
    return lock;
}
