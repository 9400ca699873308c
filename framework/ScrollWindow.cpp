/*
 * Scrolls a window over larger contents by keeping an offset between 0 and the contents size less
 * one page. Bar and wheel messages become a wanted offset, which SetScrollOffset clamps and
 * ScrollTo applies by shifting the pixels and updating both bars. The page is the client size, so
 * a resize clamps the offset again.
 */
#include "framework/ScrollWindow.h"

void CScrollState::SetScrollSize(HWND wnd, int cx, int cy, bool redraw, bool resetOffset)
{
    m_all = CSize(cx > 0 ? cx : 0, cy > 0 ? cy : 0);
    if (wnd) {
        RECT c;
        ::GetClientRect(wnd, &c);
        m_client = CSize(c.right - c.left, c.bottom - c.top);
    }
    m_page = m_client;
    if (resetOffset)
        m_offset = CPoint(0, 0);
    else
        m_offset = CPoint(Clamp(m_offset.x, m_all.cx, m_page.cx), Clamp(m_offset.y, m_all.cy, m_page.cy));
    UpdateBars(wnd, redraw);
    if (redraw && wnd)
        ::InvalidateRect(wnd, nullptr, TRUE);
}

void CScrollState::SetScrollLine(int cx, int cy)
{
    m_line = CSize(cx > 0 ? cx : 1, cy > 0 ? cy : 1);
}

int CScrollState::Clamp(int value, int all, int page) const
{
    // Contents of 1000 with a page of 300 allow offsets 0 to 700; contents that fit allow only 0.
    const int most = all - page > 0 ? all - page : 0;
    return value < 0 ? 0 : (value > most ? most : value);
}

void CScrollState::SetScrollOffset(HWND wnd, int x, int y, bool redraw)
{
    ScrollTo(wnd, Clamp(x, m_all.cx, m_page.cx), Clamp(y, m_all.cy, m_page.cy), redraw);
}

void CScrollState::ScrollTo(HWND wnd, int x, int y, bool redraw)
{
    // Old minus new, because contents move against the offset: going from 100 to 130 shifts them
    // by -30. Child windows move along.
    const int dx = m_offset.x - x, dy = m_offset.y - y;
    m_offset = CPoint(x, y);
    if (wnd && (dx || dy))
        ::ScrollWindowEx(wnd, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    UpdateBars(wnd, redraw);
}

void CScrollState::UpdateBars(HWND wnd, bool redraw)
{
    if (!wnd)
        return;
    const int bars[2] = {SB_HORZ, SB_VERT};
    const int alls[2] = {m_all.cx, m_all.cy};
    const int pages[2] = {m_page.cx, m_page.cy};
    const int positions[2] = {m_offset.x, m_offset.y};
    for (int i = 0; i < 2; ++i) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        si.nMin = 0;
        // The bar's range is inclusive, so 1000 pixels run 0 to 999. With a page of 300 the system
        // stops the thumb at 700, the same limit Clamp gives.
        si.nMax = alls[i] > 0 ? alls[i] - 1 : 0;
        si.nPage = static_cast<UINT>(pages[i] > 0 ? pages[i] : 0);
        si.nPos = positions[i];
        // A bar is shown only where the contents are larger than the view.
        if (alls[i] <= pages[i])
            si.fMask &= ~SIF_DISABLENOSCROLL;
        ::SetScrollInfo(wnd, bars[i], &si, redraw ? TRUE : FALSE);
    }
}

// Returns the wanted position unclamped, possibly negative or past the end; the callers pass it
// through SetScrollOffset.
int CScrollState::Track(HWND wnd, int bar, WORD code, int pos, int line, int page)
{
    switch (code) {
    case SB_LINEUP:
        return pos - line;
    case SB_LINEDOWN:
        return pos + line;
    case SB_PAGEUP:
        return pos - page;
    case SB_PAGEDOWN:
        return pos + page;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        // Far past the end, so that clamping lands on the last offset.
        return 0x3FFFFFFF;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The message carries only 16 bits of the thumb position, so the full value is asked of
        // the bar.
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        if (::GetScrollInfo(wnd, bar, &si))
            return si.nTrackPos;
        return pos;
    }
    default:
        return pos;
    }
}

LRESULT CScrollState::OnVScroll(HWND wnd, WPARAM wParam)
{
    const int y = Track(wnd, SB_VERT, LOWORD(wParam), m_offset.y, m_line.cy, m_page.cy);
    SetScrollOffset(wnd, m_offset.x, y);
    return 0;
}

LRESULT CScrollState::OnHScroll(HWND wnd, WPARAM wParam)
{
    const int x = Track(wnd, SB_HORZ, LOWORD(wParam), m_offset.x, m_line.cx, m_page.cx);
    SetScrollOffset(wnd, x, m_offset.y);
    return 0;
}

LRESULT CScrollState::OnMouseWheel(HWND wnd, WPARAM wParam)
{
    UINT lines = 3;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // Fine wheels send less than a whole notch at a time, so the remainder is kept: three deltas
    // of 50 add up to 150, giving one notch and leaving 30.
    m_wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= notches * WHEEL_DELTA;
    if (notches == 0)
        return 0;
    // A page per notch when the system asks for pages.
    const int step = lines == WHEEL_PAGESCROLL ? m_page.cy : static_cast<int>(lines) * m_line.cy;
    // The wheel moves sideways only when the contents fit vertically. A positive notch lowers the
    // offset, towards the start.
    const bool vertical = m_all.cy > m_page.cy;
    if (vertical)
        SetScrollOffset(wnd, m_offset.x, m_offset.y - notches * step);
    else
        SetScrollOffset(wnd, m_offset.x - notches * (lines == WHEEL_PAGESCROLL ? m_page.cx : static_cast<int>(lines) * m_line.cx),
                        m_offset.y);
    return 0;
}

void CScrollState::OnSize(HWND wnd, int cx, int cy)
{
    m_client = CSize(cx, cy);
    m_page = m_client;
    // A larger page lowers the greatest offset: with contents of 1000 at offset 700, growing from
    // 300 to 400 pulls the offset back to 600.
    SetScrollOffset(wnd, m_offset.x, m_offset.y, true);
    UpdateBars(wnd, true);
}
