/*
 * Shows HTML Help topics inside a pane by making the help window a child of it. A request from the
 * messenger reaches OnDynamicHelp, which picks the topic and passes the resulting window to Adopt.
 * Adopt saves the window's style and parent, and Release gives them back when another window takes
 * its place or the pane is destroyed. In WinPE mode the pane stays hidden and ignores requests.
 */
#include "ui/explorer/win32/HelpDynWindow.h"

#include "app/SystemMode.h"
#include "framework/HtmlHelp.h"
#include "ui/controls/HandlerHook.h"
#include "ui/explorer/win32/HelpFile.h"

// Destroyed here so that OnDestroy can still hand back the help window while the members exist.
CHelpDynWindow::~CHelpDynWindow()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CHelpDynWindow::Create(HWND parent, const RECT& rect)
{
    HWND wnd = CWindowImpl<CHelpDynWindow>::Create(parent, &rect, nullptr,
                                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    // A window created visible is shown after its WM_CREATE.
    if (wnd && IsWinPEMode())
        ::ShowWindow(wnd, SW_HIDE);
    return wnd;
}

LRESULT CHelpDynWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHelpDynWindow::OnCreate");
    SetWindowText(L"Dynamic Help");
    GetAppMessenger().AddListener(kGroupHelp, m_hWnd);
    if (IsWinPEMode())
        ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CHelpDynWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHelpDynWindow::OnSize");
    // The help window can be closed independently of the pane, so the handle is checked before
    // use.
    if (m_help && ::IsWindow(m_help)) {
        const CRect c = GetClientRect();
        ::MoveWindow(m_help, c.left, c.top, c.Width(), c.Height(), TRUE);
    }
    return 0;
}

// Release has to run now: Windows destroys the children right after the parent's WM_DESTROY, and a
// help window still attached would go with them.
LRESULT CHelpDynWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<LPARAM>(m_hWnd));
    ShowWindow(SW_HIDE);
    // The control's window is not ours to close: it leaves with its own styles.
    Release();
    handled = FALSE;
    return 0;
}

LRESULT CHelpDynWindow::OnDynamicHelpMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHelpDynWindow::OnDynamicHelp");
    OnDynamicHelp(wParam != 0, static_cast<uint32_t>(lParam));
    return 0;
}

LRESULT CHelpDynWindow::OnClosePane(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHelpDynWindow::OnClosePane");
    // Posted, so the window closes after this handler has returned to its sender.
    PostMessage(WM_CLOSE);
    return 0;
}

// A hidden pane ignores requests unless forced; a forced one makes it visible through Adopt. Ids 0
// and 1000 lead to the default topic, while 1234 is passed on as it is.
void CHelpDynWindow::OnDynamicHelp(bool force, uint32_t contextId)
{
    if (IsWinPEMode())
        return;
    if (!IsWindowVisible() && !force)
        return;
    const uint32_t topic = contextId == 0 || contextId == 1000 ? kDefaultTopic : contextId;
    const std::wstring path = HelpFilePath(L"win_dynamic");
    if (path.empty())
        return;
    m_help = framework::CallHtmlHelp(m_hWnd, path.c_str(), framework::kHHHelpContext, topic);
    if (m_help) {
        Adopt(m_help);
        return;
    }
    const framework::sHtmlHelpError error = framework::GetHtmlHelpLastError(m_hWnd, kHelpFileName);
    if (error.answer && FAILED(error.result) && error.hasDescription)
        LogHelpError(L"Help error: ", error.result, error.description);
}

void CHelpDynWindow::Adopt(HWND help)
{
    // Help may return the same window again. Saving then would record the child style and parent
    // set below in place of the original ones.
    if (m_adopted != help) {
        Release();
        m_adopted = help;
        m_adoptedStyle = ::GetWindowLongPtrW(help, GWL_STYLE);
        m_adoptedParent = ::GetParent(help);
    }
    // The child style first: a window that becomes a child must not be a popup.
    ::SetWindowLongPtrW(help, GWL_STYLE, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // As a child of the pane it stays inside it when the pane moves or sizes.
    if (::GetParent(help) != m_hWnd)
        ::SetParent(help, m_hWnd);
    ::SetWindowTextW(help, L"");
    // SWP_FRAMECHANGED makes the new style take effect on the frame.
    const CRect c = GetClientRect();
    ::SetWindowPos(help, nullptr, c.left, c.top, c.Width(), c.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ::ShowWindow(help, SW_SHOWNOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
}

// Safe to repeat, as m_adopted is cleared first. Parent and style are restored only while the
// window is still the pane's child. WS_VISIBLE is masked out so that the hidden window is not
// marked visible again.
void CHelpDynWindow::Release()
{
    HWND help = m_adopted;
    m_adopted = nullptr;
    if (!help || !::IsWindow(help))
        return;
    ::ShowWindow(help, SW_HIDE);
    if (::GetParent(help) == m_hWnd) {
        ::SetParent(help, m_adoptedParent);
        ::SetWindowLongPtrW(help, GWL_STYLE, m_adoptedStyle & ~static_cast<LONG_PTR>(WS_VISIBLE));
        ::SetWindowPos(help, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // When Adopt swaps windows, m_help already names the new one and must stay.
    if (m_help == help)
        m_help = nullptr;
}
