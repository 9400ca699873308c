/*
 * Runs the program's main window: it creates the data object, command bar, status bar and device
 * view, routes messages and commands, and shows the progress of background work. One table of
 * command states drives it: its rules say which commands go off while work runs and which need a
 * selected node. The data object and the kernel report back through the visualiser and event
 * methods, which move the progress bar, write the status pane and the log, and switch commands off
 * and on again. OnCreate registers the frame with its partners; OnDestroy and the destructor undo
 * that.
 */
#include "ui/program/MainFrame.h"

#include "app/ApplicationLog.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/SystemMode.h"
#include "app/TextConvert.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/ImageCommand.h"
#include "ui/commands/RaidCommand.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/program/InertCommands.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/CompletionNotice.h"

#include <algorithm>
#include <cwchar>

namespace {

// Whether the popup is a submenu of the menu, at any depth.
bool IsSubMenuOf(HMENU menu, HMENU popup)
{
    // The search goes down into each submenu before it tries the next entry, and it compares
    // handles, so captions and positions play no part.
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
        if (HMENU sub = ::GetSubMenu(menu, i); sub && (sub == popup || IsSubMenuOf(sub, popup)))
            return true;
    return false;
}

// The file name part of a path (no folder, no extension); empty when there
// is none or it is longer than 256 characters.
std::wstring SessionName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // The folder is cut off first, so a dot in a folder name cannot be taken for the extension's.
    // Only the last dot counts: "D:\old.jobs\disk.1.ses" gives "disk.1", and a bare ".ses" gives
    // an empty name.
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    if (name.size() > 256)
        return {};
    return name;
}

// Shift+F10 alone: the keyboard's other way to ask for the focused
// window's context menu (F10 arrives as a system key).
bool IsContextMenuKey(const MSG& msg)
{
    // Bit 29 of a key message's lParam is set while Alt is held. F10 comes as WM_SYSKEYDOWN even
    // without Alt, so the message alone cannot tell the two apart.
    const bool alt = (msg.lParam & (LPARAM{1} << 29)) != 0;
    return (msg.message == WM_SYSKEYDOWN || msg.message == WM_KEYDOWN) && msg.wParam == VK_F10 && !alt &&
           ::GetKeyState(VK_SHIFT) < 0 && ::GetKeyState(VK_CONTROL) >= 0;
}

} // namespace

// The frame's command states, in the order of its menus and views. Every
// id shows on menus and tool bars but the three menu-only ones.
namespace {
constexpr uint16_t kBoth = CUpdateUI::kMenu | CUpdateUI::kToolBar;
constexpr uint16_t kMenuOnly = CUpdateUI::kMenu;
} // namespace

