#pragma once
// The ActiveX host window. A window of the host class (AxWinInit registers
// it) holds one control, chosen by the window's name at creation:
//   - a ProgID ("Shell.Explorer.2") or a class id in braces: that control;
//   - any other text is an address: the system's web browser control,
//     which is then navigated to it ("about:blank", "https://...").
// An empty name hosts nothing. A control that cannot be created leaves the
// window empty (QueryControl then fails) rather than failing the window.
//
// The host is the control's client site and in-place site: it activates
// the control in its client area, keeps it sized to it, answers
// WM_FORWARDMSG (a key or mouse message record in lParam) with the
// control's TranslateAccelerator (1: the control took the message), and
// closes and releases the control when the window is destroyed.
// The window's thread must have entered COM (OleInitialize).
//
// A class built on the host window (CWindowImpl<T, CAxWindow> with
// DECLARE_WND_SUPERCLASS(nullptr, CAxWindow::GetWndClassName())) sees the
// messages first; what it leaves goes to the host.
#include "framework/ComPtr.h"
#include "framework/Window.h"

#include <windows.h>

// The host's message-forwarding message.
constexpr UINT WM_FORWARDMSG = 0x037F;

// Registers the host window class once per process; false when it cannot.
bool AxWinInit();

namespace framework::detail {
// The hosted control's interface; E_NOINTERFACE when it has none, E_FAIL
// when the window hosts nothing.
HRESULT AxQueryControl(HWND host, REFIID iid, void** out);
} // namespace framework::detail

template <class TBase = CWindow>
class CAxWindowT : public TBase {
public:
    CAxWindowT(HWND wnd = nullptr) : TBase(wnd) {}

    static LPCWSTR GetWndClassName() { return L"KorvelisAxWin"; }

    HWND Create(HWND parent, const RECT* rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0,
                UINT_PTR id = 0)
    {
        if (!AxWinInit())
            return nullptr;
        return TBase::Create(GetWndClassName(), parent, rect, name, style, exStyle, id);
    }

    HRESULT QueryControl(REFIID iid, void** out) const
    {
        return framework::detail::AxQueryControl(this->m_hWnd, iid, out);
    }
    template <class I>
    HRESULT QueryControl(REFIID iid, CComPtr<I>& out) const
    {
        return QueryControl(iid, out.ReceiveVoid());
    }
};

using CAxWindow = CAxWindowT<CWindow>;
