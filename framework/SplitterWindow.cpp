/*
 * Places two pane windows on either side of a bar and turns mouse drags on the bar into new
 * positions. All of it shares m_pos, the bar's first pixel along the split axis: SetSplitterPos
 * clamps and stores it, UpdateSplitterLayout places the panes from it, and GetBarRect derives the
 * rectangle used for painting, the cursor and the start of a drag. While m_pos is negative (not
 * placed yet) or one pane fills the window, that rectangle is empty, so nothing is painted and no
 * drag can start.
 */
#include "framework/SplitterWindow.h"

#include "framework/Gdi.h"

#include <windowsx.h>

void CSplitterBase::SetSplitterPanes(HWND first, HWND second, bool update)
{
    m_panes[0] = first;
    m_panes[1] = second;
    if (update)
        UpdateSplitterLayout();
}

int CSplitterBase::Extent() const
{
    if (!m_hWnd)
        return 0;
    CRect c = GetClientRect();
    return m_vertical ? c.Width() : c.Height();
}

int CSplitterBase::Along(LPARAM point) const
{
    return m_vertical ? GET_X_LPARAM(point) : GET_Y_LPARAM(point);
}

// Needs a created window: without one the extent is 0 and every position clamps to 0. With an
// extent of 300, a bar of 4 and a least size of 50, positions run from 50 to 246. Returns whether
// the stored position changed.
bool CSplitterBase::SetSplitterPos(int pos, bool update)
{
    const int extent = Extent();
    int high = extent - m_barWidth - m_minPane;
    int low = m_minPane;
    if (high < low) {
        // No room for both least sizes: only keep the bar inside.
        low = 0;
        // With an extent of 80 in the same example high was 26, below 50, so the range becomes 0
        // to 76.
        high = extent - m_barWidth;
    }
    if (high < 0)
        high = 0;
    if (pos > high)
        pos = high;
    if (pos < low)
        pos = low;
    const bool changed = pos != m_pos;
    m_pos = pos;
    m_secondSize = extent - m_pos - m_barWidth;
    if (update)
        UpdateSplitterLayout();
    return changed;
}

void CSplitterBase::SetSinglePaneMode(int pane)
{
    m_single = pane == 0 || pane == 1 ? pane : SPLIT_PANE_NONE;
    UpdateSplitterLayout();
}

CRect CSplitterBase::GetBarRect() const
{
    if (!m_hWnd || m_single != SPLIT_PANE_NONE || m_pos < 0)
        return CRect();
    CRect c = GetClientRect();
    if (m_vertical)
        return CRect(m_pos, 0, m_pos + m_barWidth, c.bottom);
    return CRect(0, m_pos, c.right, m_pos + m_barWidth);
}

void CSplitterBase::UpdateSplitterLayout()
{
    if (!m_hWnd)
        return;
    CRect c = GetClientRect();
    if (m_single != SPLIT_PANE_NONE) {
        HWND shown = m_panes[m_single];
        HWND hidden = m_panes[1 - m_single];
        if (hidden)
            ::ShowWindow(hidden, SW_HIDE);
        if (shown) {
            ::SetWindowPos(shown, nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        Invalidate();
        return;
    }
    // No position was given before the first layout, so the bar starts at the middle: 150 for 300
    // pixels.
    if (m_pos < 0)
        m_pos = (m_vertical ? c.Width() : c.Height()) / 2;
    CRect first = c, second = c;
    if (m_vertical) {
        first.right = m_pos;
        second.left = m_pos + m_barWidth;
    } else {
        first.bottom = m_pos;
        second.top = m_pos + m_barWidth;
    }
    HWND panes[2] = {m_panes[0], m_panes[1]};
    const CRect rects[2] = {first, second};
    for (int i = 0; i < 2; ++i)
        if (panes[i])
            ::SetWindowPos(panes[i], nullptr, rects[i].left, rects[i].top, rects[i].Width(), rects[i].Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    CRect bar = GetBarRect();
    ::InvalidateRect(m_hWnd, &bar, TRUE);
}

LRESULT CSplitterBase::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_pos >= 0 && (m_extendedStyle & SPLIT_BOTTOMALIGNED) && m_secondSize >= 0) {
        // SetSplitterPos overwrites m_secondSize, so the wanted size is saved first. With 100
        // kept, a bar of 4 and no least size, an extent of 300 puts the bar at 196; at 80 it
        // clamps to 0, and back at 300 it returns to 196.
        const int keep = m_secondSize;
        SetSplitterPos(Extent() - m_barWidth - keep, false);
        // The second pane's size stays what the user gave it, even where
        // the clamp had to move the bar for now.
        m_secondSize = keep;
    } else if (m_pos >= 0) {
        SetSplitterPos(m_pos, false);
    }
    UpdateSplitterLayout();
    return 0;
}

LRESULT CSplitterBase::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    CRect bar = GetBarRect();
    if (!bar.IsRectEmpty())
        ::FillRect(dc, &bar, ::GetSysColorBrush(COLOR_BTNFACE));
    return 0;
}

LRESULT CSplitterBase::OnSetCursor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    // Child windows pass this message up with their own handle in wParam; those cases go on to the
    // default handling.
    if (reinterpret_cast<HWND>(wParam) == m_hWnd && LOWORD(lParam) == HTCLIENT) {
        POINT p;
        ::GetCursorPos(&p);
        ::ScreenToClient(m_hWnd, &p);
        if (GetBarRect().PtInRect(p)) {
            ::SetCursor(::LoadCursorW(nullptr, m_vertical ? IDC_SIZEWE : IDC_SIZENS));
            return TRUE;
        }
    }
    handled = FALSE;
    return 0;
}

LRESULT CSplitterBase::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (GetBarRect().PtInRect(p)) {
        m_dragging = true;
        // Remembers where the bar was grabbed so that it does not jump: pressed at 152 with the
        // bar at 150, the offset is 2, and a move to 172 gives 170.
        m_dragOffset = Along(lParam) - m_pos;
        ::SetCapture(m_hWnd);
    }
    return 0;
}

LRESULT CSplitterBase::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (m_dragging && ::GetCapture() == m_hWnd) {
        if (SetSplitterPos(Along(lParam) - m_dragOffset))
            UpdateWindow();
    }
    return 0;
}

LRESULT CSplitterBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_dragging) {
        // Cleared before the release because ReleaseCapture sends WM_CAPTURECHANGED at once, which
        // enters OnCaptureChanged.
        m_dragging = false;
        ::ReleaseCapture();
    }
    return 0;
}

LRESULT CSplitterBase::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    m_dragging = false;
    return 0;
}

LRESULT CSplitterBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HWND pane = m_single != SPLIT_PANE_NONE ? m_panes[m_single] : m_panes[0];
    if (pane && ::IsWindowVisible(pane))
        ::SetFocus(pane);
    return 0;
}

LRESULT CSplitterBase::OnForward(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The parent's result goes back to the sender, since some WM_NOTIFY codes act on the return
    // value.
    return ::SendMessageW(GetParent(), msg, wParam, lParam);
}
