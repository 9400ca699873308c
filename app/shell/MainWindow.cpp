#include "app/shell/MainWindow.h"

#include "app/ApplicationLog.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/SystemMode.h"
#include "app/shell/AppMessenger.h"
#include "app/shell/ApplicationData.h"
#include "app/shell/WideString.h"

HWND g_hMainWnd = nullptr;

namespace {
// The groups the main window listens to.
constexpr uint32_t kMainWindowGroups = 0xC97;
} // namespace

CMainWindow::CMainWindow() = default;

CMainWindow::~CMainWindow()
{
    // The visualiser goes first, then the data object, which waits for its
    // threads; the window last, so their messages still find it.
    if (m_data) {
        m_data->SetMainVisualiser(nullptr);
        m_data.reset();
    }
    if (IsWindow())
        DestroyWindow();
}

HWND CMainWindow::CreateMainWindow()
{
    return Create(nullptr, nullptr, nullptr, 0, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
}

void CMainWindow::Message(int32_t level, const std::u16string& text)
{
    GetAppLog().Write(level, text);
}

void CMainWindow::Finish(const std::u16string& text, const std::u16string&)
{
    if (!text.empty())
        GetAppLog().Write(kLogSuccess, text);
}

LRESULT CMainWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    SetWindowText(ToWide(GetProductTitle()).c_str());
    // 90 per cent of the full-screen work area, centred in it.
    int cx = ::GetSystemMetrics(SM_CXFULLSCREEN);
    int cy = ::GetSystemMetrics(SM_CYFULLSCREEN);
    int w = cx * 9 / 10, h = cy * 9 / 10;
    SetWindowPos(nullptr, (cx - w) / 2, (cy - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);

    m_data = std::make_unique<CApplicationData>();
    SetAppData(m_data.get());
    m_data->SetMainVisualiser(this);
    GetAppMessenger().AddListener(kMainWindowGroups, m_hWnd);
    LoadSoundSetting();
    m_data->GetEventsMonitor().SetIgnoreErrors(GetSettings().GetBool(u"general", u"ignore", true));
    m_data->StartInit();
    return 0;
}

LRESULT CMainWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    try {
        if (m_data)
            m_data->LogStop();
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

LRESULT CMainWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    GetAppMessenger().RemoveListener(m_hWnd);
    handled = FALSE;
    return 0;
}
