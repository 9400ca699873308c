// The main frame in process: its bars and layout, the command states while
// the initialisation runs, progress, the rebuilt menus, the dispatch table
// and the application messages with their null paths.
#include "app/FileNames.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "app/SystemMode.h"
#include "app/TextConvert.h"
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/os/CKPlatform.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "tests/app_shell/ListenerWindow.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/support/Utf8Text.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/WideString.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <fstream>

namespace {

struct MenuItem {
    UINT id;
    std::wstring text;
    int depth;
    bool operator==(const MenuItem&) const = default;
};

void Flatten(HMENU menu, int depth, std::vector<MenuItem>& out)
{
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        HMENU sub = ::GetSubMenu(menu, i);
        out.push_back({sub ? 0u : ::GetMenuItemID(menu, i), text, depth});
        if (sub)
            Flatten(sub, depth + 1, out);
    }
}

std::vector<MenuItem> Items(HMENU menu)
{
    std::vector<MenuItem> out;
    Flatten(menu, 0, out);
    return out;
}

CRect RectIn(HWND parent, HWND child)
{
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return CRect(r);
}

HANDLE g_initEntered = nullptr;
HANDLE g_initRelease = nullptr;
void HoldInit(CApplicationData*)
{
    ::SetEvent(g_initEntered);
    ::WaitForSingleObject(g_initRelease, 60000);
}

} // namespace

TEST_F(FrameTest, BarsLayoutAndTheCommandsDisabledUntilReady)
{
    g_initEntered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_initRelease = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CApplicationData::SetInitHook(&HoldInit);
    OpenFrame(false);
    CMainFrame& f = *m_frame;
    // The initialisation thread sends to the frame: serve it while waiting.
    ASSERT_TRUE(PumpUntil([] { return ::WaitForSingleObject(g_initEntered, 0) == WAIT_OBJECT_0; }));
    PumpFor(100);
    // While the initialisation runs the ten tool-bar commands are off.
    const std::vector<UINT> busy = CMainFrame::CommandsWithRule(CMainFrame::kOffWhileBusy);
    EXPECT_EQ(busy, (std::vector<UINT>{4006, 4010, 4015, 4020, 4021, 4022, 4008, 4028, 4029, 4039}));
    for (UINT id : busy)
        EXPECT_FALSE(f.UIIsEnabled(id)) << id;
    EXPECT_TRUE(f.UIIsEnabled(4009));
    EXPECT_TRUE(f.GetStatusBar().GetProgressBar().IsWindowVisible());
    ::SetEvent(g_initRelease);
    ASSERT_TRUE(PumpUntil([&] { return IsReady(); })) << LogText();
    CApplicationData::SetInitHook(nullptr);
    // Back on, but for the two that have nothing to do in this program.
    for (UINT id : busy)
        EXPECT_EQ(f.UIIsEnabled(id), id != 4015 && id != 4039) << id;
    ::CloseHandle(g_initEntered);
    ::CloseHandle(g_initRelease);

    EXPECT_EQ(kvtest::WindowText(f), L"Quorvex Korvelis 1.4.005");
    EXPECT_EQ(::GetMenu(f), nullptr) << "the command bar shows the menu";
    EXPECT_EQ(f.UIGetCount(), 98u);

    // The command bar: one button per popup of menu 100, the same popups.
    HMENU resource = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100));
    ASSERT_NE(resource, nullptr);
    CCommandBarCtrl& bar = f.GetCommandBar();
    ASSERT_EQ(bar.GetButtonCount(), 5);
    const wchar_t* captions[] = {L"&File", L"&View", L"&Tools", L"&Window", L"&Help"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bar.GetButtonText(i), captions[i]);
    EXPECT_EQ(Items(bar.GetMenu()), Items(resource));
    // Commands of the tool-bar resource show their images in the menus.
    HMENU viewMenu = ::GetSubMenu(bar.GetMenu(), 1);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_BITMAP;
    ASSERT_TRUE(::GetMenuItemInfoW(viewMenu, 4033, FALSE, &item));
    EXPECT_NE(item.hbmpItem, nullptr);
    EXPECT_EQ(item.hbmpItem, bar.GetCommandImage(4033));
    ASSERT_TRUE(::GetMenuItemInfoW(::GetSubMenu(bar.GetMenu(), 0), 4009, FALSE, &item));
    EXPECT_EQ(item.hbmpItem, nullptr);
    EXPECT_NE(bar.GetCommandImage(4021), nullptr);
    EXPECT_EQ(bar.GetCommandImage(4009), nullptr);
    EXPECT_FALSE(bar.LoadImages(4242, RGB(255, 0, 255))) << "no such resource";
    EXPECT_EQ(bar.GetCommandImage(4021), nullptr);
    ASSERT_TRUE(::GetMenuItemInfoW(viewMenu, 4033, FALSE, &item));
    EXPECT_EQ(item.hbmpItem, nullptr) << "the item let go of the freed image";
    EXPECT_TRUE(bar.LoadImages(220, RGB(255, 0, 255)));
    EXPECT_NE(bar.GetCommandImage(4020), nullptr);
    EXPECT_EQ(bar.FindMnemonic(L'v'), 1);
    EXPECT_EQ(bar.FindMnemonic(L'H'), 4);
    EXPECT_EQ(bar.FindMnemonic(L'q'), -1);
    ::DestroyMenu(resource);

    // Command bar on top, status bar at the bottom, the client view between.
    CRect client = f.GetClientRect();
    CRect top = RectIn(f, bar), status = RectIn(f, f.GetStatusBar()), view = RectIn(f, f.GetActiveView());
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
    EXPECT_EQ(top.top, 0);
    EXPECT_GT(top.Height(), 10);
    EXPECT_EQ(view.top, top.bottom);
    EXPECT_EQ(view.bottom, status.top);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(view.Width(), client.Width());

    // The status bar: three panes, 290 and 26 pixels on the right, the
    // hidden "progress" bar over pane 1 widened by 3 pixels.
    CMainStatusCtrl& sb = f.GetStatusBar();
    EXPECT_EQ(sb.GetDlgCtrlID(), 59393);
    EXPECT_EQ(sb.SendMessage(SB_GETPARTS, 0, 0), 3);
    RECT p1{}, p2{};
    ASSERT_TRUE(sb.GetPaneRect(1, &p1));
    ASSERT_TRUE(sb.GetPaneRect(2, &p2));
    EXPECT_EQ(p2.left - p1.left, 290);
    HWND progress = ::FindWindowExW(sb, nullptr, PROGRESS_CLASSW, L"progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(::IsWindowVisible(progress));
    EXPECT_EQ(RectIn(sb, progress).left, p1.left - 3);
    EXPECT_EQ(sb.GetPaneText(0), L"Ready");

    // "&Status Bar" hides it and the view takes its height; again shows it.
    EXPECT_TRUE(f.UIIsChecked(8040));
    Command(8040);
    EXPECT_FALSE(sb.IsWindowVisible());
    EXPECT_FALSE(f.UIIsChecked(8040));
    EXPECT_EQ(RectIn(f, f.GetActiveView()).bottom, client.bottom);
    Command(8040);
    EXPECT_TRUE(sb.IsWindowVisible());
    EXPECT_TRUE(f.UIIsChecked(8040));
    EXPECT_EQ(RectIn(f, f.GetActiveView()).bottom, status.top);
    // "Stan&dard Toolbar": only the check follows, the command bar stays.
    Command(8041);
    EXPECT_FALSE(f.UIIsChecked(8041));
    EXPECT_TRUE(bar.IsWindowVisible());
    Command(8041);
    EXPECT_TRUE(f.UIIsChecked(8041));
}

