#pragma once
// Window templates: a class derived from CWindowImpl<T> gets a registered
// window class and a window procedure that dispatches to T's message map.
//
//   class CMyWindow : public CWindowImpl<CMyWindow> {
//   public:
//       DECLARE_WND_CLASS(L"MyWindowClass")
//       BEGIN_MSG_MAP(CMyWindow)
//           MESSAGE_HANDLER(WM_CREATE, OnCreate)
//       END_MSG_MAP()
//   };
//   wnd.Create(parent, &rect, L"Title", WS_OVERLAPPEDWINDOW);
//
// DECLARE_WND_SUPERCLASS(name, L"STATIC") builds the class on a system class
// whose procedure then does the default processing; SubclassWindow attaches
// an object to an existing window (a control of a dialog template).
// The second template argument is the wrapper the object derives from
// (CWindow or a control wrapper with the same single handle member).
#include "framework/AppModule.h"
#include "framework/ExceptionBoundary.h"
#include "framework/MessageMap.h"
#include "framework/Window.h"
#include "framework/WindowObject.h"

#include <windows.h>

#include <mutex>

// A window class registered once per process, on the first window created.
struct CWndClassInfo {
    WNDCLASSEXW wc;
    LPCWSTR superclassOf; // a system class this one is built on, or null
    LPCWSTR cursor;       // a system cursor id, or null
    ATOM atom;
    WNDPROC superProc;

    // Registers the class (once) with the given start procedure; returns its
    // atom and the procedure that does the default processing.
    ATOM Register(WNDPROC startProc, WNDPROC* defaultProc);
};

#define DECLARE_WND_CLASS_EX(className, classStyle, background)                                               \
    static CWndClassInfo& GetWndClassInfo()                                                                  \
    {                                                                                                        \
        static CWndClassInfo info = {                                                                        \
            {sizeof(WNDCLASSEXW), (classStyle), nullptr, 0, 0, nullptr, nullptr, nullptr,                   \
             reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((background) + 1)), nullptr, (className), nullptr}, \
            nullptr, IDC_ARROW, 0, nullptr};                                                                 \
        return info;                                                                                         \
    }

#define DECLARE_WND_CLASS(className) DECLARE_WND_CLASS_EX(className, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

#define DECLARE_WND_SUPERCLASS(className, baseClassName)                                                      \
    static CWndClassInfo& GetWndClassInfo()                                                                  \
    {                                                                                                        \
        static CWndClassInfo info = {{sizeof(WNDCLASSEXW), 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, \
                                      nullptr, (className), nullptr},                                         \
                                     (baseClassName), nullptr, 0, nullptr};                                   \
        return info;                                                                                         \
    }

// What window and dialog objects share: the message map, the message being
// handled, notification reflection, and the guarded dispatch of a message.
template <class TBase = CWindow>
class CMessageWindowT : public TBase, public CMessageMap {
public:
    CMessageWindowT() = default;
    CMessageWindowT(const CMessageWindowT&) = delete;
    CMessageWindowT& operator=(const CMessageWindowT&) = delete;
    virtual ~CMessageWindowT() = default;

    // The message being handled (null outside a handler).
    const MSG* GetCurrentMessage() const { return m_currentMsg; }

    LRESULT ReflectNotifications(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
    {
        return framework::detail::ReflectNotifications(this->m_hWnd, msg, wParam, lParam, handled);
    }
    static BOOL DefaultReflectionHandler(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        return framework::detail::DefaultReflectionHandler(wnd, msg, wParam, lParam, result);
    }

protected:
    // Called after the window's last message; the object may delete itself.
    virtual void OnFinalMessage(HWND) {}

    // Offers one message to the map. An exception stops here: it goes to the
    // program's reporter and false is returned. `outer` receives the message
    // that was being handled when this one came in (null at the top).
    bool Dispatch(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, BOOL& handled,
                  const MSG*& outer)
    {
        MSG current{wnd, msg, wParam, lParam, 0, {0, 0}};
        outer = m_currentMsg;
        m_currentMsg = &current;
        bool ok = true;
        try {
            handled = ProcessWindowMessage(wnd, msg, wParam, lParam, result, 0);
        } catch (...) {
            framework::ReportException(std::current_exception());
            ok = false;
        }
        m_currentMsg = outer;
        return ok;
    }

private:
    const MSG* m_currentMsg = nullptr;
};

template <class TBase = CWindow>
class CWindowImplBaseT : public CMessageWindowT<TBase> {
public:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        return ::CallWindowProcW(m_superProc, this->m_hWnd, msg, wParam, lParam);
    }
    // The default processing of the message being handled.
    LRESULT DefWindowProc()
    {
        const MSG* m = this->GetCurrentMessage();
        return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
    }