// Each row gives an id, the places it shows in and its rule bits, which may be combined: ID_SEARCH
// is off while work runs and also without a node. A command missing here is unknown to UIHasId,
// and PreTranslateMessage then lets its accelerator through without asking for its state.
const CMainFrame::sCommandState CMainFrame::kCommandStates[98] = {
    {ID_RESERVED_4001, kBoth, kAlwaysOn},
    {ID_RESERVED_4002, kBoth, kAlwaysOn},
    {ID_RESERVED_4003, kBoth, kAlwaysOn},
    {ID_RESERVED_4004, kBoth, kAlwaysOn},
    {ID_PREFERENCES, kBoth, kOffWhileBusy},
    {ID_EXIT, kBoth, kAlwaysOn},
    {ID_HEX_EDITOR, kBoth, kOffWhileBusy},
    {ID_SMART_MONITOR, kBoth, kAlwaysOn},
    {ID_HELP_CONTENTS, kBoth, kOffWhileBusy},
    {ID_RESERVED_4016, kBoth, kAlwaysOn},
    {ID_CHECK_UPDATES, kBoth, kAlwaysOn},
    {ID_SUPPORT_PAGE, kBoth, kAlwaysOn},
    {ID_SUPPORT_MAIL, kBoth, kAlwaysOn},
    {ID_ABOUT, kBoth, kOffWhileBusy},
    {ID_REFRESH, kBoth, kOffWhileBusy},
    {ID_DEVICE_VIEW, kBoth, kOffWhileBusy},
    {ID_SCAN, kBoth, kOffWithoutNode},
    {ID_SCAN_DELETED_PARTITIONS, kBoth, kOffWithoutNode},
    {ID_LOW_LEVEL_SCAN, kBoth, kOffWithoutNode},
    {ID_SEARCH, kBoth, kOffWhileBusy | kOffWithoutNode},
    {ID_RECOVER, kBoth, kOffWithoutNode},
    {ID_CREATE_IMAGE, kBoth, kOffWhileBusy},
    {ID_OPEN_IMAGE, kBoth, kOffWhileBusy},
    {ID_RESERVED_4030, kBoth, kAlwaysOn},
    {ID_VIRTUAL_ARRAY, kBoth, kAlwaysOn},
    {ID_SAVE_HARDWARE_INFO, kBoth, kAlwaysOn},
    {ID_APP_LOG, kBoth, kAlwaysOn},
    {ID_SAVE_LOG_AS, kBoth, kAlwaysOn},
    {ID_CLEAR_LOG, kBoth, kAlwaysOn},
    {ID_PROPERTIES_PANE, kMenuOnly, kAlwaysOn},
    {ID_RESERVED_4037, kBoth, kAlwaysOn},
    {ID_FILE_PREVIEW, kBoth, kOffWhileBusy},
    {ID_FILTER_SHOW_EXISTING, kBoth, kAlwaysOn},
    {ID_ADD_VIRTUAL_PARTITION, kBoth, kOffWithoutNode},
    {ID_CREATE_VIRTUAL_COPY, kBoth, kOffWithoutNode},
    {ID_MODIFY_BOOT_RECORDS, kBoth, kOffWithoutNode},
    {ID_EXCLUDE, kBoth, kOffWithoutNode},
    {ID_ACTIVE_TABLE_1, kBoth, kOffWithoutNode},
    {ID_ACTIVE_TABLE_2, kBoth, kOffWithoutNode},
    {ID_RESERVED_4051, kBoth, kAlwaysOn},
    {ID_RESERVED_4052, kBoth, kAlwaysOn},
    {ID_RESERVED_4053, kBoth, kAlwaysOn},
    {ID_RESERVED_4054, kBoth, kAlwaysOn},
    {ID_MY_COMPUTER, kBoth, kAlwaysOn},
    {ID_HOW_TO, kBoth, kAlwaysOn},
    {ID_RESTORE_DETECTED, kBoth, kAlwaysOn},
    {ID_RESTORE_PARTITION, kBoth, kOffWithoutNode},
    {ID_MANUAL_PAGE, kBoth, kAlwaysOn},
    {ID_HOME_PAGE, kBoth, kAlwaysOn},
    {ID_FILTER_APPLY, kBoth, kAlwaysOn},
    {ID_FILTER_SHOW_ALL, kBoth, kAlwaysOn},
    {ID_FILTER_SHOW_DELETED, kBoth, kAlwaysOn},
    {ID_SELECT_ALL, kBoth, kAlwaysOn},
    {ID_CLEAR_SELECTION, kBoth, kAlwaysOn},
    {ID_RECOVER_MARKED, kBoth, kOffWithoutNode},
    {ID_FILTER_RESET, kBoth, kAlwaysOn},
    {ID_PROPERTIES, kBoth, kOffWithoutNode},
    {ID_SAVE_SESSION, kBoth, kAlwaysOn},
    {ID_RESERVED_4082, kBoth, kAlwaysOn},
    {ID_RESERVED_4084, kBoth, kAlwaysOn},
    {ID_RESERVED_4055, kBoth, kAlwaysOn},
    {ID_CONNECT, kBoth, kAlwaysOn},
    {ID_RECOVERY_TOOLBOX, kBoth, kAlwaysOn},
    {ID_LOAD_SESSION, kBoth, kAlwaysOn},
    {ID_SAVE_SCAN_RESULT, kBoth, kAlwaysOn},
    {ID_LOAD_SCAN_RESULT, kBoth, kAlwaysOn},
    {ID_RESUME_SCAN, kBoth, kOffWithoutNode},
    {ID_SCAN_FILTER, kBoth, kOffWithoutNode},
    {ID_MORE_COLUMNS, kBoth, kAlwaysOn},
    {ID_RESERVED_4094, kBoth, kAlwaysOn},
    {ID_RECENT_SESSION_1, kBoth, kAlwaysOn},
    {ID_RECENT_SESSION_2, kBoth, kAlwaysOn},
    {ID_RECENT_SESSION_3, kBoth, kAlwaysOn},
    {ID_RECENT_SESSION_4, kBoth, kAlwaysOn},
    {ID_REMOVE_ITEM, kBoth, kAlwaysOn},
    {ID_RESERVED_4101, kBoth, kAlwaysOn},
    {ID_RESERVED_4102, kBoth, kAlwaysOn},
    {ID_RESERVED_4050, kBoth, kAlwaysOn},
    {ID_RESERVED_4103, kBoth, kAlwaysOn},
    {ID_LOAD_LAST_SESSION, kBoth, kAlwaysOn},
    {ID_SMART_START, kBoth, kAlwaysOn},
    {ID_SMART_PAUSE, kBoth, kAlwaysOn},
    {ID_SMART_STOP, kBoth, kAlwaysOn},
    {ID_SMART_REFRESH, kBoth, kAlwaysOn},
    {ID_SMART_PREFERENCES, kBoth, kAlwaysOn},
    {ID_SMART_SHOW_ALL_DEVICES, kBoth, kAlwaysOn},
    {ID_RESERVED_4111, kBoth, kAlwaysOn},
    {ID_RESERVED_4112, kBoth, kAlwaysOn},
    {ID_RESERVED_4113, kBoth, kAlwaysOn},
    {ID_CHECK_SELECTION, kBoth, kAlwaysOn},
    {ID_RESERVED_4115, kBoth, kAlwaysOn},
    {ID_SEARCH_BACK, kBoth, kAlwaysOn},
    {ID_SEARCH_RESULTS, kBoth, kAlwaysOn},
    {ID_SEARCH_AGAIN, kBoth, kAlwaysOn},
    {ID_RESERVED_4121, kBoth, kAlwaysOn},
    {ID_PARTITION_TABLE, kBoth, kAlwaysOn},
    {ID_VIEW_STATUS_BAR, kMenuOnly, kAlwaysOn},
    {ID_VIEW_TOOLBAR, kMenuOnly, kAlwaysOn},
};