TEST_F(FrameTest, ProgressMarqueeRangeAndThrottle)
{
    OpenFrame();
    CMainFrame& f = *m_frame;
    CProgressBarCtrl& bar = f.GetStatusBar().GetProgressBar();

    f.BeginProgress(0, 0, true);
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_TRUE(bar.IsMarquee());
    EXPECT_FALSE(f.UIIsEnabled(4021));

    // Ranges above 65,535 are kept whole.
    f.BeginProgress(0, 100000, true);
    EXPECT_FALSE(bar.IsMarquee());
    int32_t lower = -1, upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100000);
    static_cast<CVisualingThread&>(f).SetProgress(70000, true);
    EXPECT_EQ(bar.GetPos(), 70000);
    f.StepProgress();
    EXPECT_EQ(bar.GetPos(), 70001);

    // Kernel progress: a part whose tenth was shown last shows nothing.
    f.BeginProgress(0, 100, true);
    f.BeginTask(1);
    Events& events = f;
    events.SetProgress(251, 1000);
    EXPECT_EQ(bar.GetPos(), 25);
    bar.SetPos(0);
    events.SetProgress(255, 1000);
    EXPECT_EQ(bar.GetPos(), 0) << "the same percentage was shown again";
    events.SetProgress(260, 1000);
    EXPECT_EQ(bar.GetPos(), 26);

    // Finish without a key: no box, the text logged and in pane 0.
    f.Finish(u"All done", u"");
    EXPECT_FALSE(bar.IsWindowVisible());
    EXPECT_EQ(f.GetStatusBar().GetPaneText(0), L"All done");
    EXPECT_NE(LogText().find("\t OK\tAll done"), std::string::npos);
    EXPECT_TRUE(f.UIIsEnabled(4021));

    // With a key: the "Completed" notice, remembered when the user asks.
    SeenBox seen;
    std::thread user = AnswerBox(L"Completed", seen, [](HWND box) {
        ::SendMessageW(::GetDlgItem(box, IDC_MB_DONT_SHOW), BM_SETCHECK, BST_CHECKED, 0);
        Click(box, 8001);
    });
    f.Finish(u"Partition Table has been modified.", u"msg_mbr_modif");
    user.join();
    EXPECT_EQ(seen.text, L"Partition Table has been modified.");
    EXPECT_TRUE(seen.checkBoxVisible);
    std::atomic<bool> shownAgain{false};
    user = std::thread([&] {
        if (HWND box = kvtest::WaitForWindow(L"#32770", L"Completed", 1500)) {
            shownAgain = true;
            Click(box, 8001);
        }
    });
    f.Finish(u"Partition Table has been modified.", u"msg_mbr_modif");
    user.join();
    EXPECT_FALSE(shownAgain);

    // From a worker the command states change only on the frame's thread:
    // the worker's calls to the bars are served, the states wait for the
    // posted message.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        f.BeginProgress(0, 10, true);
        done = true;
    });
    while (!done) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE); // serves sent messages only
        ::Sleep(1);
    }
    worker.join();
    EXPECT_TRUE(f.UIIsEnabled(4021)) << "a worker thread changed the command states";
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return !f.UIIsEnabled(4021); }, 10000));
    done = false;
    worker = std::thread([&] {
        f.Finish(u"", u"");
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load() && f.UIIsEnabled(4021); }, 10000));
    worker.join();
    EXPECT_EQ(f.GetStatusBar().GetPaneText(0), L"");
}

