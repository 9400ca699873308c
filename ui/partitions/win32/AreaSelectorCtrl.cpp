/*
 * Paints a thin bar with two markers and turns the dragging of a marker into a range of sectors.
 * The sectors in m_selection are the lasting value; m_x1 and m_x2 are client positions worked out
 * from them through m_sections, counted from the left of m_bar. The bar and the sections must
 * therefore be in place before a selection is set. A drag runs the other way, from pixel to
 * sector, and both ways end in Notify, which hands the parent a pointer to m_selection. Painting
 * goes through the top-level window because the control is transparent.
 */
#include "ui/partitions/win32/AreaSelectorCtrl.h"

#include "ui/controls/HandlerHook.h"
#include "framework/Gdi.h"
#include "ui/partitions/MarkerDrag.h"
#include "ui/partitions/PartitionsResource.h"
#include "ui/partitions/win32/BarPainting.h"

#include <windowsx.h>

#include <algorithm>

namespace {
// `edge` replaces `marker` for a marker that stands on a section's edge. In the sections view
// `selected` paints the free areas and `normal` the used ones.
struct sColours {
    COLORREF marker, edge, normal, selected;
};
constexpr sColours kEnabled{RGB(0, 0, 0), RGB(200, 0, 0), RGB(200, 200, 200), RGB(0, 220, 0)};
constexpr sColours kDisabled{RGB(51, 51, 51), RGB(92, 92, 92), RGB(230, 230, 230), RGB(162, 162, 162)};

HCURSOR MarkerCursor(UINT id)
{
    return ::LoadCursorW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(id));
}

void FillFramed(HDC dc, const RECT& r, COLORREF colour, UINT edges)
{
    partview::FillSolid(dc, r, colour);
    RECT e = r;
    ::DrawEdge(dc, &e, BDR_RAISEDINNER, edges);
}
} // namespace

// SetRange notifies by SendMessage, so the parent receives WM_APP_AREA_CHANGED before this call
// has returned the window to it.
HWND CAreaSelectorCtrl::Create(HWND parent, const RECT& rect, int64_t first, int64_t last)
{
    HWND wnd = CWindowImpl<CAreaSelectorCtrl>::Create(parent, &rect, nullptr,
                                                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                                          WS_TABSTOP,
                                                      WS_EX_TRANSPARENT);
    if (wnd) {
        Recompute();
        SetRange(first, last);
    }
    return wnd;
}

void CAreaSelectorCtrl::Recompute()
{
    CRect c = m_hWnd ? GetClientRect() : CRect();
    // The insets leave room for half a marker beyond both ends. A client 213 wide gives a bar from
    // 7 to 207, 200 pixels wide and 8 high.
    m_bar = CRect(c.left + 7, c.top, c.right - 6, c.top + 8);
    m_grabTop = GetParent() ? 0 : m_bar.top;
}

// The pointer leads to the live member, not to a copy: a parent that keeps it will see later
// values, and it dies with the control.
void CAreaSelectorCtrl::Notify()
{
    if (m_hWnd)
        ::SendMessageW(GetParent(), WM_APP_AREA_CHANGED, reinterpret_cast<WPARAM>(m_selection), 0);
}

void CAreaSelectorCtrl::SetRange(int64_t first, int64_t last)
{
    // The sections are replaced first, since SetSelection maps both sectors to pixels and tests
    // them for edges against the new set.
    m_sections.Clear();
    m_sections.Add(partview::CAreaSection(0, first, 0, last));
    m_sections.RecomputeBounds();
    SetSelection(first, last);
    Notify();
    RepaintAll();
}

// Stores the sectors as given, neither ordered nor clamped; the caller has to pass first and last
// in that order.
void CAreaSelectorCtrl::SetSelection(int64_t first, int64_t last)
{
    m_x1 = m_bar.left + m_sections.SectorToPixel(first);
    m_x2 = m_bar.left + m_sections.SectorToPixel(last);
    m_selection[0] = first;
    m_selection[1] = last;
    m_edge1 = m_sections.IsSectionStart(first);
    m_edge2 = m_sections.IsSectionEnd(last);
    Notify();
    RepaintAll();
}

void CAreaSelectorCtrl::GetSelection(int64_t& first, int64_t& last) const
{
    first = m_selection[0];
    last = m_selection[1];
}

void CAreaSelectorCtrl::SetSectionsView(bool on)
{
    // The two views exclude each other, but switching one off does not bring the other back. With
    // both off, the three areas are drawn without markers and the mouse handlers ignore the bar.
    m_sectionsView = on;
    if (on)
        m_markersShown = false;
    RepaintAll();
}

