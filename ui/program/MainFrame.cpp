#include "ui/program/MainFrame.h"

#include "app/ApplicationLog.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/SystemMode.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/CompletionNotice.h"

#include <cwchar>

namespace {

// The command states: every id for menus and tool bars, but 4036, 8040
// and 8041 for menus only.
constexpr uint16_t kBoth = CUpdateUI::kMenu | CUpdateUI::kToolBar;
const CUpdateUI::Entry kCommandStates[] = {
    {4001, kBoth}, {4002, kBoth}, {4003, kBoth}, {4004, kBoth}, {4006, kBoth}, {4009, kBoth}, {4010, kBoth},
    {4013, kBoth}, {4015, kBoth}, {4016, kBoth}, {4017, kBoth}, {4018, kBoth}, {4019, kBoth}, {4020, kBoth},
    {4021, kBoth}, {4022, kBoth}, {4025, kBoth}, {4083, kBoth}, {4093, kBoth}, {4008, kBoth}, {4027, kBoth},
    {4028, kBoth}, {4029, kBoth}, {4030, kBoth}, {4031, kBoth}, {4032, kBoth}, {4033, kBoth}, {4034, kBoth},
    {4035, kBoth}, {4036, CUpdateUI::kMenu}, {4037, kBoth}, {4039, kBoth}, {4041, kBoth}, {4044, kBoth},
    {4045, kBoth}, {4046, kBoth}, {4047, kBoth}, {4048, kBoth}, {4049, kBoth}, {4051, kBoth}, {4052, kBoth},
    {4053, kBoth}, {4054, kBoth}, {4057, kBoth}, {4058, kBoth}, {4063, kBoth}, {4064, kBoth}, {4065, kBoth},
    {4066, kBoth}, {4070, kBoth}, {4071, kBoth}, {4072, kBoth}, {4073, kBoth}, {4074, kBoth}, {4075, kBoth},
    {4077, kBoth}, {4078, kBoth}, {4080, kBoth}, {4082, kBoth}, {4084, kBoth}, {4055, kBoth}, {4085, kBoth},
    {4086, kBoth}, {4079, kBoth}, {4088, kBoth}, {4089, kBoth}, {4090, kBoth}, {4091, kBoth}, {4092, kBoth},
    {4094, kBoth}, {4096, kBoth}, {4097, kBoth}, {4098, kBoth}, {4099, kBoth}, {4100, kBoth}, {4101, kBoth},
    {4102, kBoth}, {4050, kBoth}, {4103, kBoth}, {4104, kBoth}, {4105, kBoth}, {4106, kBoth}, {4107, kBoth},
    {4108, kBoth}, {4109, kBoth}, {4110, kBoth}, {4111, kBoth}, {4112, kBoth}, {4113, kBoth}, {4114, kBoth},
    {4115, kBoth}, {4116, kBoth}, {4117, kBoth}, {4119, kBoth}, {4121, kBoth}, {4144, kBoth},
    {8040, CUpdateUI::kMenu}, {8041, CUpdateUI::kMenu},
};
static_assert(sizeof kCommandStates / sizeof kCommandStates[0] == 98, "the frame's command table has 98 ids");

std::u16string ToU16(const CKString& s)
{
    return std::u16string(s.GetBuffer() ? s.GetBuffer() : u"", s.GetLength());
}

// The file name part of a path (no folder, no extension); empty when there
// is none or it is longer than 256 characters.
std::wstring SessionName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    if (name.size() > 256)
        return {};
    return name;
}

} // namespace

const UINT CMainFrame::kToolBarCommands[10] = {4021, 4008, 4039, 4029, 4028, 4006, 4015, 4020, 4010, 4022};
const UINT CMainFrame::kNodeCommands[16] = {4008, 4025, 4027, 4044, 4045, 4046, 4047, 4048,
                                            4049, 4064, 4075, 4078, 4083, 4090, 4091, 4093};

CMainFrame::CMainFrame(CAppLogWindow* logWindow)
    : CUpdateUI(kCommandStates, sizeof kCommandStates / sizeof kCommandStates[0]), m_logWindow(logWindow)
{
    if (!m_logWindow)
        m_logWindow = dynamic_cast<CAppLogWindow*>(&GetAppLog());
}