TEST_F(FrameTest, AcceleratorsOfDisabledCommandsAreNotTranslated)
{
    OpenFrame();
    CMainFrame& f = *m_frame;
    // F4 runs 4078, a node command: off while nothing is selected.
    MSG f4{f.m_hWnd, WM_KEYDOWN, VK_F4, 0, 0, {0, 0}};
    EXPECT_FALSE(f.UIIsEnabled(4078));
    EXPECT_FALSE(f.PreTranslateMessage(&f4));
    f.UIEnable(4078, true);
    EXPECT_TRUE(f.PreTranslateMessage(&f4));
    // Ctrl+F4 (4123) is not in the command table: always translated.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    BYTE saved = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    EXPECT_TRUE(f.PreTranslateMessage(&f4));
    keys[VK_CONTROL] = saved;
    ::SetKeyboardState(keys);
    // F5 while a progress runs: not translated.
    f.BeginProgress(0, 0, true);
    MSG f5{f.m_hWnd, WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
    EXPECT_FALSE(f.PreTranslateMessage(&f5));
    f.Finish(u"", u"");
}

TEST_F(FrameTest, RecentSessionsAndWindowMenusAreRebuiltWhenOpened)
{
    CProfile& s = GetSettings();
    s.WriteString(u"session", u"session_1", u"C:\\Sessions\\disk2.rvx");
    s.WriteString(u"session", u"session_2", u"");
    s.WriteString(u"session", u"session_3", u"y.rvx");
    // Hostile: a name part longer than a file name can be is left out.
    s.WriteString(u"session", u"session_4", u"C:\\" + std::u16string(5000, u'n') + u".rvx");
    OpenFrame();
    HMENU bar = m_frame->GetCommandBar().GetMenu();
    HMENU file = ::GetSubMenu(bar, 0);
    HMENU recent = nullptr;
    for (int i = 0; i < ::GetMenuItemCount(file); ++i)
        if (HMENU sub = ::GetSubMenu(file, i); sub && ::GetMenuItemID(sub, 0) == 4096)
            recent = sub;
    ASSERT_NE(recent, nullptr);
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 7);
    EXPECT_EQ(Items(recent), (std::vector<MenuItem>{{4096, L"1. disk2", 0}, {4098, L"3. y", 0}}));

    // Opened again with other settings: rebuilt, not added to.
    s.WriteString(u"session", u"session_3", u"");
    s.WriteString(u"session", u"session_4", u"\\\\server\\share\\last.session.rvx");
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 7);
    EXPECT_EQ(Items(recent), (std::vector<MenuItem>{{4096, L"1. disk2", 0}, {4099, L"4. last.session", 0}}));

    HMENU window = ::GetSubMenu(bar, 3);
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
    // No window open: the close commands alone, no separator above them.
    EXPECT_EQ(Items(window), (std::vector<MenuItem>{{4123, L"Close Window \tCtrl+F4", 0},
                                                     {4087, L"Close All Windows", 0}}));

    // Other popups take the command states: "&Status Bar" unchecked after hiding.
    Command(8040);
    HMENU view = ::GetSubMenu(bar, 1);
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), 1);
    EXPECT_EQ(::GetMenuState(view, 8040, MF_BYCOMMAND) & MF_CHECKED, 0u);
    Command(8040);
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), 1);
    EXPECT_NE(::GetMenuState(view, 8040, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

// Cancels every dialog box of this process that opens while it lives and
// keeps their captions (the commands that ask for a file or their options).
class DialogCanceller {
public:
    DialogCanceller()
        : m_thread([this] {
              while (!m_stop) {
                  ::EnumWindows(
                      [](HWND wnd, LPARAM self) -> BOOL {
                          DWORD pid = 0;
                          ::GetWindowThreadProcessId(wnd, &pid);
                          wchar_t cls[16] = {};
                          ::GetClassNameW(wnd, cls, 16);
                          if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(wnd) &&
                              ::lstrcmpW(cls, L"#32770") == 0) {
                              auto* me = reinterpret_cast<DialogCanceller*>(self);
                              std::lock_guard<std::mutex> hold(me->m_lock);
                              me->m_captions.insert(kvtest::WindowText(wnd));
                              ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                          }
                          return TRUE;
                      },
                      reinterpret_cast<LPARAM>(this));
                  ::Sleep(50);
              }
          })
    {
    }
    ~DialogCanceller()
    {
        m_stop = true;
        m_thread.join();
    }
    std::set<std::wstring> Captions()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_captions;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::set<std::wstring> m_captions;
    std::thread m_thread;
};

TEST_F(FrameTest, DispatchAnswersZeroForItsCommandsAndOneForOthers)
{
    OpenFrame();
    // Acted on (even when nothing is done) ... About (4020) and Preferences
    // (4006) open their dialogs: the shell dialog tests answer those. The
    // file and search dialogs some of these open are cancelled.
    {
        DialogCanceller canceller;
        for (UINT id : {4014u, 4299u, 4039u, 4143u, 4011u, 4057u, 4013u, 4087u, 4123u, 4130u, 4139u, 4128u, 4089u,
                        4025u, 4027u, 4093u, 4079u, 4080u, 4096u, 4104u, 4008u, 4018u, 4065u, 4066u, 4028u, 4029u})
            EXPECT_EQ(Command(id), 0) << id;
        // ... and not.
        for (UINT id : {4017u, 4300u, 3999u, 0u, 4015u, 4031u, 4042u, 4058u, 4085u, 4086u, 4038u,
                        35223u, 8040u + 1000u})
            EXPECT_EQ(Command(id), 1) << id;
        for (const std::wstring& caption : canceller.Captions())
            std::wcout << L"cancelled: " << caption << L"\n";
    }

    // Null paths that report: the virtual copy without a selection, the
    // active table without a drive. Neither shows a box. (What the commands
    // do to the node tree: NodeCommandsActOnTheTreeAndTheKernel.)
    EXPECT_EQ(Command(4045), 0);
    EXPECT_NE(LogText().find("\t WRNG\tInvalid context"), std::string::npos) << LogText();
    EXPECT_EQ(Command(4048), 0);
    EXPECT_NE(LogText().find("\t ERR\tIncorrect item to assign Active Table."), std::string::npos);
    EXPECT_EQ(m_frame->GetStatusBar().GetPaneText(0), L"Incorrect item to assign Active Table.");
}

namespace {
std::wstring g_opened;
void RecordOpen(const std::wstring& verb, const std::wstring& target)
{
    g_opened = verb + L" " + target;
}
void ThrowOnOpen(const std::wstring&, const std::wstring&)
{
    throw std::runtime_error("no mail handler");
}
} // namespace

TEST_F(FrameTest, SupportMailRefreshAndThePropertiesPane)
{
    GetSettings().WriteString(u"general", u"support_mail", u"help@example.org");
    OpenFrame();
    CMainFrame::SetShellOpen(&RecordOpen);
    EXPECT_EQ(Command(4019), 0);
    EXPECT_EQ(g_opened.rfind(L"open mailto:help@example.org?subject=<Enter%20your%20subject%20here>&body= ....    "
                             L"=====", 0),
              0u)
        << std::string(g_opened.begin(), g_opened.end());
    EXPECT_NE(g_opened.find(L"Version:1.4.005%0D%0AOS:%20"), std::wstring::npos);
    EXPECT_NE(g_opened.find(L"<Enter%20your%20message%20here>%0D%0A"), std::wstring::npos);
    EXPECT_NE(LogText().find("\t \tSending e-mail to technical support, using address: help@example.org"),
              std::string::npos);
    CMainFrame::SetShellOpen(&ThrowOnOpen);
    EXPECT_EQ(Command(4019), 0);
    EXPECT_NE(LogText().find("\t ERR\tFailed to send e-mail..."), std::string::npos);

    // Refresh: nothing while another thread holds the kernel lock.
    HWND listener = MakeListenerWindow();
    GetAppMessenger().AddListener(kGroupFrame | kGroupNodeViews, listener);
    KernelHeldElsewhere holder;
    EXPECT_EQ(Command(4021), 0);
    EXPECT_EQ(m_frame->SendMessage(WM_APP_REFRESH, 0, 0), 0);
    holder.Release();
    EXPECT_TRUE(MessagesOf(listener).empty());
    EXPECT_EQ(LogText().find("Refreshing application data"), std::string::npos);
    // Free: the refresh goes out and the data restarts.
    EXPECT_EQ(Command(4021), 0);
    EXPECT_EQ(MessagesOf(listener), (std::vector<UINT>{WM_APP_REFRESH}));
    EXPECT_NE(LogText().find("\t DBG\tRefreshing application data"), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] {
        std::string log = LogText();
        size_t first = log.find("\tReady");
        return first != std::string::npos && log.find("\tReady", first + 1) != std::string::npos &&
               m_frame->UIIsEnabled(4021);
    })) << LogText();

    // The properties pane: [general] show_prop on asks views to hide it.
    ClearReceived();
    GetSettings().WriteString(u"general", u"show_prop", u"1");
    EXPECT_EQ(Command(4036), 0);
    auto got = ReceivedBy(listener);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_APP_PROPERTIES_PANE));
    EXPECT_EQ(got[0].wParam, 0u);
    m_frame->SendMessage(WM_APP_PROPERTIES_PANE, 1, 0);
    EXPECT_TRUE(m_frame->UIIsChecked(4036));
    m_frame->SendMessage(WM_APP_PROPERTIES_PANE, 0, 0);
    EXPECT_FALSE(m_frame->UIIsChecked(4036));

    // Help requests: the topic, or dynamic help with Ctrl.
    GetAppMessenger().RemoveListener(listener);
    GetAppMessenger().AddListener(kGroupHelp, listener);
    ClearReceived();
    HELPINFO help{sizeof help, HELPINFO_WINDOW, 0, m_frame->m_hWnd, 2001, {0, 0}};
    m_frame->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    m_frame->SendMessage(WM_HELP, 0, 0);
    EXPECT_EQ(MessagesOf(listener), (std::vector<UINT>{WM_APP_HELP_TOPIC, WM_APP_HELP_TOPIC}));
    ::DestroyWindow(listener);
    ClearReceived();
}

