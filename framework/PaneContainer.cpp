/*
 * Draws a title strip across the top of a window and keeps one client window filling the area
 * below it. The height from GetTitleHeight is the shared boundary for layout, painting and the
 * close button, so all of them move together if the font or margin changes. Resizing or replacing
 * the client runs UpdateLayout, while title and style changes only repaint. Clicks on the button
 * and messages from the client end up at the parent.
 */
#include "framework/PaneContainer.h"

#include <windowsx.h>

namespace {
constexpr int kTitleMargin = 3;
}

// The window starts with an empty rectangle, so nothing shows until its owner sizes it and OnSize
// lays it out.
HWND CPaneContainer::Create(HWND parent, const std::wstring& title)
{
    m_title = title;
    CRect r(0, 0, 0, 0);
    return CWindowImpl<CPaneContainer>::Create(parent, &r, title.c_str(),
                                               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
}

void CPaneContainer::SetTitle(const std::wstring& title)
{
    m_title = title;
    if (m_hWnd) {
        SetWindowText(title.c_str());
        CRect strip = GetClientRect();
        strip.bottom = GetTitleHeight();
        ::InvalidateRect(m_hWnd, &strip, TRUE);
    }
}

// The previous client is returned neither hidden nor destroyed, and the new one is not reparented,
// so both jobs stay with the caller.
HWND CPaneContainer::SetClient(HWND client)
{
    HWND old = m_client;
    m_client = client;
    UpdateLayout();
    return old;
}

void CPaneContainer::SetPaneContainerExtendedStyle(DWORD style)
{
    m_style = style;
    if (m_hWnd)
        Invalidate();
}

int CPaneContainer::GetTitleHeight() const
{
    HDC dc = ::GetDC(nullptr);
    TEXTMETRICW tm{};
    {
        // The inner block ends the font selection before the device context is released.
        CSelectObject font(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::GetTextMetricsW(dc, &tm);
    }
    ::ReleaseDC(nullptr, dc);
    // A font 13 pixels high gives 13 + 6 + 1 = 20; the extra pixel is the shadow line OnPaint
    // draws at the bottom.
    return tm.tmHeight + 2 * kTitleMargin + 1;
}

CRect CPaneContainer::GetCloseButtonRect() const
{
    if ((m_style & PANECNT_NOCLOSEBUTTON) || !m_hWnd)
        return CRect();
    const int h = GetTitleHeight();
    CRect c = GetClientRect();
    // With a strip of 20 and a client 200 wide, the size is 14 and the button spans 183 to 197
    // across and 3 to 17 down.
    const int size = h - 2 * kTitleMargin;
    return CRect(c.right - kTitleMargin - size, kTitleMargin, c.right - kTitleMargin, kTitleMargin + size);
}

void CPaneContainer::UpdateLayout()
{
    if (!m_hWnd || !m_client)
        return;
    CRect c = GetClientRect();
    c.top = GetTitleHeight();
    // A container shorter than its strip gives the client zero height instead of a negative one.
    if (c.bottom < c.top)
        c.bottom = c.top;
    ::SetWindowPos(m_client, nullptr, c.left, c.top, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CPaneContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    UpdateLayout();
    // The button and the title's ellipsis depend on the right edge, so a new width repaints the
    // whole strip.
    CRect strip = GetClientRect();
    strip.bottom = GetTitleHeight();
    ::InvalidateRect(m_hWnd, &strip, TRUE);
    return 0;
}

LRESULT CPaneContainer::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    CRect strip = GetClientRect();
    strip.bottom = GetTitleHeight();
    ::FillRect(dc, &strip, ::GetSysColorBrush(COLOR_BTNFACE));
    CRect line = strip;
    line.top = line.bottom - 1;
    ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_BTNSHADOW));
    CRect text = strip;
    text.left += kTitleMargin + 2;
    text.bottom -= 1;
    CRect close = GetCloseButtonRect();
    if (!close.IsRectEmpty())
        text.right = close.left - kTitleMargin;
    CSaveDC saved(dc);
    ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::DrawTextW(dc, m_title.c_str(), static_cast<int>(m_title.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (!close.IsRectEmpty()) {
        // A flat button with a cross.
        ::DrawEdge(dc, &close, BDR_RAISEDINNER, BF_RECT);
        CPen pen(::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNTEXT)));
        CSelectObject usePen(dc, pen);
        const int inset = 3;
        ::MoveToEx(dc, close.left + inset, close.top + inset, nullptr);
        ::LineTo(dc, close.right - inset, close.bottom - inset);
        ::MoveToEx(dc, close.right - inset - 1, close.top + inset, nullptr);
        ::LineTo(dc, close.left + inset - 1, close.bottom - inset);
    }
    return 0;
}

LRESULT CPaneContainer::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // An empty rectangle contains no point, so a hidden button needs no test of its own.
    if (GetCloseButtonRect().PtInRect(p))
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(kCloseCommand, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
    return 0;
}

LRESULT CPaneContainer::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_client && ::IsWindowVisible(m_client))
        ::SetFocus(m_client);
    return 0;
}

LRESULT CPaneContainer::OnForward(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The parent's result goes back to the sender, since some notifications act on the reply.
    return ::SendMessageW(GetParent(), msg, wParam, lParam);
}
