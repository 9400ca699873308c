/*
 * Turns a stream of mouse moves into one enter call and one leave call. The first move sets
 * m_hover and requests WM_MOUSELEAVE; that message clears the flag, so the next move counts as an
 * entry again. T must derive from CMouseHover<T> and have m_hWnd.
 */
#pragma once
// WCL::CMouseHover: tells a window when the mouse enters and leaves it. The
// window lists CHAIN_MSG_MAP(CMouseHover<T>) and defines OnMouseEnter and
// OnMouseLeave.
#include "framework/MessageMap.h"

#include <windows.h>

namespace WCL {

template <class T>
class CMouseHover {
public:
    static constexpr UINT kEnterMessage = 0x4FD;
    bool IsHovering() const { return m_hover; }

    BEGIN_MSG_MAP(CMouseHover)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
    END_MSG_MAP()

protected:
    bool m_hover = false;

private:
    LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
    {
        T* self = static_cast<T*>(this);
        if (!m_hover) {
            // Set before the message and the immediate redraw, so painting already sees the hover
            // state.
            m_hover = true;
            ::SendMessageW(self->m_hWnd, kEnterMessage, wParam, lParam);
            ::RedrawWindow(self->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            self->OnMouseEnter();
            // Windows drops the tracking once it has sent WM_MOUSELEAVE, so each entry asks again.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, self->m_hWnd, 0};
            ::TrackMouseEvent(&track);
        }
        handled = FALSE;
        return 0;
    }
    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        T* self = static_cast<T*>(this);
        if (m_hover) {
            m_hover = false;
            ::RedrawWindow(self->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            self->OnMouseLeave();
        }
        handled = FALSE;
        return 0;
    }
};

} // namespace WCL