// A row matches when it shares at least one bit with the rule, so ID_SEARCH is found under
// kOffWhileBusy and under kOffWithoutNode.
std::vector<UINT> CMainFrame::CommandsWithRule(uint8_t rule)
{
    std::vector<UINT> ids;
    for (const sCommandState& state : kCommandStates)
        if (state.rule & rule)
            ids.push_back(state.id);
    return ids;
}

namespace {
std::vector<CUpdateUI::Entry> UpdateEntries()
{
    std::vector<CUpdateUI::Entry> entries;
    for (const CMainFrame::sCommandState& state : CMainFrame::kCommandStates)
        entries.push_back({state.id, state.kinds});
    return entries;
}
} // namespace

CMainFrame::CMainFrame(CAppLogWindow* logWindow)
    : m_logWindow(logWindow)
{
    // The table has to be set before OnCreate, which already sets checks and disables commands
    // through it.
    const std::vector<CUpdateUI::Entry> entries = UpdateEntries();
    UISetTable(entries.data(), entries.size());
    // Without a window from the caller the application's log serves, if it is a log window at all.
    // The cast gives null otherwise, so later uses must test the pointer.
    if (!m_logWindow)
        m_logWindow = dynamic_cast<CAppLogWindow*>(&GetAppLog());
    // The commands that work on the kernel itself find it where the data
    // object keeps it.
    SetKernelSource(&GetKernelRoot);
    // A new array device reaches the views, whose frame makes its node.
    CRAIDOptions::SetDeviceReceiver([](Device* device) {
        GetAppMessenger().Send(WM_APP_DEVICE_ADDED, kGroupData, reinterpret_cast<WPARAM>(device), 0);
    });
    // So does the device of a disk image opened.
    CImageOptions::SetDeviceReceiver([](Device* device, const keptimages::sImage& source) {
        // An opened image sends the address of its source as lParam where a new array sends 0; the
        // message is otherwise the same.
        GetAppMessenger().Send(WM_APP_DEVICE_ADDED, kGroupData, reinterpret_cast<WPARAM>(device),
                               reinterpret_cast<LPARAM>(&source));
    });
}

