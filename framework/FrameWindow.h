#pragma once
// CFrameWindowImpl<T>: a top-level window whose class carries an icon and a
// menu of one resource id, with an accelerator table of the same id, and
// whose client area is laid out as a top bar (a command bar or tool bar,
// at its own height), a status bar at the bottom (when shown) and the
// client view in the rest.
//
//   class CMyFrame : public CFrameWindowImpl<CMyFrame> {
//   public:
//       DECLARE_FRAME_WND_CLASS(L"MyFrame", 100)
//       BEGIN_MSG_MAP(CMyFrame)
//           ...
//           CHAIN_MSG_MAP(CFrameWindowImpl<CMyFrame>)
//       END_MSG_MAP()
//   };
#include "framework/Menu.h"
#include "framework/WindowImpl.h"

#include <commctrl.h>

// The class of a frame: the icon, the menu and the title string of the
// common resource id.
#define DECLARE_FRAME_WND_CLASS(className, commonResourceId)                                                  \
    DECLARE_WND_CLASS_EX(className, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_APPWORKSPACE)                \
    static UINT GetWndClassResourceId() { return (commonResourceId); }

template <class T, class TBase = CWindow>
class CFrameWindowImpl : public CWindowImpl<T, TBase> {
public:
    HWND m_hWndToolBar = nullptr;   // the top bar, or null
    HWND m_hWndStatusBar = nullptr; // the status bar, or null
    HWND m_hWndClient = nullptr;    // the client view, or null
    CAccelerator m_accel;

    // Registers the class with its icon, creates the window with the menu
    // of the common id and, once it exists, loads the accelerators. The
    // title, when none is given, is the string of the common id (empty
    // when there is none).
    HWND CreateEx(HWND parent = nullptr, const RECT* rect = nullptr, DWORD style = 0, DWORD exStyle = 0,
                  LPCWSTR title = nullptr)
    {
        UINT id = T::GetWndClassResourceId();
        CWndClassInfo& info = T::GetWndClassInfo();
        HINSTANCE instance = g_Module.GetResourceInstance();
        if (!info.atom && !info.wc.hIcon) {
            info.wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                            ::GetSystemMetrics(SM_CXICON),
                                                            ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
            info.wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                              ::GetSystemMetrics(SM_CXSMICON),
                                                              ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        }
        std::wstring text;
        if (!title) {
            const wchar_t* res = nullptr;
            int n = ::LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&res), 0);
            if (n > 0 && res)
                text.assign(res, static_cast<size_t>(n));
            title = text.c_str();
        }
        HMENU menu = parent ? nullptr : ::LoadMenuW(instance, MAKEINTRESOURCEW(id));
        HWND wnd = this->Create(parent, rect, title, style, exStyle, reinterpret_cast<UINT_PTR>(menu));
        if (!wnd) {
            if (menu)
                ::DestroyMenu(menu);
            return nullptr;
        }
        m_accel.LoadAccelerators(id);
        return wnd;
    }

    // Places the top bar, the status bar and the client view.
    void UpdateLayout()
    {
        if (!this->m_hWnd)
            return;
        RECT rc;
        ::GetClientRect(this->m_hWnd, &rc);
        if (m_hWndToolBar && ::IsWindowVisible(m_hWndToolBar)) {
            int h = static_cast<T*>(this)->GetTopBarHeight();
            ::SetWindowPos(m_hWndToolBar, nullptr, rc.left, rc.top, rc.right - rc.left, h,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            rc.top += h;
        }
        if (m_hWndStatusBar && ::IsWindowVisible(m_hWndStatusBar)) {
            ::SendMessageW(m_hWndStatusBar, WM_SIZE, 0, 0); // a status bar fits itself to its parent
            RECT sb;
            ::GetWindowRect(m_hWndStatusBar, &sb);
            rc.bottom -= sb.bottom - sb.top;
        }
        if (rc.bottom < rc.top)
            rc.bottom = rc.top;
        if (m_hWndClient)
            ::SetWindowPos(m_hWndClient, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The top bar's height; T may know better.
    int GetTopBarHeight() const
    {
        RECT r;
        ::GetWindowRect(m_hWndToolBar, &r);
        return r.bottom - r.top;
    }

    BEGIN_MSG_MAP(CFrameWindowImpl)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    END_MSG_MAP()

protected:
    LRESULT OnSize(UINT, WPARAM wParam, LPARAM, BOOL& handled)
    {
        if (wParam != SIZE_MINIMIZED)
            static_cast<T*>(this)->UpdateLayout();
        handled = FALSE;
        return 0;
    }
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        if (m_hWndClient && ::IsWindow(m_hWndClient))
            ::SetFocus(m_hWndClient);
        else
            handled = FALSE;
        return 0;
    }
    // The client view covers the frame: only a frame without one paints its background.
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        if (m_hWndClient && ::IsWindowVisible(m_hWndClient))
            return 1;
        handled = FALSE;
        return 0;
    }
};
