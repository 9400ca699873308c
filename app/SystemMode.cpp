/*
 * Keeps the sound switch in one atomic, on until a setter changes it, and asks the platform for
 * the WinPE flag at each call.
 */
#include "app/SystemMode.h"

#include "app/Platform.h"
#include "app/Profile.h"

#include <atomic>

namespace {
std::atomic<bool> g_sound{true};
} // namespace

bool IsWinPEMode()
{
    return platform::ReadWinPEFlag();
}

bool IsSoundEnabled()
{
    return g_sound.load();
}

void SetSoundEnabled(bool on)
{
    g_sound.store(on);
}

void LoadSoundSetting()
{
    SetSoundEnabled(GetSettings().GetBool(u"general", u"sound", true));
}
