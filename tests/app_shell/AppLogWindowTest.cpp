// The log window over the log of the run, and failures thrown on purpose in
// every handler of the frame and the log window.
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "framework/ExceptionBoundary.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "ui/controls/AppMessenger.h"

#include <atomic>
#include <stdexcept>

namespace {

class LogWindowTest : public FrameTest {
protected:
    // Opens the log window through the frame's command.
    CAppLogWindow& OpenLog()
    {
        EXPECT_EQ(Command(4033), 0);
        EXPECT_TRUE(m_logWindow->IsWindow());
        PumpFor(50);
        return *m_logWindow;
    }
    std::wstring Cell(int row, int column) { return m_logWindow->GetList().GetItemText(row, column); }
    int Rows() { return m_logWindow->GetList().GetItemCount(); }
};

// Reads the open menu's texts and picks its first item.
std::vector<std::wstring> g_menuTexts;
void CALLBACK PickFirstMenuItem(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menuWindow = ::FindWindowW(L"#32768", nullptr);
    if (!menuWindow || !::IsWindowVisible(menuWindow))
        return;
    ::KillTimer(nullptr, timer);
    g_menuTexts.clear();
    HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        g_menuTexts.push_back(text);
    }
    ::PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
}

} // namespace

TEST_F(LogWindowTest, ShowsTheRunNewestFirstWithLinesTimesAndImages)
{
    OpenFrame();
    // Written before the window exists, as everything of the start-up was.
    GetAppLog().Write(kLogError, u"first line\nsecond line\nthird line");
    GetAppLog().Write(kLogSuccess, u"newest");
    size_t entries = m_logWindow->GetCache().GetCount(false);
    CAppLogWindow& log = OpenLog();
    EXPECT_EQ(m_frame->GetActiveView(), log.m_hWnd);
    EXPECT_EQ(kvtest::WindowText(log), L"Application Log");
    EXPECT_EQ(static_cast<size_t>(Rows()), entries);
    EXPECT_EQ(Cell(0, 2), L"newest");
    EXPECT_EQ(log.GetList().GetItemImage(0), 6);
    EXPECT_FALSE(Cell(0, 1).empty());
    // The three lines: three rows read top-down, the heading with the time
    // and the image first, its detail lines under it.
    EXPECT_EQ(Cell(1, 2), L"first line");
    EXPECT_EQ(Cell(2, 2), L"second line");
    EXPECT_EQ(Cell(3, 2), L"third line");
    EXPECT_NE(Cell(1, 1), L"");
    EXPECT_EQ(Cell(2, 1), L"");
    EXPECT_EQ(Cell(3, 1), L"");
    EXPECT_EQ(log.GetList().GetItemImage(1), 1);
    EXPECT_LT(log.GetList().GetItemImage(3), 0);
    // The whole run, back to the first line of the start.
    EXPECT_EQ(Cell(Rows() - 1, 2), L"Starting initialization...");
    EXPECT_EQ(ImageList_GetImageCount(log.GetList().GetImageList(LVSIL_SMALL)), 7);

    // A one-megabyte line: its cell is cut, the file holds it whole.
    std::u16string huge(1 << 20, u'x');
    huge += u"END";
    GetAppLog().Write(kLogInfo, huge);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<size_t>(Rows()) == entries + 1; }, 10000));
    EXPECT_EQ(Cell(0, 2), std::wstring(260, L'x'));
    EXPECT_NE(LogText().find(std::string(1 << 20, 'x') + "END\r\n"), std::string::npos);

    // Debug entries hidden: a debug line changes nothing, other lines do.
    int before = Rows();
    Command(4038); // the frame does not act on it...
    EXPECT_TRUE(log.IsShowingServiceEvents());
    log.SendMessage(WM_COMMAND, MAKEWPARAM(4038, 0), 0); // ...the log window does
    EXPECT_FALSE(log.IsShowingServiceEvents());
    EXPECT_EQ(GetSettings().GetString(u"log", u"debug", u""), u"0");
    int nonDebug = Rows();
    EXPECT_LT(nonDebug, before);
    GetAppLog().Write(kLogDebug, u"service event");
    PumpFor(100);
    EXPECT_EQ(Rows(), nonDebug);
    GetAppLog().Write(kLogWarning, u"shown");
    ASSERT_TRUE(PumpUntil([&] { return Rows() == nonDebug + 1; }, 10000));
    EXPECT_EQ(Cell(0, 2), L"shown");
    EXPECT_EQ(log.GetList().GetItemImage(0), 3);

    // Switching file writing off: the list grows, the file does not.
    log.SendMessage(WM_COMMAND, MAKEWPARAM(4069, 0), 0);
    EXPECT_FALSE(log.GetWriteToFile());
    GetAppLog().Write(kLogWarning, u"only in memory");
    ASSERT_TRUE(PumpUntil([&] { return Cell(0, 2) == L"only in memory"; }, 10000));
    EXPECT_EQ(LogText().find("only in memory"), std::string::npos);
    EXPECT_EQ(GetSettings().GetString(u"log", u"write", u""), u"0");
    log.SendMessage(WM_COMMAND, MAKEWPARAM(4069, 0), 0);

    // The mono-spaced font follows [log] mono (on by default).
    EXPECT_TRUE(log.IsMonoFont());
    log.SendMessage(WM_COMMAND, MAKEWPARAM(4040, 0), 0);
    EXPECT_FALSE(log.IsMonoFont());
    EXPECT_EQ(log.GetList().GetFont(), static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));

    // The context menu goes through the frame, which passes the command it
    // does not act on back: the first item flips the service events.
    bool showing = log.IsShowingServiceEvents();
    ::SetTimer(nullptr, 0, 50, &PickFirstMenuItem);
    log.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(log.m_hWnd), MAKELPARAM(40, 40));
    EXPECT_EQ(g_menuTexts, (std::vector<std::wstring>{L"Show S&ervice events", L"Enable writing &Log", L"&Clear Log",
                                                      L"", L"Save Log &As...", L"", L"Use Mono-spaced font"}));
    EXPECT_NE(log.IsShowingServiceEvents(), showing);
    // Asked from the keyboard: no menu.
    log.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(log.m_hWnd), -1);

    // 4033 again finds the window; 4022 shows the device view again.
    HWND same = log.m_hWnd;
    Command(4033);
    EXPECT_EQ(log.m_hWnd, same);
    Command(4022);
    EXPECT_EQ(m_frame->GetActiveView(), m_frame->GetDeviceView().m_hWnd);
    EXPECT_FALSE(log.IsWindowVisible());
}