void CAreaSelectorCtrl::ShowMarkers(bool on)
{
    m_markersShown = on;
    if (on)
        m_sectionsView = false;
    RepaintAll();
}

void CAreaSelectorCtrl::RepaintRect(const RECT& rect)
{
    if (!m_hWnd)
        return;
    // Transparent: the window under it paints first, then the selector.
    HWND top = ::GetAncestor(m_hWnd, GA_ROOT);
    // The rectangle goes to the top-level window as two points, its corners. The last call asks
    // for an internal paint, so that the control gets its WM_PAINT even when no part of it is left
    // invalid.
    RECT r = rect;
    ::MapWindowPoints(m_hWnd, top, reinterpret_cast<POINT*>(&r), 2);
    ::RedrawWindow(top, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_INTERNALPAINT);
}

void CAreaSelectorCtrl::RepaintAll()
{
    if (m_hWnd)
        RepaintRect(GetClientRect());
}

void CAreaSelectorCtrl::DrawSelector(HDC dc)
{
    const sColours& colours = IsWindowEnabled() ? kEnabled : kDisabled;
    CRect frame = m_bar;
    frame.left -= 1;
    frame.top -= 1;
    ::DrawEdge(dc, &frame, BDR_RAISEDOUTER, BF_FLAT | BF_RECT);

    if (m_sectionsView) {
        const int count = m_sections.Count();
        bool previousFree = false;
        for (int i = 0; i < count; ++i) {
            const partview::CAreaSection& s = m_sections.At(i);
            if (s.container)
                continue;
            // The outer cells are pinned to the bar's ends, so that rounding leaves no gap there.
            // With the bar at 7, an inner section of pixels 50 to 99 fills 57 up to, but not
            // including, 108; a next section from pixel 100 starts at 107 and paints over the
            // overlap.
            CRect cell(i == 0 ? m_bar.left : m_bar.left + s.firstPixel, m_bar.top,
                       i == count - 1 ? m_bar.right : m_bar.left + s.lastPixel + 2, m_bar.bottom);
            UINT edges = BF_TOP | BF_BOTTOM | (i == 0 ? BF_LEFT : 0) | (i == count - 1 ? BF_RIGHT : 0);
            // A line is drawn only where free and used areas meet; neighbours of the same kind run
            // together. As previousFree starts false, a free first section gets the line too.
            if (s.free != previousFree) {
                CRect separator(cell.left - 1, cell.top, cell.left, cell.bottom);
                ::DrawEdge(dc, &separator, BDR_RAISEDINNER, BF_RIGHT);
                edges |= BF_LEFT;
            }
            FillFramed(dc, cell, s.free ? colours.selected : colours.normal, edges);
            previousFree = s.free;
        }
    } else {
        // With the bar from 7 to 207 and markers at 57 and 107, the areas are 7-57, 57-107 and
        // 107-207. Markers that coincide leave the middle empty, and it is skipped.
        CRect left(m_bar.left, m_bar.top, std::max(static_cast<int>(m_bar.left), m_x1), m_bar.bottom);
        CRect middle(m_x1, m_bar.top, m_x2, m_bar.bottom);
        CRect right(std::min(static_cast<int>(m_bar.right), m_x2), m_bar.top, m_bar.right, m_bar.bottom);
        if (!left.IsRectEmpty())
            FillFramed(dc, left, colours.normal, BF_RECT);
        if (!right.IsRectEmpty())
            FillFramed(dc, right, colours.normal, BF_RECT);
        if (!middle.IsRectEmpty())
            FillFramed(dc, middle, colours.selected, BF_RECT);
    }

    if (!m_markersShown)
        return;
    const int xs[2] = {m_x1, m_x2};
    const bool edges[2] = {m_edge1, m_edge2};
    for (int i = 0; i < 2; ++i) {
        const COLORREF c = edges[i] ? colours.edge : colours.marker;
        const int x = xs[i], t = m_bar.top, b = m_bar.bottom + 1;
        // A pentagon with its tip at the bar's top and its foot one pixel below the bar: for x =
        // 57 it spans 55 to 59.
        POINT pointer[5] = {{x - 2, b}, {x - 2, t + 2}, {x, t}, {x + 2, t + 2}, {x + 2, b}};
        CPen pen(::CreatePen(PS_SOLID, 1, c));
        CBrush brush(::CreateSolidBrush(c));
        CSelectObject usePen(dc, pen);
        CSelectObject useBrush(dc, brush);
        const int oldMode = ::SetPolyFillMode(dc, WINDING);
        ::Polygon(dc, pointer, 5);
        ::SetPolyFillMode(dc, oldMode);
    }
}

