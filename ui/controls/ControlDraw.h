#pragma once
// The painting part shared by the program's small static controls: WM_PAINT
// paints the control (T::DoPaint), sizing repaints it at once and enabling
// with the window's next paint, and the background is never erased on its
// own. A control is repainted through its top-level window, so that a
// transparent control shows what lies under it.
#include "framework/Gdi.h"
#include "framework/MessageMap.h"
#include "framework/Window.h"

namespace WCL {

// A colour moved the given percentage of the way towards white.
inline COLORREF LighterColour(COLORREF c, int percent)
{
    auto channel = [percent](int v) { return v + (255 - v) * percent / 100; };
    return RGB(channel(GetRValue(c)), channel(GetGValue(c)), channel(GetBValue(c)));
}

// Redraws the control's area in its parent window, so that what lies under
// a transparent control is painted again too.
inline void RedrawInParent(const CWindow& control)
{
    HWND parent = control.GetParent();
    if (!control.IsWindow() || !parent)
        return;
    CRect area = control.MapRectTo(parent, control.GetClientRect());
    ::RedrawWindow(parent, &area, nullptr, RDW_ERASENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

template <class T>
class CControlDraw {
public:
    virtual ~CControlDraw() = default;

    virtual void Repaint() { RedrawThroughTop(RDW_ERASENOW | RDW_UPDATENOW); }
    // The control's area marked for painting with the window's next paint:
    // a control that is enabled or disabled while much else of the window
    // waits for its paint (a view just emptied) does not paint all of that
    // at once, with the window answering nothing meanwhile.
    void RepaintLater() { RedrawThroughTop(0); }

    BEGIN_MSG_MAP(CControlDraw)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_SIZE, OnRepaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    END_MSG_MAP()

private:
    // The control's area redrawn in its top-level window (the control alone
    // when it is one), painted at once with the NOW flags.
    void RedrawThroughTop(UINT now)
    {
        CWindow self(static_cast<T*>(this)->m_hWnd);
        if (!self.IsWindow())
            return;
        HWND top = ::GetAncestor(self, GA_ROOT);
        if (top && top != self.m_hWnd) {
            CRect area = self.MapRectTo(top, self.GetClientRect());
            ::RedrawWindow(top, &area, nullptr, now | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
        } else {
            ::RedrawWindow(self, nullptr, nullptr, (now & RDW_UPDATENOW) | RDW_ERASE | RDW_INVALIDATE);
        }
    }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        T* self = static_cast<T*>(this);
        CPaintDC dc(self->m_hWnd);
        self->DoPaint(dc);
        return 0;
    }
    LRESULT OnRepaint(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        Repaint();
        handled = FALSE; // the window's own handling goes on
        return 0;
    }
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        RepaintLater();
        handled = FALSE;
        return 0;
    }
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
};

} // namespace WCL