TEST_F(LogWindowTest, TakesTheLogSettingsWhenCreatedWhateverTheirValues)
{
    struct {
        const char16_t* value;
        bool expected;
    } cases[] = {{u"0", false}, {u"1", true}, {u"-1", true}, {u"nonsense", true}, {u"", true}};
    OpenFrame();
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8FromU16(c.value));
        GetSettings().WriteString(u"log", u"write", c.value);
        GetSettings().WriteString(u"log", u"debug", c.value);
        GetSettings().WriteString(u"log", u"mono", c.value);
        m_logWindow->SetWriteToFile(!c.expected);
        OpenLog();
        EXPECT_EQ(m_logWindow->GetWriteToFile(), c.expected);
        EXPECT_EQ(m_logWindow->IsShowingServiceEvents(), c.expected);
        EXPECT_EQ(m_logWindow->IsMonoFont(), c.expected);
        EXPECT_EQ(static_cast<size_t>(Rows()), m_logWindow->GetShownCount());
        m_logWindow->DestroyWindow();
    }
    // A 5,000-character value is one more value that is not "0".
    GetSettings().WriteString(u"log", u"write", std::u16string(5000, u'0'));
    OpenLog();
    EXPECT_TRUE(m_logWindow->GetWriteToFile());
    // A settings broadcast without a settings object drops the section.
    m_logWindow->SendMessage(WM_APP_SETTINGS_CHANGED, 0, 0);
    EXPECT_EQ(m_logWindow->GetSettingsSection().GetProfile(), nullptr);
    m_logWindow->SendMessage(WM_COMMAND, MAKEWPARAM(4038, 0), 0);
    EXPECT_EQ(GetSettings().GetString(u"log", u"debug", u""), u"");
}