CMainFrame::~CMainFrame()
{
    // The visualiser goes first, then the data object, which waits for its
    // threads while serving what they send; the windows last, so that the
    // threads' messages still find them.
    if (m_data) {
        m_data->SetMainVisualiser(nullptr);
        m_data->GetEventsMonitor().RemoveListener(this);
        if (GetAppData() == m_data.get())
            SetAppData(nullptr);
        m_data.reset();
    }
    if (m_logWindow && m_logWindow->IsWindow() && ::GetParent(*m_logWindow) == m_hWnd)
        m_logWindow->DestroyWindow();
    if (IsWindow())
        DestroyWindow();
    if (m_selectionIcon)
        ::DestroyIcon(m_selectionIcon);
}

HWND CMainFrame::CreateMainFrame()
{
    return CreateEx(nullptr, nullptr, 0, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
}

LRESULT CMainFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("OnCreate");
    m_uiThread = ::GetCurrentThreadId();
    SetWindowText(ToWide(GetProductTitle()).c_str());
    GetAppMessenger().AddListener(kFrameGroups, m_hWnd);

    m_data = std::make_unique<CApplicationData>();
    m_data->SetMainVisualiser(this);
    m_data->GetEventsMonitor().AddListener(this);
    SetAppData(m_data.get());

    // The command bar shows the menu; the window keeps none of its own.
    HMENU menu = ::GetMenu(m_hWnd);
    ::SetMenu(m_hWnd, nullptr);
    m_mainMenu.Attach(menu);
    if (m_commandBar.Create(m_hWnd, kCommandBarId)) {
        m_commandBar.AttachMenu(menu);
        m_commandBar.LoadImages(UseMaskedImageLists() ? IDR_TOOLBAR_IMAGES_16 : IDR_TOOLBAR_IMAGES, RGB(255, 0, 255));
        m_hWndToolBar = m_commandBar;
    }

    if (m_statusBar.CreateStatusBar(m_hWnd))
        m_hWndStatusBar = m_statusBar;

    UISetCheck(8041, true);
    UISetCheck(8040, true);
    DisableNodeCommands();
    if (CMessageLoop* loop = g_Module.GetMessageLoop()) {
        loop->AddMessageFilter(this);
        loop->AddIdleHandler(this);
    }

    // 90 per cent of the full-screen work area, centred in it.
    int cx = ::GetSystemMetrics(SM_CXFULLSCREEN);
    int cy = ::GetSystemMetrics(SM_CYFULLSCREEN);
    int w = cx * 9 / 10, h = cy * 9 / 10;
    SetWindowPos(nullptr, (cx - w) / 2, (cy - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);

    if (m_deviceView.CreateView(m_hWnd))
        m_hWndClient = m_deviceView;

    GetAppMessenger().Send(WM_APP_SETTINGS_CHANGED, kGroupData, reinterpret_cast<WPARAM>(&GetSettings()), 0);
    UpdateLayout();
    m_data->StartInit();
    return 0;
}

LRESULT CMainFrame::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    try {
        HandlerCheckpoint("OnClose");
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

LRESULT CMainFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    GetAppMessenger().RemoveListener(m_hWnd);
    if (CMessageLoop* loop = g_Module.GetMessageLoop()) {
        loop->RemoveMessageFilter(this);
        loop->RemoveIdleHandler(this);
    }
    m_hWndClient = nullptr;
    m_hWndToolBar = nullptr;
    m_hWndStatusBar = nullptr;
    handled = FALSE;
    return 0;
}

LRESULT CMainFrame::OnHelp(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("OnHelp");
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    if (!info) {
        GetAppMessenger().Send(WM_APP_HELP_TOPIC, kGroupHelp, 0, 0);
    } else if (::GetKeyState(VK_CONTROL) < 0) {
        GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 1, static_cast<LPARAM>(info->dwContextId) + 1000);
    } else {
        GetAppMessenger().Send(WM_APP_HELP_TOPIC, kGroupHelp, 0, static_cast<LPARAM>(info->dwContextId));
    }
    return 0;
}

