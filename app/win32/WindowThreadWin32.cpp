/*
 * Tells whether the calling thread owns any non-child window, and lets that thread wait up to a
 * time limit for messages sent to it and then handle them.
 */
#include "app/Platform.h"

#include <windows.h>

namespace platform {

namespace {
BOOL CALLBACK StopAtFirst(HWND, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    // One window settles the answer, so the enumeration stops.
    return FALSE;
}
} // namespace

bool ThreadOwnsWindows()
{
    bool found = false;
    ::EnumThreadWindows(::GetCurrentThreadId(), StopAtFirst, reinterpret_cast<LPARAM>(&found));
    return found;
}

void ServeSentMessages(uint32_t timeoutMs)
{
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_SENDMESSAGE);
    // Peeking delivers the pending sent messages and removes nothing.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

} // namespace platform