    // Attaches this object to an existing window: its messages now go to the
    // object's map first and then to the window's own procedure.
    BOOL SubclassWindow(HWND wnd)
    {
        if (this->m_hWnd || !::IsWindow(wnd) || framework::detail::ObjectOf(wnd))
            return FALSE;
        if (!framework::detail::AttachObject(wnd, this))
            return FALSE;
        this->m_hWnd = wnd;
        m_subclassed = true;
        m_superProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
        return TRUE;
    }

    // Gives the window back its own procedure; the object lets go of it.
    HWND UnsubclassWindow()
    {
        if (!m_subclassed || !this->m_hWnd)
            return nullptr;
        HWND wnd = this->m_hWnd;
        if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(wnd, GWLP_WNDPROC)) != &WindowProc)
            return nullptr; // someone subclassed after us; restoring would cut them off
        ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superProc));
        framework::detail::DetachObject(wnd);
        m_superProc = ::DefWindowProcW;
        m_subclassed = false;
        this->m_hWnd = nullptr;
        return wnd;
    }

protected:
    HWND CreateWithClass(ATOM atom, WNDPROC defaultProc, HWND parent, const RECT* rect, LPCWSTR name, DWORD style,
                         DWORD exStyle, UINT_PTR id, void* param)
    {
        if (!atom || this->m_hWnd)
            return nullptr;
        m_superProc = defaultProc;
        RECT r = rect ? *rect : RECT{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
        int cx = rect ? r.right - r.left : CW_USEDEFAULT;
        int cy = rect ? r.bottom - r.top : CW_USEDEFAULT;
        framework::detail::SetCreatingObject(this, framework::detail::SlotKind::Window);
        HWND wnd = ::CreateWindowExW(exStyle, MAKEINTATOM(atom), name, style, r.left, r.top, cx, cy, parent,
                                     reinterpret_cast<HMENU>(id), g_Module.GetModuleInstance(), param);
        framework::detail::ClearCreatingObject(this);
        return wnd;
    }

    static LRESULT CALLBACK StartWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<CWindowImplBaseT*>(framework::detail::TakeCreatingObject(framework::detail::SlotKind::Window));
        if (!self || !framework::detail::AttachObject(wnd, self))
            return ::DefWindowProcW(wnd, msg, wParam, lParam);
        self->m_hWnd = wnd;
        ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
        return WindowProc(wnd, msg, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = static_cast<CWindowImplBaseT*>(framework::detail::ObjectOf(wnd));
        if (!self)
            return ::DefWindowProcW(wnd, msg, wParam, lParam);

        LRESULT result = 0;
        BOOL handled = FALSE;
        const MSG* outer = nullptr;
        if (!self->Dispatch(wnd, msg, wParam, lParam, result, handled, outer)) {
            handled = TRUE;
            // A failed creation handler makes the creation fail.
            result = msg == WM_CREATE ? -1 : 0;
        }

        if (msg != WM_NCDESTROY) {
            if (!handled)
                result = self->DefWindowProc(msg, wParam, lParam);
            if (self->m_finalPending && !outer)
                self->Finish(wnd);
            return result;
        }

        // The last message: give a subclassed window its procedure back
        // before it does its own clean-up.
        if (self->m_subclassed &&
            reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(wnd, GWLP_WNDPROC)) == &WindowProc)
            ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->m_superProc));
        if (!handled)
            result = self->DefWindowProc(msg, wParam, lParam);
        framework::detail::DetachObject(wnd);
        self->m_hWnd = nullptr;
        self->m_subclassed = false;
        self->m_finalPending = true;
        if (!outer) // destroyed inside another handler of this window: finish when that one returns
            self->Finish(wnd);
        return result;
    }

private:
    void Finish(HWND wnd)
    {
        m_finalPending = false;
        m_superProc = ::DefWindowProcW;
        this->OnFinalMessage(wnd);
    }

    WNDPROC m_superProc = ::DefWindowProcW;
    bool m_subclassed = false;
    bool m_finalPending = false;
};

using CWindowImplBase = CWindowImplBaseT<CWindow>;

template <class T, class TBase = CWindow>
class CWindowImpl : public CWindowImplBaseT<TBase> {
public:
    DECLARE_WND_CLASS(nullptr)

    // Styles used when Create is given none; a class may declare its own.
    static DWORD GetWndStyle(DWORD style) { return style ? style : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle; }

    HWND Create(HWND parent, const RECT* rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0, DWORD exStyle = 0,
                UINT_PTR id = 0, void* param = nullptr)
    {
        WNDPROC defaultProc = ::DefWindowProcW;
        ATOM atom = T::GetWndClassInfo().Register(&CWindowImplBaseT<TBase>::StartWindowProc, &defaultProc);
        return this->CreateWithClass(atom, defaultProc, parent, rect, name, T::GetWndStyle(style),
                                     T::GetWndExStyle(exStyle), id, param);
    }
};