LRESULT CMainFrame::OnInitMenuPopup(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("OnInitMenuPopup");
    HMENU popup = reinterpret_cast<HMENU>(wParam);
    if (HIWORD(lParam))
        return 0; // the system menu
    HMENU bar = m_commandBar.GetMenu();
    HMENU file = bar ? ::GetSubMenu(bar, 0) : nullptr;
    if (file) {
        for (int i = 0, n = ::GetMenuItemCount(file); i < n; ++i) {
            if (::GetSubMenu(file, i) != popup)
                continue;
            wchar_t caption[64] = {};
            ::GetMenuStringW(file, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
            if (std::wcscmp(caption, L"Recent Sessions") == 0) {
                RebuildRecentSessions(popup);
                UIUpdateMenu(popup);
                return 0;
            }
        }
    }
    if (bar && ::GetSubMenu(bar, 3) == popup) {
        RebuildWindowMenu(popup);
        return 0;
    }
    UIUpdateMenu(popup);
    return 0;
}

void CMainFrame::RebuildRecentSessions(HMENU menu)
{
    while (::GetMenuItemCount(menu) > 0)
        ::DeleteMenu(menu, 0, MF_BYPOSITION);
    for (int i = 4; i >= 1; --i) {
        std::u16string keyName = u"session_" + ToU16(std::to_wstring(i));
        std::wstring path = ToWide(GetSettings().GetString(u"session", keyName, u""));
        if (path.empty())
            continue;
        std::wstring name = SessionName(path);
        if (name.empty())
            continue;
        std::wstring text = std::to_wstring(i) + L". " + name;
        InsertMenuItemFirst(menu, static_cast<UINT>(4095 + i), text);
    }
}

void CMainFrame::RebuildWindowMenu(HMENU menu)
{
    while (::GetMenuItemCount(menu) > 0)
        ::DeleteMenu(menu, 0, MF_BYPOSITION);
    InsertMenuItemFirst(menu, 4087, L"Close All Windows");
    InsertMenuItemFirst(menu, 4123, L"Close Window \tCtrl+F4");
    InsertMenuItemFirst(menu, 0, L"");
    // The document container holds no views: no entries for them.
}

LRESULT CMainFrame::OnMenuSelect(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    m_commandBar.OnMenuSelect(wParam, lParam);
    handled = FALSE;
    return 0;
}

LRESULT CMainFrame::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("OnNotify");
    LRESULT result = 0;
    if (m_commandBar.OnParentNotify(reinterpret_cast<const NMHDR*>(lParam), result))
        return result;
    handled = FALSE;
    return 0;
}

LRESULT CMainFrame::OnViewToolBar(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("OnViewToolBar");
    // The frame's tool-bar band holds no tool bar: only the check follows.
    m_toolBarShown = !m_toolBarShown;
    UISetCheck(8041, m_toolBarShown);
    UpdateLayout();
    return 0;
}

LRESULT CMainFrame::OnViewStatusBar(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("OnViewStatusBar");
    bool show = !m_statusBar.IsWindowVisible();
    m_statusBar.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    UISetCheck(8040, show);
    UpdateLayout();
    return 0;
}

LRESULT CMainFrame::OnAppMessageRange(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("OnAppMessage");
    return OnAppMessage(msg, wParam, lParam);
}

LRESULT CMainFrame::OnCommand(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("OnCommand");
    return OnAppCommand(msg, wParam, lParam);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg)
{
    return framework::GuardedCall(
        [&]() -> BOOL {
            if (!m_hWnd)
                return FALSE;
            if (m_commandBar.PreTranslateMessage(msg))
                return TRUE;
            // Accelerators of disabled commands are not translated.
            WORD command = m_accel.FindCommand(*msg);
            if (command && UIHasId(command) && !UIIsEnabled(command))
                return FALSE;
            return m_accel.Translate(m_hWnd, msg);
        },
        FALSE);
}

BOOL CMainFrame::OnIdle()
{
    UIUpdateToolBar();
    return FALSE;
}

void CMainFrame::DisableNodeCommands()
{
    for (UINT id : kNodeCommands)
        UIEnable(id, false);
    UIUpdateToolBar(true);
}

