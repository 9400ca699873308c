#pragma once
// CWebBrowserWindow: a pane that shows a web page. It holds the browser
// control (CWebBrowserCtrl), which opens "about:blank" when the pane is
// created, and navigates it on request. While the window exists it is a
// filter of its thread's message loop, so that key and mouse messages for
// the page reach the control first.
#include "framework/AppModule.h"
#include "framework/WindowImpl.h"
#include "ui/explorer/win32/WebBrowserCtrl.h"

#include <string>

class CWebBrowserWindow : public CWindowImpl<CWebBrowserWindow>, public CMessageFilter {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisWebBrowser", 0, COLOR_WINDOW)

    // What a tabbed container is given with the window when it adds it as
    // a view.
    static constexpr uint32_t kViewValue = 13;
    // Popup, clip siblings, clip children.
    static constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // Child, visible, clip siblings and children, both scroll bars.
    static constexpr DWORD kControlStyle =
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL;
    static constexpr wchar_t kStartPage[] = L"about:blank";

    CWebBrowserWindow() = default;
    ~CWebBrowserWindow() override;

    HWND Create(HWND parent, const RECT& rect, const std::wstring& title);
    // Throws when the control is no web browser (CWebBrowserCtrl::Navigate).
    void Navigate(const std::wstring& address) { m_ctrl.Navigate(address); }
    BOOL PreTranslateMessage(MSG* msg) override;

    uint32_t GetViewValue() const { return m_viewValue; }
    CWebBrowserCtrl& GetCtrl() { return m_ctrl; }

    BEGIN_MSG_MAP(CWebBrowserWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    void StopFiltering();

    CWebBrowserCtrl m_ctrl;
    uint32_t m_viewValue = kViewValue;
    // The loop this window filters for (null: none).
    CMessageLoop* m_loop = nullptr;
};
