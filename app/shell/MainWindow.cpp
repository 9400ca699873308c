#include "app/shell/MainWindow.h"

#include "app/ApplicationLog.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/shell/WideString.h"

HWND g_hMainWnd = nullptr;

CMainWindow::~CMainWindow()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CMainWindow::CreateMainWindow()
{
    return Create(nullptr, nullptr, nullptr, 0, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
}

LRESULT CMainWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    SetWindowText(ToWide(GetProductTitle()).c_str());
    // 90 per cent of the full-screen work area, centred in it.
    int cx = ::GetSystemMetrics(SM_CXFULLSCREEN);
    int cy = ::GetSystemMetrics(SM_CYFULLSCREEN);
    int w = cx * 9 / 10, h = cy * 9 / 10;
    SetWindowPos(nullptr, (cx - w) / 2, (cy - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

LRESULT CMainWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    try {
        GetAppLog().Write(kLogDebug, u"Application closed normally.");
        CRect r = GetWindowRect();
        CSection place(&GetSettings(), u"wnd_main");
        place.WriteInt(u"x", r.left);
        place.WriteInt(u"y", r.top);
        place.WriteInt(u"w", r.Width());
        place.WriteInt(u"h", r.Height());
    } catch (...) {
        // Closing must end the program whatever the log or the settings do.
    }
    ::PostQuitMessage(0);
    return 0;
}