void CMainFrame::EnableCommands(bool enable)
{
    if (IsUiThread()) {
        ApplyCommandStates(enable);
        return;
    }
    // From a worker: the states belong to the user-interface thread.
    if (m_hWnd)
        ::PostMessageW(m_hWnd, kMsgEnableCommands, enable ? 1 : 0, 0);
}

LRESULT CMainFrame::OnEnableCommands(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("OnEnableCommands");
    ApplyCommandStates(wParam != 0);
    return 0;
}

void CMainFrame::ApplyCommandStates(bool enable)
{
    for (UINT id : kToolBarCommands)
        UIEnable(id, enable);
    // A selection would set the node commands here; no node is selected
    // without the node model.
    UIUpdateToolBar(true);
}

void CMainFrame::SetPaneText(int pane, const std::u16string& text)
{
    if (m_statusBar.IsWindow())
        m_statusBar.SetPaneText(pane, ToWide(text));
}

// ---- visualiser -----------------------------------------------------------

void CMainFrame::BeginProgress(int32_t minimum, int32_t maximum, bool)
{
    if (!m_hWnd)
        return;
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    if (minimum == maximum) {
        bar.SetMarquee(true, 100);
    } else {
        bar.SetMarquee(false, 0);
        bar.SetRange32(minimum, maximum);
        bar.SetStep(1);
        bar.SetPos(minimum);
    }
    bar.ShowWindow(SW_SHOWNOACTIVATE);
    EnableCommands(false);
}

void CMainFrame::SetProgress(int32_t position, bool)
{
    if (!m_hWnd)
        return;
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    if (bar.IsWindowVisible())
        bar.SetPos(position);
}

void CMainFrame::StepProgress()
{
    if (!m_hWnd)
        return;
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    if (bar.IsWindowVisible())
        bar.StepIt();
}

void CMainFrame::Finish(const std::u16string& text, const std::u16string& key)
{
    if (!m_hWnd)
        return;
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    bar.SetMarquee(false, 0);
    int32_t lower = 0, upper = 0;
    bar.GetRange(lower, upper);
    bar.SetPos(upper);
    bar.ShowWindow(SW_HIDE);
    if (!text.empty()) {
        GetAppLog().Write(kLogSuccess, text);
        SetPaneText(CMainStatusCtrl::kPaneStatus, text);
    } else {
        SetPaneText(CMainStatusCtrl::kPaneStatus, u"");
    }
    ShowCompletionNotice(ToWide(text), ToWide(key));
    EnableCommands(true);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CMainFrame::SetStatus(const std::u16string& text, const std::u16string&)
{
    if (m_hWnd)
        SetPaneText(CMainStatusCtrl::kPaneStatus, text);
}

void CMainFrame::Message(int32_t level, const std::u16string& text)
{
    if (!m_hWnd)
        return;
    GetAppLog().Write(level, text);
    SetPaneText(CMainStatusCtrl::kPaneStatus, text);
}

// ---- kernel events --------------------------------------------------------

void CMainFrame::ShowStatus(const CKString& text)
{
    if (!m_hWnd)
        return;
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    if (bar.IsWindowVisible())
        bar.StepIt();
    std::u16string t = ToU16(text);
    if (!t.empty())
        Message(kLogInfo, t);
}

void CMainFrame::BeginTask(uint8_t)
{
    m_lastPercent.store(0);
}

void CMainFrame::SetTaskTitle(const CKString& text)
{
    Message(kLogInfo, ToU16(text));
}

void CMainFrame::SetTaskText(const CKString& text)
{
    Message(kLogInfo, ToU16(text));
}

void CMainFrame::SetProgress(uint32_t partPermille, uint32_t)
{
    // The same value is compared and kept, so a repeated one shows nothing.
    uint32_t percent = partPermille / 10;
    if (m_lastPercent.exchange(percent) == percent)
        return;
    SetProgress(static_cast<int32_t>(percent), true);
}

CKString CMainFrame::AskFileName(uint32_t, const CKString&, const CKString&)
{
    return CKString();
}

CKString CMainFrame::AskFolder(const CKString&, const CKString&)
{
    return CKString();
}