namespace {
// Every address the shell hook was handed, in order.
std::vector<std::wstring> g_shellTargets;
void RecordTarget(const std::wstring& verb, const std::wstring& target)
{
    g_shellTargets.push_back(verb + L"|" + target);
}
} // namespace

TEST_F(FrameTest, WebPagesOpenOnlyHttpAddressesThroughTheShell)
{
    OpenFrame();
    CMainFrame::SetShellOpen(&RecordTarget);
    struct sCase {
        UINT command;
        const char16_t* key;
        const char16_t* address;
        bool opened;
        bool logged;
    };
    const sCase cases[] = {
        {4018, u"support_page", u"https://example.org/s", true, false},
        {4065, u"manual_page", u"http://example.org/manual?p=1&q=2", true, false},
        {4066, u"home_page", u"HTTPS://Example.org/", true, false},
        {4018, u"support_page", u"C:\\x.exe", false, true},
        {4065, u"manual_page", u"file:///c:/x", false, true},
        {4066, u"home_page", u"https:", false, true},
        {4066, u"home_page", u"httpsx://example.org", false, true},
        // A quote or blank would pass arguments to the browser.
        {4018, u"support_page", u"https://example.org/\" --new-window file:///c:/x", false, true},
        {4018, u"support_page", u"https://example.org/\tx", false, true},
        {4018, u"support_page", u"", false, false},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(kvtest::Utf8(c.address));
        g_shellTargets.clear();
        const size_t logBefore = LogText().size();
        GetSettings().WriteString(u"general", c.key, c.address);
        EXPECT_EQ(Command(c.command), 0);
        const std::wstring address(c.address, c.address + std::char_traits<char16_t>::length(c.address));
        EXPECT_EQ(g_shellTargets, c.opened ? std::vector<std::wstring>{L"open|" + address} : std::vector<std::wstring>{});
        const std::string added = LogText().substr(logBefore);
        EXPECT_EQ(added.find("not an http:// or https:// address") != std::string::npos, c.logged) << added;
        GetSettings().WriteString(u"general", c.key, u"");
    }
    // Only the three page commands read their own key.
    GetSettings().WriteString(u"general", u"manual_page", u"https://example.org/m");
    g_shellTargets.clear();
    EXPECT_EQ(Command(4018), 0);
    EXPECT_EQ(Command(4066), 0);
    EXPECT_TRUE(g_shellTargets.empty());
    // A shell that fails: an error line, no box, and the frame goes on.
    CMainFrame::SetShellOpen(&ThrowOnOpen);
    EXPECT_EQ(Command(4065), 0);
    EXPECT_NE(LogText().find("\t ERR\tUnable to open the web page https://example.org/m"), std::string::npos)
        << LogText();
    CMainFrame::SetShellOpen(&RecordTarget);
    g_shellTargets.clear();
    EXPECT_EQ(Command(4065), 0);
    EXPECT_EQ(g_shellTargets, std::vector<std::wstring>{L"open|https://example.org/m"});
}

TEST_F(FrameTest, ScanResultNamesLoseEveryCharacterAFileNameCannotHold)
{
    EXPECT_EQ(MakeScanResultFileName(u"\\\\.\\PhysicalDrive0", u"2026-12-14_0701A"),
              u"__._PhysicalDrive0 2026-12-14_0701A.scaninfo");
    EXPECT_EQ(MakeScanResultFileName(u"C:\\images\\disk*?.img", u"x"), u"C__images_disk__.img x.scaninfo");
    EXPECT_EQ(MakeScanResultFileName(u"Local Disk (K:)", u"x"), u"Local Disk (K_) x.scaninfo");
    std::u16string name = MakeScanResultFileName(u"a<b>c|d\"e\x01", u"u");
    EXPECT_FALSE(IsInvalidFileName(name));
}

