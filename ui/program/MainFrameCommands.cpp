// The main frame's commands: every menu, accelerator and view command
// arrives here; 0 answers "acted on", 1 "not mine".
#include "ui/program/MainFrame.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/FileNames.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/SystemInfo.h"
#include "framework/FileDialog.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/Preferences.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

// The ids the handler acts on (even when it then decides to do nothing).
const UINT kHandledCommands[] = {
    4006, 4008, 4009, 4010, 4011, 4014, 4018, 4019, 4020, 4021, 4022, 4025, 4027, 4032, 4033, 4034,
    4036, 4039, 4044, 4045, 4046, 4047, 4048, 4049, 4057, 4064, 4065, 4066, 4075, 4078, 4079, 4080,
    4083, 4087, 4088, 4089, 4090, 4091, 4093, 4096, 4097, 4098, 4099, 4100, 4104, 4114, 4123, 4128,
    4143, 4144, 4299,
};

bool IsHandled(UINT id)
{
    return std::find(std::begin(kHandledCommands), std::end(kHandledCommands), id) != std::end(kHandledCommands);
}

std::atomic<CMainFrame::ShellOpen> g_shellOpen{nullptr};

void OpenWithShell(const std::wstring& verb, const std::wstring& target)
{
    if (CMainFrame::ShellOpen open = g_shellOpen.load()) {
        open(verb, target);
        return;
    }
    ::ShellExecuteW(nullptr, verb.empty() ? nullptr : verb.c_str(), target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Settings of [general] that name the maker's addresses; empty unless set.
std::u16string GeneralAddress(const char16_t* key)
{
    return GetSettings().GetString(u"general", key, u"");
}

std::wstring ResText(UINT id)
{
    std::wstring text;
    LoadResString(text, id);
    return text;
}

bool KernelLockIsFree()
{
    std::recursive_mutex& lock = KernelLock();
    if (!lock.try_lock())
        return false;
    lock.unlock();
    return true;
}

} // namespace

CMainFrame::ShellOpen CMainFrame::SetShellOpen(ShellOpen open)
{
    return g_shellOpen.exchange(open);
}

std::u16string MakeScanResultFileName(const std::u16string& nodeName, const std::u16string& unique)
{
    std::u16string name = nodeName + u" " + unique + u".scaninfo";
    // Device names ("\\.\PhysicalDrive0") and image paths hold more than ':'.
    for (auto& c : name)
        if (IsInvalidFileName(std::u16string(1, c)))
            c = u'_';
    return name;
}

std::wstring ComposeSupportMailLink(const std::wstring& address, const std::wstring& editionName)
{
    const std::wstring rule = std::wstring(91, L'=') + L"%0D%0A";
    wchar_t version[64];
    std::swprintf(version, 64, L"Version:%d.%d.%03d", 1, 4, 5);
    std::wstring link = L"mailto:" + address;
    link += L"?subject=<Enter%20your%20subject%20here>";
    link += L"&body= ....    ";
    link += rule;
    link += version;
    link += L"%0D%0A";
    link += L"OS:%20" + editionName + L"%0D%0A%0D%0A";
    link += L"%20%20%20*%20Please%20include%20information%20about%20your%20ORDER%20ID%20and%20sequence%20of%20"
            L"actions%20caused%20data%20loss.%0D%0A";
    link += L"%20%20**%20To%20let%20us%20know%20your%20system%20better,%20please%20attach%20the%20Hardware%20"
            L"Info%20File%20to%20this%20e-mail.%0D%0A";
    link += rule + L"%0D%0A" + L"<Enter%20your%20message%20here>%0D%0A";
    return link;
}

void CMainFrame::OpenWebPage(const std::wstring&, const std::wstring&) {}

void CMainFrame::AnnounceNodeReset(void* node)
{
    if (!node)
        return;
    // The node's children come with the node model.
    GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(node), 0);
}

LRESULT CMainFrame::OnAppCommand(UINT, WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(wParam);
    if (id < 4000 || id > 4299)
        return 1;
    if (id >= 4130 && id <= 4139)
        return 0; // the view container holds no views to activate
    if (!IsHandled(id))
        return 1;
    try {
        RunCommand(id, lParam);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    } catch (...) {
        std::wstring text = ResText(IDS_UNKNOWN_COMMAND_EXCEPTION);
        ShowErrorText(ToU16(text.empty() ? L"Unknown exception during application command processing" : text),
                      kExTrace);
    }
    return 0;
}