// Also runs for a frame whose window was never made or is already gone, which is why the steps
// test for a window or a data object before they touch it.
CMainFrame::~CMainFrame()
{
    // The visualiser goes first, then the data object, which waits for its
    // threads while serving what they send; the windows last, so that the
    // threads' messages still find them. The hex editor lets go of the
    // kernel objects of its item before the nodes that own them go.
    m_hexEditor.reset();
    DestroyDocumentViews();
    // The result views' searches hold kernel objects: they go before the kernel.
    if (m_documents.IsWindow())
        m_documents.DestroyWindow();
    if (m_data) {
        // The device view lets go of the nodes and its option set first.
        if (m_deviceView.IsWindow())
            m_deviceView.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
        // The data object and its event monitor hold pointers to this frame since OnCreate. Both
        // are taken back before the object goes, so that nothing it still reports while ending
        // calls into a frame being destroyed.
        m_data->SetMainVisualiser(nullptr);
        m_data->GetEventsMonitor().RemoveListener(this);
        // The global pointer is cleared only if it still names this frame's object; one set by
        // somebody else stays.
        if (GetAppData() == m_data.get())
            SetAppData(nullptr);
        m_data.reset();
    }
    // The log window may belong to the caller, so it is destroyed here only while it is a child of
    // this frame.
    if (m_logWindow && m_logWindow->IsWindow() && ::GetParent(*m_logWindow) == m_hWnd)
        m_logWindow->DestroyWindow();
    // Done in the destructor's body, while the members still exist, because OnDestroy runs inside
    // this call and uses them.
    if (IsWindow())
        DestroyWindow();
    if (m_selectionIcon)
        ::DestroyIcon(m_selectionIcon);
}