TEST_F(LogWindowTest, WritersOnOtherThreadsPostOneRefreshAndNeverWait)
{
    OpenFrame();
    CAppLogWindow& log = OpenLog();
    int before = Rows();
    // This thread does not pump: a writer that sent would never end.
    HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread writer([finished] {
        for (int i = 0; i < 200; ++i)
            GetAppLog().Write(kLogInfo, u"from a worker " + U16FromAscii(std::to_string(i)));
        ::SetEvent(finished);
    });
    bool ended = ::WaitForSingleObject(finished, 30000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "a writer waited for the window";
    if (!ended)
        PumpFor(1000); // let it end before the test goes on
    writer.join();
    ::CloseHandle(finished);
    int posted = 0;
    MSG msg;
    while (::PeekMessageW(&msg, log.m_hWnd, WM_USER, 0x7FFF, PM_REMOVE)) {
        ++posted;
        ::DispatchMessageW(&msg);
    }
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(Rows(), before + 200);
    EXPECT_EQ(Cell(0, 2), L"from a worker 199");
}

TEST_F(LogWindowTest, ClearThenSaveAsWritesOnlyLaterEntriesAsUtf8)
{
    OpenFrame();
    CAppLogWindow& log = OpenLog();
    GetAppLog().Write(kLogInfo, u"before clearing");
    log.SendMessage(WM_COMMAND, MAKEWPARAM(4035, 0), 0);
    EXPECT_EQ(Rows(), 0);
    GetAppLog().Write(kLogWarning, u"after clearing: Gr\u00f6\u00dfe \u2713 \U0001F4BE");
    GetAppLog().Write(kLogInfo, u"two\nlines");
    ASSERT_TRUE(PumpUntil([&] { return Rows() == 3; }, 10000));

    std::wstring name = CAppLogWindow::ProposedFileName();
    EXPECT_EQ(name.rfind(L"log", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), L".log");

    std::string path = m_dir + "/saved.log";
    std::string native = kvtest::NativePath(path);
    std::thread user([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Save Application Log File");
        if (!dlg)
            return;
        HWND edit = ::GetDlgItem(dlg, 0x47c);
        if (!edit)
            edit = ::GetDlgItem(dlg, 0x480);
        std::wstring wide(native.begin(), native.end());
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, IDOK)));
        HWND box = kvtest::WaitForWindow(L"#32770", L"Completed");
        if (box)
            Click(box, 8001);
    });
    // The frame passes "Save Log As" on to the log window.
    EXPECT_EQ(Command(4034), 0);
    user.join();
    std::string saved = kvtest::ReadFileBytes(path);
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF" "APPLICATION SESSION LOG\r\nSaved at: ", 0), 0u) << saved;
    EXPECT_EQ(saved.find("before clearing"), std::string::npos);
    EXPECT_NE(saved.find("\t WRNG\tafter clearing: Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x92\xBE\r\n"),
              std::string::npos);
    EXPECT_NE(saved.find("\tlines\r\n"), std::string::npos);
    EXPECT_EQ(kvtest::RunTool("iconv -f UTF-8 -t UTF-8 '" + path + "' > /dev/null"), 0);
    EXPECT_NE(LogText().find("before clearing"), std::string::npos) << "clearing leaves the file alone";
}

namespace {
std::string g_throwIn;
std::atomic<int> g_thrown{0};
void ThrowIn(const char* handler)
{
    if (g_throwIn == handler) {
        ++g_thrown;
        throw generic_exception(U16FromAscii("injected in " + g_throwIn), kExItemFailed);
    }
}
} // namespace