TEST_F(FrameTest, ApplicationMessagesAndTheirNullPaths)
{
    OpenFrame();
    CMainFrame& f = *m_frame;
    CMainStatusCtrl& sb = f.GetStatusBar();

    // The selected-files summary.
    sSelectionStats stats{1, 3, 2048};
    EXPECT_EQ(f.SendMessage(WM_APP_SELECTION_STATS, reinterpret_cast<WPARAM>(&stats), 0), 0);
    std::wstring text = sb.GetPaneText(1);
    EXPECT_EQ(text.rfind(L"Selected 3 files, size: ", 0), 0u) << text;
    EXPECT_NE(sb.GetPaneIcon(1), nullptr);
    stats = {1, 0, 4096}; // no files: cleared even with a size
    f.SendMessage(WM_APP_SELECTION_STATS, reinterpret_cast<WPARAM>(&stats), 0);
    EXPECT_EQ(sb.GetPaneText(1), L"");
    EXPECT_EQ(sb.GetPaneIcon(1), nullptr);
    stats = {0, 5, 1};
    f.SendMessage(WM_APP_SELECTION_STATS, reinterpret_cast<WPARAM>(&stats), 0);
    EXPECT_EQ(sb.GetPaneText(1), L"");
    f.SendMessage(WM_APP_SELECTION_STATS, 0, 0);
    EXPECT_EQ(sb.GetPaneText(1), L"");

    // Null payloads where a node, list or record is expected: ignored.
    sb.SetPaneText(0, L"something");
    for (UINT msg : std::initializer_list<UINT>{WM_APP_NODE_OPEN, WM_APP_NODE_ACTIVATED, WM_APP_CONTEXT_MENU, WM_APP_RECOVER,
                     WM_APP_OPEN_IN_HEX_EDITOR, WM_APP_DEVICE_ADDED, WM_APP_POPUP_MENU, WM_APP_SCAN_DONE,
                     WM_APP_FORWARD_COMMAND, WM_APP_APPLY_FILTER, WM_APP_INIT_DONE, static_cast<UINT>(35267),
                     static_cast<UINT>(35169 + 50)})
        EXPECT_EQ(f.SendMessage(msg, 0, 0), 0) << msg;
    EXPECT_EQ(f.SendMessage(WM_APP_SCAN_DONE, 0, 1), 0);
    EXPECT_EQ(f.SendMessage(WM_APP_FORWARD_COMMAND, 0, 1), 0);
    // An empty selection clears pane 0 and turns the node commands off.
    f.UIEnable(4078, true);
    f.SendMessage(WM_APP_NODE_SELECTED, 0, 0);
    EXPECT_EQ(sb.GetPaneText(0), L"");
    const std::vector<UINT> nodeCommands = CMainFrame::CommandsWithRule(CMainFrame::kOffWithoutNode);
    EXPECT_EQ(nodeCommands.size(), 16u);
    for (UINT id : nodeCommands)
        EXPECT_FALSE(f.UIIsEnabled(id)) << id;
    f.UIEnable(4078, true);
    f.SendMessage(WM_APP_NODES_SELECTED, 0, 0);
    EXPECT_FALSE(f.UIIsEnabled(4078));
    EXPECT_NE(f.GetData(), nullptr);
    EXPECT_EQ(f.GetData()->GetFirstSelected(), nullptr);

    // Settings changed: [general] ignore and sound; a flag is off only as
    // "0", and an empty value takes the default.
    struct {
        const char16_t* value;
        bool expected;
    } cases[] = {{u"0", false}, {u"1", true}, {u"-3", true}, {u"garbage", true}, {u"", true}, {u"00", true}};
    for (const auto& c : cases) {
        GetSettings().WriteString(u"general", u"ignore", c.value);
        GetSettings().WriteString(u"general", u"sound", c.value);
        GetSettings().WriteString(u"general", u"show_prop", c.value);
        f.SendMessage(WM_APP_SETTINGS_CHANGED, reinterpret_cast<WPARAM>(&GetSettings()), 0);
        EXPECT_EQ(f.GetData()->GetEventsMonitor().GetIgnoreErrors(), c.expected) << Utf8FromU16(c.value);
        EXPECT_EQ(IsSoundEnabled(), c.expected);
        EXPECT_EQ(f.UIIsChecked(4036), c.expected);
    }
    std::u16string huge(5000, u'7');
    GetSettings().WriteString(u"general", u"ignore", huge);
    f.SendMessage(WM_APP_SETTINGS_CHANGED, 0, 0);
    EXPECT_TRUE(f.GetData()->GetEventsMonitor().GetIgnoreErrors());
    SetSoundEnabled(false);

    // Data changed: null shows the log window when it exists, the data the device view.
    f.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd) << "no log window yet";
    Command(4033);
    EXPECT_EQ(f.GetActiveView(), m_logWindow->m_hWnd);
    f.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(f.GetData()), 0);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
    EXPECT_FALSE(m_logWindow->IsWindowVisible());
    f.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
    EXPECT_EQ(f.GetActiveView(), m_logWindow->m_hWnd);
}

namespace {
std::vector<std::pair<WPARAM, LPARAM>> g_commands;
LRESULT CALLBACK CommandRecorder(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND) {
        g_commands.push_back({wParam, lParam});
        return 0;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}
HWND MakeCommandRecorder()
{
    static ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CommandRecorder;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvCommandRecorder";
        return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    return ::CreateWindowExW(0, L"KvCommandRecorder", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// Picks the menu's first item (down, enter) or closes it, once it shows.
int g_menuAction = 0;
void CALLBACK ActOnMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (!menu || !::IsWindowVisible(menu))
        return;
    ::KillTimer(nullptr, timer);
    if (g_menuAction == 0) {
        ::EndMenu();
    } else {
        ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }
}
} // namespace

TEST_F(FrameTest, PopupMenusPassUnhandledCommandsToTheAskingWindow)
{
    OpenFrame();
    HWND asking = MakeCommandRecorder();
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, 4300, L"&Other...");  // not the frame's
    ::AppendMenuW(menu, MF_STRING, 4143, L"No action"); // the frame's

    g_commands.clear();
    g_menuAction = 0;
    ::SetTimer(nullptr, 0, 50, &ActOnMenu);
    sPopupMenu request{menu, asking, 77, 100, 100};
    EXPECT_EQ(m_frame->SendMessage(WM_APP_POPUP_MENU, reinterpret_cast<WPARAM>(&request), 0), 0);
    ASSERT_EQ(g_commands.size(), 1u) << "a dismissed menu passes 0 on";
    EXPECT_EQ(g_commands[0].first, 0u);
    EXPECT_EQ(g_commands[0].second, 77);

    g_commands.clear();
    g_menuAction = 1;
    ::SetTimer(nullptr, 0, 50, &ActOnMenu);
    EXPECT_EQ(m_frame->SendMessage(WM_APP_POPUP_MENU, reinterpret_cast<WPARAM>(&request), 0), 4300);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(LOWORD(g_commands[0].first), 4300);

    // The frame's own command stays with the frame.
    ::DeleteMenu(menu, 4300, MF_BYCOMMAND);
    g_commands.clear();
    ::SetTimer(nullptr, 0, 50, &ActOnMenu);
    EXPECT_EQ(m_frame->SendMessage(WM_APP_POPUP_MENU, reinterpret_cast<WPARAM>(&request), 0), 4143);
    EXPECT_TRUE(g_commands.empty());

    // A requester that is gone by then gets nothing.
    ::DestroyWindow(asking);
    ::AppendMenuW(menu, MF_STRING, 4300, L"&Other...");
    ::DeleteMenu(menu, 4143, MF_BYCOMMAND);
    ::SetTimer(nullptr, 0, 50, &ActOnMenu);
    EXPECT_EQ(m_frame->SendMessage(WM_APP_POPUP_MENU, reinterpret_cast<WPARAM>(&request), 0), 4300);
    EXPECT_TRUE(g_commands.empty());
    ::DestroyMenu(menu);
}