HWND CMainFrame::CreateMainFrame()
{
    return CreateEx(nullptr, nullptr, 0, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
}

// The order matters: the data object comes first, then the bars, the command states and the views,
// and StartInit last, so that what it reports finds windows to show it.
LRESULT CMainFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("OnCreate");
    m_uiThread = ::GetCurrentThreadId();
    SetWindowText(ToWide(GetProductTitle()).c_str());
    GetAppMessenger().AddListener(kFrameGroups, m_hWnd);

    m_data = std::make_unique<CApplicationData>();
    m_data->LoadColumnLayout();
    m_data->SetMainVisualiser(this);
    m_data->GetEventsMonitor().AddListener(this);
    SetAppData(m_data.get());

    // The command bar shows the menu; the window keeps none of its own.
    HMENU menu = ::GetMenu(m_hWnd);
    ::SetMenu(m_hWnd, nullptr);
    // Taking a menu off a window does not destroy it, so the handle is kept in m_mainMenu while
    // the command bar shows it.
    m_mainMenu.Attach(menu);
    if (m_commandBar.Create(m_hWnd, kCommandBarId)) {
        m_commandBar.AttachMenu(menu);
        m_commandBar.LoadImages(UseMaskedImageLists() ? IDR_TOOLBAR_IMAGES_16 : IDR_TOOLBAR_IMAGES, RGB(255, 0, 255));
        m_hWndToolBar = m_commandBar;
    }

    if (m_statusBar.CreateStatusBar(m_hWnd))
        m_hWndStatusBar = m_statusBar;

    UISetCheck(ID_VIEW_TOOLBAR, true);
    UISetCheck(ID_VIEW_STATUS_BAR, true);
    // Nothing is selected yet, so the commands that need a node start off. The inert ones follow
    // and stay off for good, since the later places that enable commands check for them.
    DisableNodeCommands();
    for (size_t i = 0; i < kInertCommandCount; ++i)
        UIEnable(kInertCommands[i].id, false);
    // The loop keeps pointers to this frame from here on; OnDestroy must take both back.
    if (CMessageLoop* loop = g_Module.GetMessageLoop()) {
        loop->AddMessageFilter(this);
        loop->AddIdleHandler(this);
    }

    // 90 per cent of the full-screen work area, centred in it.
    int cx = ::GetSystemMetrics(SM_CXFULLSCREEN);
    int cy = ::GetSystemMetrics(SM_CYFULLSCREEN);
    // A work area of 1920 by 1040 gives a window of 1728 by 936 at (96, 52).
    int w = cx * 9 / 10, h = cy * 9 / 10;
    SetWindowPos(nullptr, (cx - w) / 2, (cy - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);

    if (m_deviceView.CreateView(m_hWnd))
        m_hWndClient = m_deviceView;

    // Sent once the device view exists, so that it too can take up the stored settings.
    GetAppMessenger().Send(WM_APP_SETTINGS_CHANGED, kGroupData, reinterpret_cast<WPARAM>(&GetSettings()), 0);
    // Preferences, "Show Log Window at Start": the log in front of the devices.
    m_logAtStart = GetSettings().GetString(u"log", u"show", u"0") != u"0";
    // Opens the log through the same handler as the menu command, after the device view has become
    // the client window, so that the log ends up in front.
    if (m_logAtStart)
        OnAppLog(ID_APP_LOG, 0);
    UpdateLayout();
    m_data->StartInit();
    return 0;
}

// Two questions can keep the program open, and both return before PostQuitMessage. The window is
// not destroyed here: the message loop ends first and the destructor takes the windows down.
LRESULT CMainFrame::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    try {
        HandlerCheckpoint("OnClose");
        // Unsaved changes in the hex editor are asked about as a refresh does.
        if (m_hexEditor && m_hexEditor->IsWindow() && !m_hexEditor->ConfirmDataChange())
            return 0;
        if (!ConfirmExit())
            return 0; // the user keeps the program open
        // The log is finished before the window's place is stored. If that throws, the place is
        // not written, but the program still quits.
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

// Runs before the child windows are destroyed. The frame leaves the messenger and the loop, so
// neither goes on using a window that is ending.
LRESULT CMainFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    GetAppMessenger().RemoveListener(m_hWnd);
    if (CMessageLoop* loop = g_Module.GetMessageLoop()) {
        loop->RemoveMessageFilter(this);
        loop->RemoveIdleHandler(this);
    }
    // These handles belong to member windows; they are cleared so that none outlives its window.
    // Leaving the message unhandled lets the base classes do their own part.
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
    // A request without details asks for topic 0. With Ctrl held the context id goes to the
    // dynamic help raised by 1000, so 42 is sent as 1042; otherwise it is sent as it is.
    if (!info) {
        GetAppMessenger().Send(WM_APP_HELP_TOPIC, kGroupHelp, 0, 0);
    } else if (::GetKeyState(VK_CONTROL) < 0) {
        GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 1, static_cast<LPARAM>(info->dwContextId) + 1000);
    } else {
        GetAppMessenger().Send(WM_APP_HELP_TOPIC, kGroupHelp, 0, static_cast<LPARAM>(info->dwContextId));
    }
    return 0;
}

// Brings a popup up to date just before it shows. Two submenus are rebuilt from nothing, the
// recent sessions and the window list; the rest have their command states refreshed.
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
            // The popup is looked for among the direct submenus of the first menu. It is then
            // known by its caption, so it may move within that menu, but renaming it in the
            // resource would stop the rebuild.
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
    // This one is known by its position, the fourth submenu of the bar, so a menu inserted before
    // it would be emptied and refilled in its place. It returns early because RebuildWindowMenu
    // sets its own checks and greying.
    if (bar && ::GetSubMenu(bar, 3) == popup) {
        RebuildWindowMenu(popup);
        return 0;
    }
    UpdateShownStates();
    UIUpdateMenu(popup);
    // In the main menu also the ones the state table does not hold; a
    // view's own menu keeps its ids to itself.
    if (bar && IsSubMenuOf(bar, popup))
        for (size_t i = 0; i < kInertCommandCount; ++i)
            ::EnableMenuItem(popup, kInertCommands[i].id, MF_BYCOMMAND | MF_GRAYED);
    return 0;
}

