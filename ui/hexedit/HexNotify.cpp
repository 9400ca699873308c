/*
 * Routes hex editor messages to windows through one sender shared by the whole process. Send and
 * IsAlive each test their own member of it, so one can be replaced while the other keeps the
 * platform default. SendInOrder builds on both.
 */
#include "ui/hexedit/HexNotify.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <utility>

namespace hexnotify {
namespace {

Sender& Current()
{
    static Sender sender;
    return sender;
}

} // namespace

Sender SetSender(Sender sender)
{
    return std::exchange(Current(), std::move(sender));
}

intptr_t Send(HexWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (Current().send)
        return Current().send(window, message, wParam, lParam);
#ifdef _WIN32
    return static_cast<intptr_t>(::SendMessageW(static_cast<HWND>(window), message, wParam, lParam));
#else
    (void)window, (void)message, (void)wParam, (void)lParam;
    return 0;
#endif
}

bool IsAlive(HexWindow window)
{
    if (Current().isAlive)
        return Current().isAlive(window);
#ifdef _WIN32
    return ::IsWindow(static_cast<HWND>(window)) != FALSE;
#else
    (void)window;
    return false;
#endif
}

intptr_t SendInOrder(std::vector<HexWindow>& windows, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Walks a copy because a receiver may change the list during the call, which would invalidate
    // the loop's iterators. A window taken off the list meanwhile is still told if alive; one
    // added is not.
    const std::vector<HexWindow> copy = windows;
    for (HexWindow w : copy) {
        if (!IsAlive(w)) {
            windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
            continue;
        }
        if (intptr_t answer = Send(w, message, wParam, lParam))
            return answer;
    }
    return 0;
}

} // namespace hexnotify
