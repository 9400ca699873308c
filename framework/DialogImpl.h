#pragma once
// Dialog templates: a class derived from CDialogImpl<T> names its dialog
// resource in `enum { IDD = ... };` and handles the dialog's messages in its
// message map. DoModal runs it modally and returns the code given to
// EndDialog (-1 when the dialog could not be created); Create makes it
// modeless (the owner then routes IsDialogMessage through a message filter).
//
// A handled message's result goes where the dialog manager expects it: the
// few messages that return their value directly (WM_INITDIALOG, the
// WM_CTLCOLOR family ...) return it, all others through DWLP_MSGRESULT.
#include "framework/GroupCaptions.h"
#include "framework/WindowImpl.h"

template <class TBase = CWindow>
class CDialogImplBaseT : public CMessageWindowT<TBase> {
public:
    bool IsModal() const { return m_modal; }

    BOOL EndDialog(INT_PTR result)
    {
        if (!this->m_hWnd)
            return FALSE;
        if (m_modal)
            return ::EndDialog(this->m_hWnd, result);
        return ::DestroyWindow(this->m_hWnd);
    }

protected:
    INT_PTR RunModal(UINT templateId, HWND owner, LPARAM initParam)
    {
        if (this->m_hWnd)
            return -1;
        m_modal = true;
        framework::detail::SetCreatingObject(this, framework::detail::SlotKind::Dialog);
        INT_PTR r = ::DialogBoxParamW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(templateId), owner,
                                      &StartDialogProc, initParam);
        framework::detail::ClearCreatingObject(this);
        RepaintCovered(owner);
        return r;
    }

    // What the closed dialog covered, painted now: the code that ran it may
    // keep its thread busy (the answer acted on), and the windows beneath
    // would show the dialog's picture meanwhile.
    void RepaintCovered(HWND owner)
    {
        if (!owner || !::IsWindow(owner) || ::IsRectEmpty(&m_covered))
            return;
        HWND top = ::GetAncestor(owner, GA_ROOT);
        RECT area = m_covered;
        ::MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&area), 2);
        UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
        // Another thread's window paints when that thread can; none is waited for.
        if (::GetWindowThreadProcessId(top, nullptr) == ::GetCurrentThreadId())
            flags |= RDW_UPDATENOW;
        ::RedrawWindow(top, &area, nullptr, flags);
        m_covered = RECT{};
    }

    HWND CreateModeless(UINT templateId, HWND owner, LPARAM initParam)
    {
        if (this->m_hWnd)
            return nullptr;
        m_modal = false;
        framework::detail::SetCreatingObject(this, framework::detail::SlotKind::Dialog);
        HWND wnd = ::CreateDialogParamW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(templateId), owner,
                                        &StartDialogProc, initParam);
        framework::detail::ClearCreatingObject(this);
        return wnd;
    }

    static INT_PTR CALLBACK StartDialogProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<CDialogImplBaseT*>(framework::detail::TakeCreatingObject(framework::detail::SlotKind::Dialog));
        if (!self || !framework::detail::AttachObject(wnd, self))
            return FALSE;
        self->m_hWnd = wnd;
        ::SetWindowLongPtrW(wnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&DialogProc));
        return DialogProc(wnd, msg, wParam, lParam);
    }

    static INT_PTR CALLBACK DialogProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<CDialogImplBaseT*>(framework::detail::ObjectOf(wnd));
        if (!self)
            return FALSE;

        LRESULT result = 0;
        BOOL handled = FALSE;
        const MSG* outer = nullptr;
        bool failed = !self->Dispatch(wnd, msg, wParam, lParam, result, handled, outer);

        if (msg == WM_DESTROY)
            ::GetWindowRect(wnd, &self->m_covered);
        if (msg == WM_NCDESTROY) {
            framework::detail::DetachObject(wnd);
            self->m_hWnd = nullptr;
            self->OnFinalMessage(wnd);
            return FALSE;
        }
        if (failed) {
            // A dialog that failed to initialise is not shown half-built.
            if (msg == WM_INITDIALOG)
                self->EndDialog(-1);
            return FALSE;
        }
        // Its group boxes' captions as the dialog set them, shown whole.
        if (msg == WM_INITDIALOG)
            framework::PadGroupCaptions(wnd);
        if (!handled)
            return FALSE;
        switch (msg) {
        case WM_INITDIALOG:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return static_cast<INT_PTR>(result);
        default:
            ::SetWindowLongPtrW(wnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }

private:
    bool m_modal = false;
    RECT m_covered{}; // the dialog's place on the screen as it closed
};

template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
public:
    INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM initParam = 0)
    {
        return this->RunModal(T::IDD, owner, initParam);
    }
    HWND Create(HWND owner, LPARAM initParam = 0) { return this->CreateModeless(T::IDD, owner, initParam); }
};
