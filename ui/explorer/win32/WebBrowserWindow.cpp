#include "ui/explorer/win32/WebBrowserWindow.h"

#include "framework/ExceptionBoundary.h"
#include "ui/controls/HandlerHook.h"

CWebBrowserWindow::~CWebBrowserWindow()
{
    // The filter goes before the control object does.
    StopFiltering();
    if (IsWindow())
        DestroyWindow();
}

HWND CWebBrowserWindow::Create(HWND parent, const RECT& rect, const std::wstring& title)
{
    HWND wnd = CWindowImpl<CWebBrowserWindow>::Create(parent, &rect, nullptr, kStyle, 0);
    if (wnd)
        SetWindowText(title.c_str());
    return wnd;
}

BOOL CWebBrowserWindow::PreTranslateMessage(MSG* msg)
{
    // Called by the message loop, which has no place for an exception.
    try {
        HandlerCheckpoint("CWebBrowserWindow::PreTranslateMessage");
        return m_ctrl.PreTranslateMessage(msg);
    } catch (...) {
        framework::ReportException(std::current_exception());
        return FALSE;
    }
}

void CWebBrowserWindow::StopFiltering()
{
    if (m_loop)
        m_loop->RemoveMessageFilter(this);
    m_loop = nullptr;
}

LRESULT CWebBrowserWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CWebBrowserWindow::OnCreate");
    AxWinInit();
    m_ctrl.Create(m_hWnd, nullptr, kStartPage, kControlStyle);
    StopFiltering();
    m_loop = g_Module.GetMessageLoop();
    if (m_loop)
        m_loop->AddMessageFilter(this);
    return 0;
}

LRESULT CWebBrowserWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CWebBrowserWindow::OnSize");
    if (m_ctrl.IsWindow())
        m_ctrl.MoveWindow(GetClientRect(), TRUE);
    return 0;
}

LRESULT CWebBrowserWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    // A window that is gone has no messages to filter; created again, it
    // adds itself again.
    StopFiltering();
    HandlerCheckpoint("CWebBrowserWindow::OnDestroy");
    if (HWND parent = GetParent())
        ::SendMessageW(parent, WM_PARENTNOTIFY, WM_DESTROY, reinterpret_cast<LPARAM>(m_hWnd));
    ShowWindow(SW_HIDE);
    return 0;
}
