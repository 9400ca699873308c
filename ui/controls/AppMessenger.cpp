/*
 * Keeps a locked list of windows with their group masks and passes application messages to those
 * whose mask matches. Send and Post both end in Deliver, which differs only in whether it waits
 * for the receiver. Records leave the list through RemoveListener, through the Watch subclass when
 * a window is destroyed, or during a later AddListener.
 */
#include "ui/controls/AppMessenger.h"

#include <commctrl.h>

#include <algorithm>

namespace {
constexpr UINT_PTR kWatchId = 0x4B56; // the messenger's subclass id
} // namespace

// The function-local static is built on the first call, and the language makes that safe when
// several threads arrive at once.
CAppMessenger& GetAppMessenger()
{
    static CAppMessenger messenger;
    return messenger;
}

LRESULT CALLBACK CAppMessenger::Watch(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    // This is the last message a window receives, so the subclass is taken off here, and the
    // message is still passed on below.
    if (msg == WM_NCDESTROY) {
        auto* messenger = reinterpret_cast<CAppMessenger*>(self);
        ::RemoveWindowSubclass(wnd, &CAppMessenger::Watch, kWatchId);
        {
            std::lock_guard<std::mutex> g(messenger->m_lock);
            auto& l = messenger->m_listeners;
            l.erase(std::remove_if(l.begin(), l.end(), [wnd](const Listener& r) { return r.window == wnd; }),
                    l.end());
        }
    }
    return ::DefSubclassProc(wnd, msg, wParam, lParam);
}

void CAppMessenger::AddListener(uint32_t groupMask, HWND window)
{
    if (!::IsWindow(window))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Records of windows that are gone (destroyed on another thread
        // before their watch could be set) are dropped here.
        m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                         [](const Listener& r) { return !::IsWindow(r.window); }),
                          m_listeners.end());
        // A second registration neither adds a record nor widens the mask; a new mask needs
        // RemoveListener first.
        for (const Listener& r : m_listeners)
            if (r.window == window)
                return;
        m_listeners.emplace_back(window, groupMask);
    }
    // The watch can only be set from the window's own thread.
    if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId())
        ::SetWindowSubclass(window, &CAppMessenger::Watch, kWatchId, reinterpret_cast<DWORD_PTR>(this));
}

void CAppMessenger::RemoveListener(HWND window)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                               [window](const Listener& r) { return r.window == window; });
        // A window that was never registered, or whose record is already gone, ends here.
        if (it == m_listeners.end())
            return;
        m_listeners.erase(it);
    }
    if (::IsWindow(window) && ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId())
        ::RemoveWindowSubclass(window, &CAppMessenger::Watch, kWatchId);
}

void CAppMessenger::Send(UINT message, uint32_t groupMask, WPARAM wParam, LPARAM lParam)
{
    Deliver(message, groupMask, wParam, lParam, false);
}

void CAppMessenger::Post(UINT message, uint32_t groupMask, WPARAM wParam, LPARAM lParam)
{
    Deliver(message, groupMask, wParam, lParam, true);
}

void CAppMessenger::Deliver(UINT message, uint32_t groupMask, WPARAM wParam, LPARAM lParam, bool post)
{
    // The handles are copied because a receiver may call AddListener or RemoveListener while
    // handling a sent message, and this mutex can't be locked twice by one thread.
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // One shared bit is enough: group 0x900 reaches masks 0x100 and 0x800, and a window
        // holding both gets the message once.
        for (const Listener& r : m_listeners)
            if (r.groupMask & groupMask)
                targets.push_back(r.window);
    }
    for (HWND wnd : targets) {
        // A window may be destroyed after the copy, even by an earlier receiver in this loop.
        if (!::IsWindow(wnd))
            continue;
        // Posting returns before the message is handled, so anything a parameter points to must
        // outlive this call.
        if (post)
            ::PostMessageW(wnd, message, wParam, lParam);
        else
            ::SendMessageW(wnd, message, wParam, lParam);
    }
}

size_t CAppMessenger::GetListenerCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_listeners.size();
}

uint32_t CAppMessenger::GetMask(HWND window) const
{
    std::lock_guard<std::mutex> g(m_lock);
    for (const Listener& r : m_listeners)
        if (r.window == window)
            return r.groupMask;
    return 0;
}
