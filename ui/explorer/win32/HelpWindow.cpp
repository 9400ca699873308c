/*
 * A popup that passes help requests to ShowMainHelpTopic and remembers the window it gets back.
 * OnCreate joins the messenger's help group, requests then reach OnHelpTopic, and OnSize fits the
 * remembered window to the client area.
 */
#include "ui/explorer/win32/HelpWindow.h"

#include "app/SystemMode.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"
#include "ui/explorer/win32/HelpFile.h"

// The window goes while the object is still whole, since WM_DESTROY runs through this class's
// message map.
CHelpWindow::~CHelpWindow()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CHelpWindow::Create(HWND parent, const RECT& rect)
{
    HWND wnd = CWindowImpl<CHelpWindow>::Create(parent, &rect, nullptr,
                                                 WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                                     WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                                 0);
    // A window created visible is shown after its WM_CREATE: hiding it there
    // alone does not last.
    if (wnd && IsWinPEMode())
        ::ShowWindow(wnd, SW_HIDE);
    return wnd;
}

LRESULT CHelpWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHelpWindow::OnCreate");
    std::wstring title;
    LoadResString(title, IDS_HELP_WINDOW_TITLE);
    SetWindowText(title.c_str());
    GetAppMessenger().AddListener(kGroupHelp, m_hWnd);
    if (IsWinPEMode())
        ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CHelpWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHelpWindow::OnSize");
    // The help window lives on its own and may be gone by now, so the kept handle is tested before
    // use.
    if (m_help && ::IsWindow(m_help)) {
        const CRect c = GetClientRect();
        ::MoveWindow(m_help, c.left, c.top, c.Width(), c.Height(), TRUE);
    }
    return 0;
}

LRESULT CHelpWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HWND parent = GetParent();
    // The system sends WM_PARENTNOTIFY only for child windows. For a popup GetParent gives the
    // owner, which is told here by hand.
    if (parent && ::IsWindow(parent))
        ::SendMessageW(parent, WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<LPARAM>(m_hWnd));
    ShowWindow(SW_HIDE);
    handled = FALSE;
    return 0;
}

LRESULT CHelpWindow::OnHelpTopicMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHelpWindow::OnHelpTopic");
    OnHelpTopic(static_cast<uint32_t>(lParam));
    return 0;
}

void CHelpWindow::OnHelpTopic(uint32_t contextId)
{
    if (IsWinPEMode())
        return;
    // A failed request replaces an earlier handle with null.
    m_help = ShowMainHelpTopic(m_hWnd, contextId);
}