TEST_F(LogWindowTest, AFailureInAnyHandlerReachesTheErrorPathAndTheFrameGoesOn)
{
    OpenFrame();
    CAppLogWindow& log = OpenLog();
    CMainFrame& f = *m_frame;
    // The program's exception path, as the start-up installs it.
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    SetHandlerHook(&ThrowIn);
    NMHDR dummy{f.GetStatusBar(), 59393, static_cast<UINT>(NM_CLICK)};
    HELPINFO help{sizeof help, HELPINFO_WINDOW, 0, f.m_hWnd, 0, {0, 0}};
    HMENU view = ::GetSubMenu(f.GetCommandBar().GetMenu(), 1);
    const struct {
        const char* handler;
        std::function<void()> trigger;
    } cases[] = {
        {"OnCommand", [&] { f.SendMessage(WM_COMMAND, 4014, 0); }},
        {"RunCommand", [&] { f.SendMessage(WM_COMMAND, 4014, 0); }},
        {"OnAppMessage", [&] { f.SendMessage(WM_APP_SCAN_DONE, 0, 0); }},
        {"OnNotify", [&] { f.SendMessage(WM_NOTIFY, 59393, reinterpret_cast<LPARAM>(&dummy)); }},
        {"OnInitMenuPopup", [&] { f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), 1); }},
        {"OnViewStatusBar", [&] { f.SendMessage(WM_COMMAND, 8040, 0); }},
        {"OnViewToolBar", [&] { f.SendMessage(WM_COMMAND, 8041, 0); }},
        {"OnHelp", [&] { f.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&help)); }},
        {"OnEnableCommands", [&] { f.SendMessage(WM_USER + 0x150, 1, 0); }},
        {"LogOnCommand", [&] { log.SendMessage(WM_COMMAND, 4038, 0); }},
        {"LogOnSize", [&] { log.SendMessage(WM_SIZE, 0, MAKELPARAM(300, 200)); }},
        {"LogOnContextMenu", [&] { log.SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(10, 10)); }},
        {"LogOnSettingsChanged", [&] { log.SendMessage(WM_APP_SETTINGS_CHANGED, 0, 0); }},
        {"LogOnShowWindow", [&] { log.SendMessage(WM_SHOWWINDOW, 1, 0); }},
        {"LogOnRefresh", [&] { log.SendMessage(WM_USER + 0x151, 0, 0); }},
        {"LogOnClose", [&] { log.SendMessage(WM_CLOSE, 0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        g_throwIn = c.handler;
        int thrown = g_thrown;
        c.trigger();
        EXPECT_EQ(g_thrown, thrown + 1);
        g_throwIn.clear();
        EXPECT_NE(LogText().find("\t WRNG\tinjected in " + std::string(c.handler)), std::string::npos);
        // The frame goes on answering.
        EXPECT_EQ(f.SendMessage(WM_COMMAND, 4014, 0), 0);
        EXPECT_EQ(f.SendMessage(WM_COMMAND, 4017, 0), 1);
    }
    // The close handler swallows what fails inside and still ends the loop.
    g_throwIn = "OnClose";
    f.SendMessage(WM_CLOSE, 0, 0);
    g_throwIn.clear();
    MSG msg;
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);

    // Display data: the list's request is answered with the failure logged
    // as a debug entry, and nothing is filled.
    g_throwIn = "LogOnGetDispInfo";
    std::wstring text = log.GetList().GetItemText(0, 2);
    g_throwIn.clear();
    EXPECT_EQ(text, L"");
    EXPECT_NE(LogText().find("\t DBG\tUnknown exception in 'LogViewList:OnGetDispInfo'"), std::string::npos);

    // Any other exception in a command: "Unknown exception during
    // application command processing" as a debug entry.
    SetHandlerHook([](const char* handler) {
        if (std::string(handler) == "RunCommand")
            throw std::runtime_error("plain");
    });
    EXPECT_EQ(f.SendMessage(WM_COMMAND, 4014, 0), 0);
    SetHandlerHook(nullptr);
    EXPECT_NE(LogText().find("\t DBG\tUnknown exception during application command processing"), std::string::npos);
    // A plain exception at the window boundary shows the error box.
    SeenBox seen;
    std::thread helper = AnswerBox(L"Error", seen, [](HWND box) { Click(box, 8001); });
    SetHandlerHook([](const char* handler) {
        if (std::string(handler) == "OnAppMessage")
            throw std::runtime_error("plain failure at the boundary");
    });
    f.SendMessage(WM_APP_SCAN_DONE, 0, 0);
    SetHandlerHook(nullptr);
    helper.join();
    framework::SetExceptionReporter(previous);
    EXPECT_EQ(seen.text, L"plain failure at the boundary");
    EXPECT_EQ(f.SendMessage(WM_COMMAND, 4014, 0), 0);
}
