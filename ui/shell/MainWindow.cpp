#include "ui/shell/MainWindow.h"

HWND g_hMainWnd = nullptr;

namespace {

bool OwnedBy(HWND window, HWND owner)
{
    for (HWND w = ::GetWindow(window, GW_OWNER); w; w = ::GetWindow(w, GW_OWNER))
        if (w == owner)
            return true;
    return false;
}

struct sOwnedSearch {
    HWND owner;
    HWND found;
};

// Top-level windows come in z-order, the topmost first: the first one the
// owner owns that takes input is the dialog in front.
BOOL CALLBACK TakeTopOwned(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<sOwnedSearch*>(param);
    if (window == search->owner || !::IsWindowVisible(window) || !::IsWindowEnabled(window))
        return TRUE;
    if (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) // tool tips, floating bars
        return TRUE;
    if (!OwnedBy(window, search->owner))
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

HWND PromptOwner(HWND given)
{
    HWND owner = given && ::IsWindow(given) ? ::GetAncestor(given, GA_ROOT) : nullptr;
    if (!owner)
        owner = ::IsWindow(g_hMainWnd) ? g_hMainWnd : ::GetActiveWindow();
    if (!owner || ::IsWindowEnabled(owner))
        return owner;
    sOwnedSearch search{owner, nullptr};
    ::EnumWindows(&TakeTopOwned, reinterpret_cast<LPARAM>(&search));
    return search.found ? search.found : owner;
}
