#pragma once
// WCL::CLineCtrl: a horizontal or vertical separator line, optionally
// etched (a white line beside it) and thick (a 2-pixel main line and, when
// etched, a dark line on the other side).
#include "framework/Gdi.h"
#include "framework/WindowImpl.h"

namespace WCL {

// A static-based window that paints itself through DoPaint.
class CLineBase : public CWindowImpl<CLineBase> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisLine", L"STATIC")

    // Paints the part `area` (client coordinates) of the control.
    virtual void DoPaint(HDC dc, const RECT& area) = 0;

    BEGIN_MSG_MAP(CLineBase)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

private:
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
};

class CLineCtrl : public CLineBase {
public:
    enum eFlags : uint32_t {
        kVertical = 0x1, // else horizontal
        kEtched = 0x2,   // a white line beside the main line
        kThick = 0x4,    // a 2-pixel main line; with kEtched also a dark line on the other side
    };

    ~CLineCtrl() override;

    HWND Create(HWND parent, const RECT& rect, uint32_t flags, COLORREF colour);

    void DoPaint(HDC dc, const RECT& area) override;

private:
    uint32_t m_flags = 0;
    COLORREF m_colour = 0;
};

} // namespace WCL