void CMainFrame::UpdateShownStates()
{
    // These states depend on things that change without telling the frame, so they are worked out
    // anew each time a menu opens.
    const bool explorerShown = m_explorer && m_explorer->IsWindow() && ::IsWindowVisible(m_explorer->m_hWnd);
    UIEnable(ID_PROPERTIES_PANE, explorerShown);
    // Each of these commands opens an address kept in the settings; with an empty or absent entry
    // it is greyed.
    const struct {
        UINT command;
        const char16_t* key;
    } addresses[] = {{ID_SUPPORT_PAGE, u"support_page"},
                     {ID_MANUAL_PAGE, u"manual_page"},
                     {ID_HOME_PAGE, u"home_page"},
                     {ID_SUPPORT_MAIL, u"support_mail"}};
    for (const auto& a : addresses)
        UIEnable(a.command, !GetSettings().GetString(u"general", a.key, u"").empty());
}

void CMainFrame::RebuildRecentSessions(HMENU menu)
{
    while (::GetMenuItemCount(menu) > 0)
        ::DeleteMenu(menu, 0, MF_BYPOSITION);
    // Each entry is put at the top, so counting down leaves them in rising order. Numbers belong
    // to the slots: with slots 1 and 3 filled the menu reads "1." and "3.", with no renumbering.
    for (int i = 4; i >= 1; --i) {
        std::u16string keyName = u"session_" + ToU16(std::to_wstring(i));
        std::wstring path = ToWide(GetSettings().GetString(u"session", keyName, u""));
        if (path.empty())
            continue;
        std::wstring name = SessionName(path);
        if (name.empty())
            continue;
        std::wstring text = std::to_wstring(i) + L". " + name;
        // The command is computed from the slot, so the four ID_RECENT_SESSION ids must stay
        // consecutive: slot 3 gives ID_RECENT_SESSION_1 + 2.
        InsertMenuItemFirst(menu, static_cast<UINT>(ID_RECENT_SESSION_1 - 1 + i), text);
    }
}

void CMainFrame::RebuildWindowMenu(HMENU menu)
{
    while (::GetMenuItemCount(menu) > 0)
        ::DeleteMenu(menu, 0, MF_BYPOSITION);
    // The menu is built from the bottom up, as each insertion goes to the top: close commands,
    // separator, log, hex editor, then the documents from last to first.
    InsertMenuItemFirst(menu, ID_CLOSE_ALL_WINDOWS, L"Close All Windows");
    InsertMenuItemFirst(menu, ID_CLOSE_WINDOW, L"Close Window \tCtrl+F4");
    // The documents, numbered from 1, then the hex editor and the log view
    // while they are open; only the window in front is checked. A
    // separator parts them from the close commands; with no window open
    // the menu starts with those.
    const int count = std::max(m_documents.GetViewCount(), 0);
    const bool hexOpen = m_hexEditor && m_hexEditor->IsWindow();
    const bool logOpen = IsLogOpen();
    if (count > 0 || hexOpen || logOpen)
        InsertMenuItemFirst(menu, 0, L"");
    // Starts at the highest number and falls with each entry. With two documents, the hex editor
    // and the log open, the log gets 4, the editor 3 and the documents 2 and 1.
    int number = count + (hexOpen ? 1 : 0) + (logOpen ? 1 : 0);
    if (logOpen) {
        // Its entry brings it in front, as View > "Application Log" does.
        InsertMenuItemFirst(menu, ID_APP_LOG,
                            L"&" + std::to_wstring(number--) + L". " + m_logWindow->GetWindowText());
        if (IsLogShown())
            ::CheckMenuItem(menu, ID_APP_LOG, MF_BYCOMMAND | MF_CHECKED);
    }
    if (hexOpen) {
        InsertMenuItemFirst(menu, ID_WINDOW_HEX_EDITOR, L"&" + std::to_wstring(number--) + L". HEX Editor");
        if (IsHexEditorShown())
            ::CheckMenuItem(menu, ID_WINDOW_HEX_EDITOR, MF_BYCOMMAND | MF_CHECKED);
    }
    // While something else is in front the index is -1, which matches no document, so none is
    // checked.
    const int active = IsDocumentShown() ? m_documents.GetActiveView() : -1;
    for (int i = count - 1; i >= 0; --i) {
        TabViewInfo info;
        if (!m_documents.GetViewInfo(i, info))
            continue;
        InsertMenuItemFirst(menu, info.command, L"&" + std::to_wstring(i + 1) + L". " + info.caption);
        if (i == active)
            ::CheckMenuItem(menu, info.command, MF_BYCOMMAND | MF_CHECKED);
    }
    // The devices are no window to close; the log view steps back behind them.
    const bool shownCloses = IsHexEditorShown() || IsDocumentShown() || IsLogShown();
    ::EnableMenuItem(menu, ID_CLOSE_WINDOW, MF_BYCOMMAND | (shownCloses ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, ID_CLOSE_ALL_WINDOWS,
                     MF_BYCOMMAND | (shownCloses || hexOpen || logOpen || count > 0 ? MF_ENABLED : MF_GRAYED));
}

LRESULT CMainFrame::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("OnParentNotify");
    // The document container has closed its last view: the device view again.
    if (LOWORD(wParam) == WM_CLOSE && reinterpret_cast<HWND>(lParam) == m_documents.m_hWnd && m_documents.IsWindow() &&
        m_documents.GetViewCount() <= 0) {
        // The device view returns only if the empty container was in front; if another window
        // fills the frame, it stays.
        if (m_hWndClient == m_documents.m_hWnd)
            OnDeviceView(ID_DEVICE_VIEW, 0);
        return 0;
    }
    handled = FALSE;
    return 0;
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
    // The command bar is asked first and its result is returned as it stands; a notification it
    // does not want goes on to the other handlers.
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
    UISetCheck(ID_VIEW_TOOLBAR, m_toolBarShown);
    UpdateLayout();
    return 0;
}

