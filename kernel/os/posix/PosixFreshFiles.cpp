// The file this layer made and closed last, until any path is named again.
#include "kernel/os/posix/PosixInternal.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace posixwin {
namespace {

std::mutex freshMutex;
std::atomic<bool> haveFresh{false};
std::u16string freshName;

// The permission bits a new file loses, read once from the process status
// (umask() itself would change the mask for a moment under other threads).
// Unknown counts as "no write bit left", which turns the shortcut off.
mode_t CreationMask()
{
    static const mode_t mask = [] {
        mode_t m = 0777;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Umask:", 6) == 0) {
                    unsigned value = 0;
                    if (std::sscanf(line + 6, "%o", &value) == 1)
                        m = static_cast<mode_t>(value & 0777);
                    break;
                }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

} // namespace

bool NewFilesAreWritable() { return (0666 & ~CreationMask() & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

void NoteFreshlyClosed(const std::u16string& name)
{
    std::lock_guard<std::mutex> lock(freshMutex);
    freshName = name;
    haveFresh.store(true, std::memory_order_release);
}

void ForgetFreshlyClosed()
{
    if (!haveFresh.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(freshMutex);
    haveFresh.store(false, std::memory_order_relaxed);
    freshName.clear();
}

bool TakeFreshlyClosed(LPCWSTR name)
{
    if (!name || !haveFresh.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(freshMutex);
    const bool same = haveFresh.load(std::memory_order_relaxed) && freshName == name;
    haveFresh.store(false, std::memory_order_relaxed);
    freshName.clear();
    return same;
}

} // namespace posixwin