void CMainFrame::RunCommand(UINT id, LPARAM lParam)
{
    HandlerCheckpoint("RunCommand");
    // A tool bar button sends its own handle: no node then.
    CNode* node = lParam && reinterpret_cast<HWND>(lParam) != m_hWndToolBar ? reinterpret_cast<CNode*>(lParam)
                                                                              : nullptr;
    switch (id) {
    case 4006:
        if (ShowPreferences(0xFFFF) == 1)
            GetAppMessenger().Send(WM_APP_SETTINGS_CHANGED, kGroupData, reinterpret_cast<WPARAM>(&GetSettings()), 0);
        break;
    case 4009:
        PostMessage(WM_CLOSE);
        break;
    case 4011:
        m_toolBar.Customize();
        break;
    case 4020:
        CAboutDlg::Run();
        break;
    case 4010:
        // The hex editor window comes with its own work; the node becomes the selection.
        if (node && m_data)
            m_data->SetSelectedNode(node);
        break;
    case 4018:
        OpenWebPage(ResText(IDS_SUPPORT_PAGE_TITLE), ToWide(GeneralAddress(u"support_page")));
        break;
    case 4065:
        OpenWebPage(ResText(IDS_MANUAL_PAGE_TITLE), ToWide(GeneralAddress(u"manual_page")));
        break;
    case 4066:
        OpenWebPage(ResText(IDS_HOME_PAGE_TITLE), ToWide(GeneralAddress(u"home_page")));
        break;
    case 4019:
        SendSupportMail();
        break;
    case 4021:
        if (KernelLockIsFree())
            GetAppMessenger().Send(WM_APP_REFRESH, kGroupFrame, 0, 0);
        break;
    case 4022:
        ShowDeviceView();
        break;
    case 4032:
        SaveHardwareInfo();
        break;
    case 4033:
        ShowLogWindow();
        break;
    case 4034:
        if (m_logWindow && m_logWindow->IsWindow())
            m_logWindow->SendMessage(WM_COMMAND, MAKEWPARAM(4034, 0), 0);
        break;
    case 4036: {
        bool shown = GetSettings().GetBool(u"general", u"show_prop", true);
        GetAppMessenger().Send(WM_APP_PROPERTIES_PANE, kGroupNodeViews, shown ? 0 : 1, 0);
        break;
    }
    case 4045:
        // The virtual copy needs a selected node first of all.
        if (!m_data || !m_data->GetFirstSelected())
            throw generic_exception(u"Invalid context", kExStopped);
        throw generic_exception(u"Invalid data item", kExStopped); // no root node and device list yet
    case 4048:
    case 4049:
        // Only a drive node can switch its active table; none exists before the node model.
        Message(kLogError, u"Incorrect item to assign Active Table.");
        break;
    default:
        // Node commands without a selected node, commands of views and
        // dialogs that come with their own work, and the view container's
        // tab commands (it shows no tabs): nothing to do.
        break;
    }
}

void CMainFrame::ActivateView(HWND view)
{
    if (!view || !::IsWindow(view))
        return;
    if (m_hWndClient && m_hWndClient != view && ::IsWindow(m_hWndClient))
        ::ShowWindow(m_hWndClient, SW_HIDE);
    m_hWndClient = view;
    ::ShowWindow(view, SW_SHOWNOACTIVATE);
    UpdateLayout();
}

void CMainFrame::ShowDeviceView()
{
    if (!m_deviceView.IsWindow())
        m_deviceView.CreateView(m_hWnd);
    ActivateView(m_deviceView);
}

void CMainFrame::ShowLogWindow()
{
    if (!m_logWindow)
        return;
    if (!m_logWindow->IsWindow())
        m_logWindow->CreateLogWindow(m_hWnd);
    ActivateView(*m_logWindow);
}

void CMainFrame::SendSupportMail()
{
    std::wstring address = ToWide(GeneralAddress(u"support_mail"));
    try {
        std::wstring format = ResText(IDS_SENDING_MAIL);
        size_t at = format.find(L"%s");
        std::wstring text = at == std::wstring::npos ? format + L" " + address
                                                     : format.substr(0, at) + address + format.substr(at + 2);
        GetAppLog().Write(kLogInfo, ToU16(text));
        OpenWithShell(L"open", ComposeSupportMailLink(address, ToWide(GetSystemInfo().GetEditionName())));
    } catch (...) {
        std::wstring failed = ResText(IDS_MAIL_FAILED);
        GetAppLog().Write(kLogError, ToU16(failed.empty() ? L"Failed to send e-mail..." : failed));
    }
}

void CMainFrame::SaveHardwareInfo()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &now);
    wchar_t stamp[64] = {};
    std::wcsftime(stamp, 64, L"%d_%m_%y-%H_%M_%S", &tm);
    std::wstring name = std::wstring(L"hddinfo_") + stamp + L".xml";
    CFileDialog dialog(false, L"xml", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"Hardware Info File(*.xml)|*.xml||", ::GetActiveWindow());
    dialog.SetTitle(L"Save Hardware Info");
    if (dialog.DoModal() != IDOK)
        return;
    // The hardware information option set writes the file; it comes with its own work.
}