LRESULT CMainFrame::OnViewStatusBar(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("OnViewStatusBar");
    // The new state is read from the window itself, not from a flag, so the check mark follows
    // what is really shown. The layout then gives up or takes back the bar's strip.
    bool show = !m_statusBar.IsWindowVisible();
    m_statusBar.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    UISetCheck(ID_VIEW_STATUS_BAR, show);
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

// Sees each message before it is dispatched. The order is the context menu key, then the command
// bar, then the accelerators, and TRUE means the message is used up.
BOOL CMainFrame::PreTranslateMessage(MSG* msg)
{
    return framework::GuardedCall(
        [&]() -> BOOL {
            if (!m_hWnd)
                return FALSE;
            // Every tree and list of the program opens its menu for
            // Shift+F10 as for the menu key, whether or not the system
            // turns the key into the request itself.
            if (IsContextMenuKey(*msg) && msg->hwnd) {
                ::SendMessageW(msg->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(msg->hwnd), -1);
                // The request carried -1 as its position, the sign of a menu asked for by
                // keyboard. Ending the key here keeps the system from making a second request out
                // of it.
                return TRUE;
            }
            if (m_commandBar.PreTranslateMessage(msg))
                return TRUE;
            // Accelerators of disabled commands are not translated.
            WORD command = m_accel.FindCommand(*msg);
            // The key of a disabled command goes on to the focused window as ordinary input. A
            // command the state table does not hold counts as enabled.
            if (command && UIHasId(command) && !UIIsEnabled(command))
                return FALSE;
            return m_accel.Translate(m_hWnd, msg);
        },
        FALSE);
}

// Tool bar changes made while messages were handled are shown here in one go; FALSE asks for no
// further idle round.
BOOL CMainFrame::OnIdle()
{
    UIUpdateToolBar();
    return FALSE;
}

void CMainFrame::DisableNodeCommands()
{
    for (UINT id : CommandsWithRule(kOffWithoutNode))
        UIEnable(id, false);
    UIUpdateToolBar(true);
}

// May be called on any thread. A worker posts instead of sending, so it does not wait for the
// user-interface thread and cannot lock up with one that waits for it.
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
    // The busy rule alone would switch every such command back on, so inert ones are held off
    // here.
    for (UINT id : CommandsWithRule(kOffWhileBusy))
        UIEnable(id, enable && !IsInertCommand(id));
    // Must follow the loop: ID_SEARCH has both rules and was just enabled, and the selection has
    // the last word on whether it stays so.
    if (enable)
        ApplySelectionStates();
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
    // Equal limits mean the length of the work is unknown, and the bar runs as a marquee.
    // Otherwise the marquee is switched off first, as an earlier run may have left it on.
    if (minimum == maximum) {
        bar.SetMarquee(true, 100);
    } else {
        bar.SetMarquee(false, 0);
        bar.SetRange32(minimum, maximum);
        bar.SetStep(1);
        bar.SetPos(minimum);
    }
    bar.ShowWindow(SW_SHOWNOACTIVATE);
    // Commands stay off until Finish, so each BeginProgress needs one, even when the work fails.
    EnableCommands(false);
}

