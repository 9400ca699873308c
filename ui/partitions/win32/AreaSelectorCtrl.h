#pragma once
// CAreaSelectorCtrl: a thin bar drawn under a disk bar on which the user
// drags two markers to choose a range of sectors, or which shows the
// device's free and used areas as sections. Its map from pixels to sectors
// is a section set that the disk bar above it writes (the bar's blended
// scale); a marker snaps to a section's edge within 10 pixels and sectors
// are whole tracks of 63 from the section's start. Every change of the
// range is sent to the parent as WM_APP_AREA_CHANGED with a pointer to the
// first and last sector.
#include "ui/controls/AppMessenger.h"
#include "framework/WindowImpl.h"
#include "ui/partitions/AreaSections.h"

#include <cstdint>

class CAreaSelectorCtrl : public CWindowImpl<CAreaSelectorCtrl> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisAreaSelector", L"STATIC")

    HWND Create(HWND parent, const RECT& rect, int64_t first, int64_t last);
    // One section of no width over the sectors, then the selection of them.
    void SetRange(int64_t first, int64_t last);
    void SetSelection(int64_t first, int64_t last);
    void GetSelection(int64_t& first, int64_t& last) const;
    void SetSectionsView(bool on);
    void ShowMarkers(bool on);
    bool IsSectionsView() const { return m_sectionsView; }
    bool AreMarkersShown() const { return m_markersShown; }
    partview::CAreaSectionSet& GetSections() { return m_sections; }

    // The markers' positions (client coordinates) and edge marks.
    int GetMarker(int which) const { return which == 0 ? m_x1 : m_x2; }
    bool IsMarkerOnEdge(int which) const { return which == 0 ? m_edge1 : m_edge2; }
    CRect GetBarRect() const { return m_bar; }
    // Draws the selector over what the DC holds, at client coordinates.
    void DrawSelector(HDC dc);

    BEGIN_MSG_MAP(CAreaSelectorCtrl)
        MESSAGE_HANDLER(WM_NCHITTEST, OnHitTest)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

private:
    enum : UINT_PTR { kTimerRepaint = 1 };

    void Recompute();
    void Notify();
    void RepaintRect(const RECT& rect);
    void RepaintAll();
    bool InGrabZone(int x, POINT p) const;

    // A static control lets the mouse through; the selector takes it.
    LRESULT OnHitTest(UINT, WPARAM, LPARAM, BOOL&) { return HTCLIENT; }
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);

    partview::CAreaSectionSet m_sections;
    int64_t m_selection[2] = {0, 0}; // first, last: what WM_APP_AREA_CHANGED points to
    int m_x1 = 0;
    int m_x2 = 0;
    CRect m_bar;
    int m_grabTop = 0;
    bool m_drag1 = false;
    bool m_drag2 = false;
    bool m_edge1 = false;
    bool m_edge2 = false;
    bool m_markersShown = true;
    bool m_sectionsView = false;
};
