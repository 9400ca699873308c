#pragma once
// The system progress bar with a 32-bit range, marquee mode and steps.
#include "framework/Window.h"

#include <commctrl.h>

class CProgressBarCtrl : public CWindow {
public:
    CProgressBarCtrl(HWND wnd = nullptr) : CWindow(wnd) {}

    HWND Create(HWND parent, const RECT* rect, LPCWSTR name, DWORD style, DWORD exStyle = 0, UINT_PTR id = 0)
    {
        return CWindow::Create(PROGRESS_CLASSW, parent, rect, name, style, exStyle, id);
    }
    // The whole 32-bit range (the 16-bit message would wrap above 65,535).
    void SetRange32(int32_t lower, int32_t upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int32_t& lower, int32_t& upper) const
    {
        PBRANGE r{};
        SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    int32_t SetPos(int32_t pos) { return static_cast<int32_t>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int32_t GetPos() const { return static_cast<int32_t>(SendMessage(PBM_GETPOS)); }
    int32_t SetStep(int32_t step) { return static_cast<int32_t>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int32_t StepIt() { return static_cast<int32_t>(SendMessage(PBM_STEPIT)); }
    // Marquee needs the style as well as the message.
    void SetMarquee(bool on, UINT intervalMs)
    {
        if (on)
            ModifyStyle(0, PBS_MARQUEE);
        SendMessage(PBM_SETMARQUEE, on ? TRUE : FALSE, intervalMs);
        if (!on)
            ModifyStyle(PBS_MARQUEE, 0);
    }
    bool IsMarquee() const { return (GetStyle() & PBS_MARQUEE) != 0; }
};