void CMainFrame::SetProgress(int32_t position, bool)
{
    if (!m_hWnd)
        return;
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    // The bar is visible only between BeginProgress and Finish, so a report that comes too early
    // or too late is dropped.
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
    // Ends the marquee and fills the bar to its upper limit before hiding it, whatever position
    // the work had reached.
    bar.SetMarquee(false, 0);
    int32_t lower = 0, upper = 0;
    bar.GetRange(lower, upper);
    bar.SetPos(upper);
    bar.ShowWindow(SW_HIDE);
    // An empty text writes no log entry but still clears the pane, so the last progress message
    // does not linger.
    if (!text.empty()) {
        GetAppLog().Write(kLogSuccess, text);
        SetPaneText(CMainStatusCtrl::kPaneStatus, text);
    } else {
        SetPaneText(CMainStatusCtrl::kPaneStatus, u"");
    }
    ShowCompletionNotice(ToWide(text), ToWide(key));
    // Takes back the switch-off made by BeginProgress; from a worker it takes effect once the
    // posted message is handled.
    EnableCommands(true);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CMainFrame::SetStatus(const std::u16string& text, const std::u16string&)
{
    // Shows the text without logging it, unlike Message, which does both.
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
    // The bar moves one step even for an empty text, so a caller can report progress without
    // words; the pane then keeps its last message.
    CProgressBarCtrl& bar = m_statusBar.GetProgressBar();
    if (bar.IsWindowVisible())
        bar.StepIt();
    std::u16string t = U16FromCKString(text);
    if (!t.empty())
        Message(kLogInfo, t);
}

void CMainFrame::BeginTask(uint8_t)
{
    // Starting from 0 means that reports below one per cent show nothing, since they equal the
    // value already kept.
    m_lastPercent.store(0);
}

void CMainFrame::SetTaskTitle(const CKString& text)
{
    Message(kLogInfo, U16FromCKString(text));
}

void CMainFrame::SetTaskText(const CKString& text)
{
    Message(kLogInfo, U16FromCKString(text));
}

void CMainFrame::Message(uint8_t, const CKString& text)
{
    // This overload, picked by the kernel's string type, writes to the pane only; the one taking a
    // std::u16string also logs.
    if (m_hWnd)
        SetPaneText(CMainStatusCtrl::kPaneStatus, U16FromCKString(text));
}

void CMainFrame::SetProgress(uint32_t partPermille, uint32_t)
{
    // The same value is compared and kept, so a repeated one shows nothing.
    uint32_t percent = partPermille / 10;
    // With 437 the bar goes to 43, 439 gives 43 again and is dropped, and 440 moves it to 44. The
    // exchange is atomic, so of two threads reporting the same new value only one moves the bar.
    if (m_lastPercent.exchange(percent) == percent)
        return;
    // The signed cast and the bool pick the overload that moves the bar; without them this method
    // would call itself.
    SetProgress(static_cast<int32_t>(percent), true);
}

CKString CMainFrame::AskFileName(uint32_t, const CKString&, const CKString&)
{
    // No dialog is opened: the empty name is returned at once, so the kernel's task does not wait
    // for the user.
    return CKString();
}

CKString CMainFrame::AskFolder(const CKString&, const CKString&)
{
    // Answers at once with an empty folder, as AskFileName does with a name.
    return CKString();
}