LRESULT CAreaSelectorCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CAreaSelectorCtrl::OnPaint");
    // Made before the test for an empty client, because BeginPaint validates the window; without
    // it WM_PAINT would come again and again.
    CPaintDC paint(m_hWnd);
    CRect c = GetClientRect();
    if (c.IsRectEmpty())
        return 0;
    // What lies under the transparent control is kept: the screen's pixels
    // are the start of the picture.
    CMemoryDC buffer(c.Width(), c.Height());
    ::BitBlt(buffer, 0, 0, c.Width(), c.Height(), paint, 0, 0, SRCCOPY);
    DrawSelector(buffer);
    ::BitBlt(paint, 0, 0, c.Width(), c.Height(), buffer, 0, 0, SRCCOPY);
    return 0;
}

LRESULT CAreaSelectorCtrl::OnEnable(UINT, WPARAM, LPARAM, BOOL&)
{
    RepaintAll();
    return 0;
}

LRESULT CAreaSelectorCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CAreaSelectorCtrl::OnSize");
    // The bar comes first, as the positions count from its left. The sectors and edge marks stay
    // as they are, yet the parent is notified all the same.
    Recompute();
    m_x1 = m_bar.left + m_sections.SectorToPixel(m_selection[0]);
    m_x2 = m_bar.left + m_sections.SectorToPixel(m_selection[1]);
    Notify();
    return 0;
}

bool CAreaSelectorCtrl::InGrabZone(int x, POINT p) const
{
    // The zone is half open: a marker at 57 is caught from 55 to 58, and down to 7 pixels below
    // the bar's last row.
    return p.x >= x - 2 && p.x < x + 2 && p.y >= m_grabTop && p.y < m_bar.bottom + 8;
}

LRESULT CAreaSelectorCtrl::OnLButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CAreaSelectorCtrl::OnLButtonDown");
    if (!m_markersShown)
        return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Where the zones overlap, the first marker wins. A press on neither goes to the parent
    // unchanged, its point still in this control's coordinates.
    if (InGrabZone(m_x1, p)) {
        m_drag1 = true;
    } else if (InGrabZone(m_x2, p)) {
        m_drag2 = true;
    } else {
        ::SendMessageW(GetParent(), msg, wParam, lParam);
        return 0;
    }
    ::SetCursor(MarkerCursor(IDC_MARKER_DRAGGING));
    ::SetCapture(m_hWnd);
    return 0;
}

LRESULT CAreaSelectorCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CAreaSelectorCtrl::OnMouseMove");
    if (!m_markersShown)
        return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (InGrabZone(m_x1, p) || InGrabZone(m_x2, p))
        ::SetCursor(MarkerCursor(IDC_MARKER_POINTER));
    if (!m_drag1 && !m_drag2)
        return 0;
    const int oldX1 = m_x1, oldX2 = m_x2;
    if (m_drag1) {
        // The pixels passed in and returned count from the bar's left, so m_bar.left is taken off
        // and added again. Sector, pixel and edge mark come from one result and must be stored
        // together to agree.
        const partview::sMarkerMove move =
            partview::MoveFirstMarker(m_sections, p.x - m_bar.left, m_x2 - m_bar.left);
        m_edge1 = move.edge;
        m_selection[0] = move.sector;
        m_x1 = m_bar.left + move.pixel;
    } else {
        const partview::sMarkerMove move =
            partview::MoveSecondMarker(m_sections, p.x - m_bar.left, m_bar.Width(), m_x1 - m_bar.left);
        m_edge2 = move.edge;
        m_selection[1] = move.sector;
        m_x2 = m_bar.left + move.pixel;
    }
    ::SetCursor(MarkerCursor(IDC_MARKER_DRAGGING));
    // Only strips around the old and new positions are painted at once. Each move restarts the
    // timer, so the full repaint waits for a pause in the drag.
    for (int x : {oldX1, oldX2, m_x1, m_x2})
        RepaintRect(CRect(x - 45, m_bar.top, x + 45, m_bar.bottom + 10));
    ::SetTimer(m_hWnd, kTimerRepaint, 10, nullptr);
    Notify();
    return 0;
}

LRESULT CAreaSelectorCtrl::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CAreaSelectorCtrl::OnLButtonUp");
    if (!m_markersShown)
        return 0;
    m_drag1 = m_drag2 = false;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    RepaintAll();
    return 0;
}

LRESULT CAreaSelectorCtrl::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled)
{
    // Other timers go on to the default handling. The control's own is killed at its first tick,
    // so it repaints once each time it is set.
    if (id != kTimerRepaint || !m_markersShown) {
        handled = FALSE;
        return 0;
    }
    ::KillTimer(m_hWnd, id);
    RepaintAll();
    return 0;
}