namespace {
// Walks the command bar's popups with a key: records each popup that
// opens, presses the key until `steps` popups were seen, then closes.
std::vector<int> g_popups;
CCommandBarCtrl* g_bar = nullptr;
WPARAM g_walkKey = VK_RIGHT;
size_t g_walkSteps = 0;
void CALLBACK WalkPopups(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (!menu || !::IsWindowVisible(menu))
        return;
    int open = g_bar->GetOpenPopup();
    if (!g_popups.empty() && g_popups.back() == open)
        return;
    g_popups.push_back(open);
    if (g_popups.size() < g_walkSteps) {
        ::PostMessageW(menu, WM_KEYDOWN, g_walkKey, 0);
    } else {
        ::KillTimer(nullptr, timer);
        ::EndMenu();
    }
}
} // namespace

TEST_F(FrameTest, CommandBarOpensPopupsAndMovesBetweenThem)
{
    OpenFrame();
    CCommandBarCtrl& bar = m_frame->GetCommandBar();
    g_bar = &bar;
    // Right, Right, then closed: File, View, Tools.
    g_popups.clear();
    g_walkKey = VK_RIGHT;
    g_walkSteps = 3;
    ::SetTimer(nullptr, 0, 50, &WalkPopups);
    bar.OpenPopup(0);
    EXPECT_EQ(g_popups, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(bar.GetOpenPopup(), -1);

    // Left from the first wraps to the last.
    g_popups.clear();
    g_walkKey = VK_LEFT;
    g_walkSteps = 2;
    ::SetTimer(nullptr, 0, 50, &WalkPopups);
    bar.OpenPopup(0);
    EXPECT_EQ(g_popups, (std::vector<int>{0, 4}));

    // Alt with a mnemonic opens that popup; Exit from it closes the frame.
    ::SetTimer(nullptr, 0, 50, &ActOnMenu);
    g_menuAction = 0;
    MSG alt{m_frame->m_hWnd, WM_SYSCHAR, L'h', 0, 0, {0, 0}};
    EXPECT_TRUE(m_frame->PreTranslateMessage(&alt));
    MSG other{m_frame->m_hWnd, WM_SYSCHAR, L'z', 0, 0, {0, 0}};
    EXPECT_FALSE(m_frame->PreTranslateMessage(&other));
}

namespace {

// The sorted names of the files in the drive's folder DIR as the kernel lists them now.
std::vector<std::string> ListDir(Drive* drive)
{
    std::vector<std::string> names;
    std::unique_ptr<Folder> root(drive->GetRootFolder());
    if (!root)
        return names;
    const int32_t at = root->FindFolder(CKString(u"DIR"));
    std::unique_ptr<Folder> dir(at < 0 ? nullptr : root->GetFolder(static_cast<uint32_t>(at)));
    if (!dir)
        return names;
    for (uint32_t i = 0; i < dir->GetFileCount(false); ++i) {
        std::unique_ptr<File> f(dir->GetFile(i));
        if (f)
            names.push_back(kvtest::Utf8(f->GetName()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A visible dialog-class window of this process, if any.
HWND VisibleBox()
{
    HWND box = nullptr;
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(wnd, &pid);
            wchar_t cls[16] = {};
            ::GetClassNameW(wnd, cls, 16);
            if (pid != ::GetCurrentProcessId() || ::lstrcmpW(cls, L"#32770") != 0 || !::IsWindowVisible(wnd))
                return TRUE;
            *reinterpret_cast<HWND*>(param) = wnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    return box;
}

// Runs a command that ends in the "Completed" notice and answers it; the
// notice's text. Every box the command shows is answered until the command
// returns: its first button's command is posted to it (again while it
// stays), which its own loop takes whenever it looks, where a click can be
// lost when the button loses the capture it takes. A box other than the
// notice fails the test with its caption instead of waiting.
std::wstring CommandWithNotice(const std::function<LRESULT()>& command)
{
    std::atomic<bool> returned{false};
    std::vector<std::pair<std::wstring, std::wstring>> boxes; // caption and text of each box
    std::thread user([&] {
        HWND last = nullptr;
        while (!returned.load()) {
            HWND box = VisibleBox();
            if (box && box != last) {
                last = box;
                const std::vector<std::wstring> labels = kvtest::ChildTexts(box, L"KorvelisLabel");
                boxes.emplace_back(kvtest::WindowText(box), labels.empty() ? L"" : labels.front());
            }
            if (box) {
                bool answered = false;
                for (const auto& row : CMessageButtons::kTable)
                    if (HWND b = ::GetDlgItem(box, row.controlId)) {
                        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(row.controlId, BN_CLICKED),
                                       reinterpret_cast<LPARAM>(b));
                        answered = true;
                        break;
                    }
                if (!answered)
                    ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            }
            ::Sleep(50);
        }
    });
    EXPECT_EQ(command(), 0);
    returned = true;
    user.join();
    if (boxes.empty()) {
        ADD_FAILURE() << "no box";
        return L"";
    }
    EXPECT_EQ(boxes.size(), 1u) << "another box: " << std::string(boxes.back().first.begin(), boxes.back().first.end());
    EXPECT_EQ(boxes.front().first, L"Completed")
        << std::string(boxes.front().second.begin(), boxes.front().second.end());
    return boxes.front().second;
}

} // namespace

// The frame's node commands by what they do: a virtual copy of a drive or
// partition appears under its device, Exclude and Remove take a node out,
// the active table switches the FAT the volume is listed through, and the
// check command checks the selection. Each runs while a worker holds the
// kernel lock and sends to the frame's thread: the command waits for the
// lock and serves the send meanwhile.
TEST_F(FrameTest, NodeCommandsActOnTheTreeAndTheKernel)
{
    Platform().Reset();
    ASSERT_TRUE(DeviceMap::LoadText("disk 0 fat2.img readonly\n",
                                    kvtest::NativePathU16(kvtest::FixtureDir("nodes")).c_str()))
        << DeviceMap::LastError();
    OpenFrame();
    CApplicationData* data = m_frame->GetData();
    // "Ready" is logged before the initialisation lets go of the kernel;
    // the node texts below are read only once it has ended.
    ASSERT_TRUE(data->WaitForThreads(kvtest::kWindowTimeoutMs));
    CNodeRoot* root = data->GetRootNode();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetDeviceList()->GetChildCount(), 1);
    auto* device = dynamic_cast<CNodeDevice*>(root->GetDeviceList()->GetChild(0));
    ASSERT_NE(device, nullptr);
    CNodePartition* partition = nullptr;
    for (int32_t i = 0; i < device->GetChildCount() && !partition; ++i)
        if (auto* p = dynamic_cast<CNodePartition*>(device->GetChild(i)); p && p->GetDriveNode())
            partition = p;
    ASSERT_NE(partition, nullptr);
    CNodeDrive* drive = partition->GetDriveNode();
    const int32_t children = device->GetChildCount();
    HWND listener = MakeListenerWindow();
    // The node views' group and the groups of the node-reset notice.
    GetAppMessenger().AddListener(kGroupNodeViews | kGroupDocuments | kGroupScanDone, listener);

    // Virtual copy of the drive, then of its partition: a detected drive
    // under the device at the volume's place (FAT16 at 2048, 16384 sectors).
    std::vector<CNode*> copies;
    for (CNode* source : {static_cast<CNode*>(drive), static_cast<CNode*>(partition)}) {
        data->SetSelectedNode(source);
        ClearReceived();
        // Texts the nodes answer only while the kernel is free: taken first.
        const std::wstring notice =
            L"Partition Virtual Copy created on " + ToWide(device->GetDisplayName()) +
            L" at sector 2048, length 16384 sectors";
        std::vector<CNode*> before;
        for (int32_t i = 0; i < device->GetChildCount(); ++i)
            before.push_back(device->GetChild(i));
        KernelHeldBySender worker(listener);
        EXPECT_EQ(CommandWithNotice([&] { return Command(4045); }), notice);
        EXPECT_TRUE(worker.Answered()) << "the command waited without serving the worker's send";
        ASSERT_EQ(device->GetChildCount(), children + static_cast<int32_t>(copies.size()) + 1);
        // The copy is listed in its place by first sector, not last.
        CNode* copy = nullptr;
        for (int32_t i = 0; i < device->GetChildCount() && !copy; ++i)
            if (std::find(before.begin(), before.end(), device->GetChild(i)) == before.end())
                copy = device->GetChild(i);
        auto* detected = dynamic_cast<CNodeDrive*>(copy);
        ASSERT_NE(detected, nullptr);
        EXPECT_EQ(copy->GetType(), nodetype::kDetected);
        sNodeGeometry g;
        detected->GetGeometry(g);
        EXPECT_EQ(g.fileSystem, 4);
        EXPECT_EQ(g.firstSector, 2048);
        EXPECT_EQ(g.totalSectors, 16384);
        auto got = ReceivedBy(listener);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, static_cast<UINT>(WM_APP_NODE_OPEN));
        EXPECT_EQ(got[0].wParam, reinterpret_cast<WPARAM>(copy));
        copies.push_back(copy);
    }
    // A node that is neither drive nor partition: no copy, no box.
    data->SetSelectedNode(device);
    EXPECT_EQ(Command(4045), 0);
    EXPECT_EQ(device->GetChildCount(), children + 2);

    // Check the selection (4114): both copies checked, one notice to the views.
    data->SetSelectedNodes(&copies);
    ClearReceived();
    {
        KernelHeldBySender worker(listener);
        EXPECT_EQ(Command(4114), 0);
        EXPECT_TRUE(worker.Answered());
    }
    for (CNode* copy : copies)
        EXPECT_EQ(copy->GetCheckState(), 1);
    EXPECT_EQ(MessagesOf(listener), (std::vector<UINT>{WM_APP_NODE_CHECKED}));

    // Exclude (4047) and Remove (4100): the views let go, the node is reset,
    // unchecked and taken from its parent, the parent opened again once the
    // command has ended.
    for (UINT id : {4047u, 4100u}) {
        CNode* copy = copies.back();
        copies.pop_back();
        data->SetSelectedNode(copy);
        ClearReceived();
        KernelHeldBySender worker(listener);
        EXPECT_EQ(Command(id), 0);
        EXPECT_TRUE(worker.Answered()) << id;
        // The views let go at once; the reset and the removal follow from
        // the message loop.
        EXPECT_EQ(MessagesOf(listener).size(), 3u) << id;
        EXPECT_TRUE(PumpUntil([&] { return MessagesOf(listener).size() >= 5; })) << id;
        EXPECT_EQ(device->GetChildCount(), children + static_cast<int32_t>(copies.size()));
        for (int32_t i = 0; i < device->GetChildCount(); ++i)
            EXPECT_NE(device->GetChild(i), copy);
        EXPECT_EQ(data->GetFirstSelected(), nullptr);
        auto got = ReceivedBy(listener);
        std::vector<UINT> messages;
        for (const auto& r : got)
            messages.push_back(r.message);
        EXPECT_EQ(messages, (std::vector<UINT>{WM_APP_NODE_SELECTED, WM_APP_NODE_OPEN, WM_APP_NODE_CHECKED,
                                               WM_APP_NODE_RESET, WM_APP_NODE_OPEN}))
            << id;
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[3].wParam, reinterpret_cast<WPARAM>(copy));
        EXPECT_EQ(got[4].wParam, reinterpret_cast<WPARAM>(device));
    }
    // The root has no parent: Exclude leaves the tree alone.
    const int32_t top = root->GetChildCount();
    data->SetSelectedNode(root);
    EXPECT_EQ(Command(4047), 0);
    EXPECT_EQ(root->GetChildCount(), top);

    // Active table: the second FAT ends DIR after its first cluster, so the
    // listing through it stops at F30; the first FAT lists what mdir lists.
    std::vector<std::string> all;
    {
        std::ifstream in(kvtest::FixtureFile("nodes", "fat2-dir.txt"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                all.push_back(line);
    }
    ASSERT_EQ(all.size(), 40u);
    ASSERT_EQ(ListDir(drive->GetDrive()), all);
    const std::wstring volume = ToWide(drive->GetDisplayName());
    data->SetSelectedNode(drive);
    ClearReceived();
    {
        // The drive alone would only try the lock and fail while it is held.
        KernelHeldBySender worker(listener);
        EXPECT_EQ(CommandWithNotice([&] { return Command(4049); }),
                  L"FAT 2 has been assigned as an Active Table for Logical Drive '" + volume + L"'.");
        EXPECT_TRUE(worker.Answered());
    }
    EXPECT_EQ(MessagesOf(listener), (std::vector<UINT>{WM_APP_NODE_OPEN, WM_APP_CLEAR_VIEWS}));
    EXPECT_EQ(drive->GetDrive()->GetActiveTable(), 2);
    EXPECT_EQ(ListDir(drive->GetDrive()), std::vector<std::string>(all.begin(), all.begin() + 30));
    EXPECT_EQ(CommandWithNotice([&] { return Command(4048); }),
              L"FAT 1 has been assigned as an Active Table for Logical Drive '" + volume + L"'.");
    EXPECT_EQ(drive->GetDrive()->GetActiveTable(), 1);
    EXPECT_EQ(ListDir(drive->GetDrive()), all);

    GetAppMessenger().RemoveListener(listener);
    ::DestroyWindow(listener);
    ClearReceived();
    m_frame.reset();
    Platform().Reset();
}

// What a new user finds in the menus: every command that has nothing to do
// in this program greyed, also after a progress; the commands that do
// something are not.
TEST_F(FrameTest, CommandsThatDoNothingAreGreyedInTheMenus)
{
    OpenFrame();
    CMainFrame& f = *m_frame;
    HMENU bar = f.GetCommandBar().GetMenu();
    auto opened = [&](HMENU popup) {
        f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
        for (int i = 0; i < ::GetMenuItemCount(popup); ++i)
            if (HMENU sub = ::GetSubMenu(popup, i))
                f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), static_cast<LPARAM>(i));
    };
    auto greyed = [&](UINT id) {
        for (int p : {0, 1, 2, 4}) {
            const UINT state = ::GetMenuState(::GetSubMenu(bar, p), id, MF_BYCOMMAND);
            if (state != static_cast<UINT>(-1))
                return (state & MF_GRAYED) != 0;
        }
        ADD_FAILURE() << "no menu item " << id;
        return false;
    };
    const UINT inert[] = {4085, 4086, 4014, 4039, 8041, 4011, 4036, 4042, 4031, 4015, 4058, 4017};
    // The support addresses are empty here: their three commands are greyed.
    const UINT emptyAddresses[] = {4066, 4018, 4019};
    const UINT working[] = {4079, 4128, 4080, 4034, 4032, 4009, 4057, 4033, 8040, 4021,
                            4028, 4029, 4022, 4010, 4013, 4006, 4020};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "at start" : "after a progress");
        for (int p : {0, 1, 2, 4})
            opened(::GetSubMenu(bar, p));
        for (UINT id : inert)
            EXPECT_TRUE(greyed(id)) << id;
        for (UINT id : emptyAddresses)
            EXPECT_TRUE(greyed(id)) << id;
        for (UINT id : working)
            EXPECT_FALSE(greyed(id)) << id;
        // A progress turns the tool-bar commands off and on again.
        f.BeginProgress(0, 0, true);
        f.Finish(u"", u"");
        PumpFor(50);
    }
    EXPECT_FALSE(f.UIIsEnabled(4039));
    EXPECT_FALSE(f.UIIsEnabled(4015));
    EXPECT_FALSE(f.UIIsEnabled(8041));
    EXPECT_TRUE(f.UIIsEnabled(4057));
    EXPECT_TRUE(f.UIIsEnabled(4013));
}

