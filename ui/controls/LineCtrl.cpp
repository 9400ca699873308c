/*
 * Paints a separator line as a few solid fills. WM_PAINT reaches the derived DoPaint through the
 * base class's handler, and DoPaint works from the flags and colour that Create stores before it
 * makes the window.
 */
#include "ui/controls/LineCtrl.h"

namespace WCL {

LRESULT CLineBase::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    CRect area(dc.Info().rcPaint);
    // An empty update rectangle is replaced by the whole client area, so DoPaint is not asked to
    // fill nothing.
    if (area.IsRectEmpty())
        area = GetClientRect();
    DoPaint(dc, area);
    return 0;
}

CLineCtrl::~CLineCtrl()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CLineCtrl::Create(HWND parent, const RECT& rect, uint32_t flags, COLORREF colour)
{
    m_flags = flags;
    m_colour = colour;
    return CWindowImpl<CLineBase>::Create(parent, &rect, nullptr,
                                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                          WS_EX_TRANSPARENT);
}

void CLineCtrl::DoPaint(HDC dc, const RECT& area)
{
    const CRect client = GetClientRect();
    const bool vertical = (m_flags & kVertical) != 0;
    // For a height of 10 the centre is 5: the main line fills row 5, or rows 4 and 5 when thick.
    // Etching adds white on row 6 and, with thick, the dark line on row 3.
    const int centre = vertical ? client.Width() / 2 : client.Height() / 2;
    // One line across the painted area, reaching 2 pixels beyond it at both
    // ends, covering the pixel columns (rows) [from, to) across it.
    auto line = [&](int from, int to, COLORREF colour) {
        CRect r = vertical ? CRect(from, area.top - 2, to, area.bottom + 2)
                           : CRect(area.left - 2, from, area.right + 2, to);
        CBrush brush(::CreateSolidBrush(colour));
        ::FillRect(dc, &r, brush);
    };
    if (m_flags & kEtched) {
        line(centre + 1, centre + 2, RGB(255, 255, 255));
        if (m_flags & kThick)
            line(centre - 2, centre - 1, ::GetSysColor(COLOR_WINDOWFRAME));
    }
    if (m_flags & kThick)
        line(centre - 1, centre + 1, m_colour);
    else
        line(centre, centre + 1, m_colour);
}

} // namespace WCL
