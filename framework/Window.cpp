/*
 * Carries out the CWindow calls that take more than a plain forward, on the window m_hWnd names at
 * that moment. Create overwrites that handle without destroying an earlier window. Styles are read
 * afresh from the window, so sizing and centring follow its current state.
 */
#include "framework/Window.h"

HWND CWindow::Create(LPCWSTR className, HWND parent, const RECT* rect, LPCWSTR name, DWORD style, DWORD exStyle,
                     UINT_PTR id, void* param)
{
    RECT r = rect ? *rect : RECT{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
    // CW_USEDEFAULT goes through as it stands; a given left of 10 and right of 110 become a width
    // of 100.
    int cx = rect ? r.right - r.left : CW_USEDEFAULT;
    int cy = rect ? r.bottom - r.top : CW_USEDEFAULT;
    m_hWnd = ::CreateWindowExW(exStyle, className, name, style, r.left, r.top, cx, cy, parent,
                               reinterpret_cast<HMENU>(id), ::GetModuleHandleW(nullptr), param);
    return m_hWnd;
}

BOOL CWindow::DestroyWindow()
{
    if (!::DestroyWindow(m_hWnd))
        return FALSE;
    m_hWnd = nullptr;
    return TRUE;
}

std::wstring CWindow::GetWindowText() const
{
    int len = ::GetWindowTextLengthW(m_hWnd);
    std::wstring s(static_cast<size_t>(len) + 1, L'\0');
    int got = ::GetWindowTextW(m_hWnd, s.data(), len + 1);
    // The reported length can exceed the count copied; a failed read yields an empty string.
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}

BOOL CWindow::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags)
{
    DWORD style = GetStyle();
    // Removal comes first, so a bit in both masks ends up set.
    DWORD updated = (style & ~remove) | add;
    if (style == updated)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(updated));
    if (swpFlags)
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

CRect CWindow::GetClientRect() const
{
    CRect r;
    ::GetClientRect(m_hWnd, &r);
    return r;
}

CRect CWindow::GetWindowRect() const
{
    CRect r;
    ::GetWindowRect(m_hWnd, &r);
    return r;
}

BOOL CWindow::ResizeClient(int cx, int cy)
{
    // Starts from the wanted client size and grows it by the frame. A child has no menu bar, so it
    // is left out of the menu test.
    CRect r(0, 0, cx, cy);
    ::AdjustWindowRectEx(&r, GetStyle(), ::GetMenu(m_hWnd) != nullptr && !(GetStyle() & WS_CHILD), GetExStyle());
    return SetWindowPos(nullptr, 0, 0, r.Width(), r.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CRect CWindow::MapRectTo(HWND to, const RECT& r) const
{
    // A RECT is laid out as two POINTs, hence the count of 2.
    CRect m(r);
    ::MapWindowPoints(m_hWnd, to, reinterpret_cast<POINT*>(&m), 2);
    return m;
}

HWND CWindow::GetTopLevelParent() const
{
    HWND w = m_hWnd;
    HWND top = nullptr;
    while (w && (::GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD)) {
        w = ::GetParent(w);
        top = w;
    }
    return top;
}

BOOL CWindow::CenterWindow(HWND center)
{
    if (!center)
        center = (GetStyle() & WS_CHILD) ? GetParent() : GetOwner();
    CRect self = GetWindowRect();

    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    HMONITOR monitor = ::MonitorFromWindow(center ? center : m_hWnd, MONITOR_DEFAULTTONEAREST);
    ::GetMonitorInfoW(monitor, &mi);
    CRect area(mi.rcWork);

    CRect around = area;
    if (center && ::IsWindowVisible(center) && !::IsIconic(center))
        ::GetWindowRect(center, &around);

    // An area 800 wide at left 100 and a window 300 wide give x = 100 + 250 = 350.
    int x = around.left + (around.Width() - self.Width()) / 2;
    int y = around.top + (around.Height() - self.Height()) / 2;
    if (!(GetStyle() & WS_CHILD)) {
        // Keep the whole window on the work area where it fits.
        if (x + self.Width() > area.right)
            x = area.right - self.Width();
        // Tested after the right edge, so a window wider than the work area keeps its left edge in
        // view.
        if (x < area.left)
            x = area.left;
        if (y + self.Height() > area.bottom)
            y = area.bottom - self.Height();
        if (y < area.top)
            y = area.top;
    } else {
        // A child is positioned in its parent's client coordinates, while x and y are still screen
        // ones.
        POINT p{x, y};
        ::ScreenToClient(GetParent(), &p);
        x = p.x;
        y = p.y;
    }
    return SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