// The hex editor is a window of the frame: the Window menu lists it while it
// is open, "Close Window" and Ctrl+F4 close it, the view commands put the
// devices in front of it.
TEST_F(FrameTest, TheHexEditorIsAWindowTheWindowMenuListsAndCloses)
{
    OpenFrame();
    CMainFrame& f = *m_frame;
    HMENU window = ::GetSubMenu(f.GetCommandBar().GetMenu(), 3);
    EXPECT_EQ(Command(4010), 0);
    ASSERT_NE(f.GetHexEditor(), nullptr);
    EXPECT_EQ(f.GetActiveView(), f.GetHexEditor()->m_hWnd);
    f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
    EXPECT_EQ(Items(window), (std::vector<MenuItem>{{4140, L"&1. HEX Editor", 0}, {0, L"", 0},
                                                     {4123, L"Close Window \tCtrl+F4", 0},
                                                     {4087, L"Close All Windows", 0}}));
    EXPECT_NE(::GetMenuState(window, 4140, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // The view commands leave it open behind the devices or "My Computer";
    // the Window menu brings it back.
    for (UINT view : {4022u, 4057u}) {
        EXPECT_EQ(Command(4010), 0);
        EXPECT_EQ(Command(view), 0);
        EXPECT_EQ(f.GetActiveView(), view == 4022u ? f.GetDeviceView().m_hWnd : f.GetDocuments().m_hWnd) << view;
        ASSERT_NE(f.GetHexEditor(), nullptr);
        EXPECT_FALSE(f.GetHexEditor()->IsWindowVisible()) << view;
        f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
        EXPECT_EQ(::GetMenuState(window, 4140, MF_BYCOMMAND) & MF_CHECKED, 0u);
    }
    EXPECT_EQ(Command(4140), 0);
    EXPECT_EQ(f.GetActiveView(), f.GetHexEditor()->m_hWnd);

    // Ctrl+F4: closed, the devices in front; the menu lists it no more.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    const BYTE saved = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    MSG ctrlF4{f.m_hWnd, WM_KEYDOWN, VK_F4, 0, 0, {0, 0}};
    EXPECT_TRUE(f.PreTranslateMessage(&ctrlF4));
    keys[VK_CONTROL] = saved;
    ::SetKeyboardState(keys);
    EXPECT_EQ(f.GetHexEditor(), nullptr);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
    f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
    EXPECT_EQ(::GetMenuState(window, 4140, MF_BYCOMMAND), static_cast<UINT>(-1));

    // "Close Window" from the menu does the same; with the devices in front
    // it closes nothing.
    EXPECT_EQ(Command(4010), 0);
    EXPECT_EQ(Command(4123), 0);
    EXPECT_EQ(f.GetHexEditor(), nullptr);
    EXPECT_EQ(Command(4010), 0);
    EXPECT_EQ(Command(4022), 0);
    EXPECT_EQ(Command(4123), 0);
    EXPECT_NE(f.GetHexEditor(), nullptr);
    EXPECT_EQ(Command(4087), 0);
    EXPECT_EQ(f.GetHexEditor(), nullptr);
}

// Preferences, "Show Log Window at Start": the log is the view the frame
// opens with; without the key (a new user) the devices are.
TEST_F(FrameTest, TheLogWindowShowsAtStartWhenThePreferenceSaysSo)
{
    GetSettings().WriteString(u"log", u"show", u"1");
    OpenFrame();
    ASSERT_TRUE(m_logWindow->IsWindow());
    EXPECT_EQ(m_frame->GetActiveView(), m_logWindow->m_hWnd);
    EXPECT_TRUE(m_logWindow->IsWindowVisible());
    EXPECT_FALSE(m_frame->GetDeviceView().IsWindowVisible());
    m_frame.reset();
    GetSettings().WriteString(u"log", u"show", u"");
    OpenFrame();
    EXPECT_EQ(m_frame->GetActiveView(), m_frame->GetDeviceView().m_hWnd);
}
