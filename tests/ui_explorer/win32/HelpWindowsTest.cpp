// The help windows over a help file compiled by chmcmd, shown through the
// system's HTML Help control (wine's hhctrl.ocx): which file, window type,
// command and topic each request asks for, which requests the control
// answers with a window, how the dynamic pane holds that window, the
// control's error text in the log (never a box), and WinPE; the same for
// the document container, which opens help topics itself and holds the
// dynamic pane in its "How to..." pane.
#include "app/Platform.h"
#include "app/UserPrompts.h"
#include "framework/ExceptionBoundary.h"
#include "framework/HtmlHelp.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/support/WinPEFlag.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/controls/AppMessenger.h"
#include "ui/explorer/win32/HelpDynWindow.h"
#include "ui/explorer/win32/HelpWindow.h"
#include "ui/explorer/win32/SDIContainer.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ErrorBox.h"

#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <sstream>

namespace {

// One call of the HTML Help function.
struct sHelpCall {
    HWND owner;
    std::wstring file;
    UINT command;
    DWORD_PTR data;
    bool operator==(const sHelpCall& o) const
    {
        return owner == o.owner && file == o.file && command == o.command && data == o.data;
    }
};

std::ostream& operator<<(std::ostream& out, const sHelpCall& c)
{
    return out << "{" << c.owner << ", " << std::string(c.file.begin(), c.file.end()) << ", " << c.command << ", "
               << c.data << "}";
}

// What the stand-in control answers to the last-error query when it does
// not forward to the real one.
struct sErrorAnswer {
    HWND answer;
    HRESULT result;
    const wchar_t* description;
};

std::vector<sHelpCall> g_calls;
framework::HtmlHelpProc g_control = nullptr; // the real control, or null
sErrorAnswer g_error{nullptr, S_OK, nullptr};
int g_boxes = 0;

HWND WINAPI RecordingHelp(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data)
{
    // The error record's address says nothing: its calls are kept with 0.
    g_calls.push_back({owner, file ? file : L"", command, command == framework::kHHGetLastError ? 0 : data});
    if (g_control)
        return g_control(owner, file, command, data);
    if (command != framework::kHHGetLastError)
        return nullptr;
    auto* record = reinterpret_cast<framework::sHHLastError*>(data);
    if (!record || record->cbStruct != static_cast<int>(sizeof(framework::sHHLastError)))
        return nullptr;
    record->hr = g_error.result;
    record->description = g_error.description ? ::SysAllocString(g_error.description) : nullptr;
    return g_error.answer;
}

uint32_t CountBox(const sBoxRequest&)
{
    ++g_boxes;
    return 0;
}

// The owner of the windows: it records the WM_PARENTNOTIFY it receives.
class COwner : public CWindowImpl<COwner> {
public:
    DECLARE_WND_CLASS(L"KorvelisHelpTestOwner")
    std::vector<std::pair<WPARAM, LPARAM>> notes;
    BEGIN_MSG_MAP(COwner)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
    END_MSG_MAP()

private:
    LRESULT OnParentNotify(UINT, WPARAM w, LPARAM l, BOOL&)
    {
        notes.emplace_back(LOWORD(w), l);
        return 0;
    }
};

std::wstring ClassOf(HWND wnd)
{
    wchar_t name[64] = {};
    if (wnd)
        ::GetClassNameW(wnd, name, 64);
    return name;
}

LONG_PTR StyleOf(HWND wnd)
{
    return ::GetWindowLongPtrW(wnd, GWL_STYLE);
}

// The client area of a window in screen coordinates.
RECT ScreenClient(HWND wnd)
{
    RECT r{};
    ::GetClientRect(wnd, &r);
    ::MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

RECT WindowRect(HWND wnd)
{
    RECT r{};
    ::GetWindowRect(wnd, &r);
    return r;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class HelpWindowsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The help file beside the executable, where the windows look for it.
        m_folder = ToWide(platform::ModuleFolder());
        ASSERT_FALSE(m_folder.empty());
        const std::wstring source = ToWide(kvtest::NativePathU16(kvtest::FixtureFile("ui_explorer_help", "Revenna.chm")));
        // Once a run: the control keeps the files it opened open.
        static bool copied = false;
        if (!copied) {
            ASSERT_TRUE(::CopyFileW(source.c_str(), (m_folder + L"Revenna.chm").c_str(), FALSE)) << ::GetLastError();
        }
        copied = true;
        HMODULE control = ::LoadLibraryW(L"hhctrl.ocx");
        ASSERT_NE(control, nullptr);
        g_control = reinterpret_cast<framework::HtmlHelpProc>(
            reinterpret_cast<void*>(::GetProcAddress(control, MAKEINTRESOURCEA(15))));
        ASSERT_NE(g_control, nullptr);
        g_calls.clear();
        g_error = {nullptr, S_OK, nullptr};
        g_boxes = 0;
        m_previousProc = framework::SetHtmlHelpProc(&RecordingHelp);
        m_previousBox = SetBoxPrompt(&CountBox);
        ASSERT_NE(m_owner.Create(nullptr, CRect(0, 0, 900, 600), L"help owner", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN),
                  nullptr);
        m_owner.ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override
    {
        m_owner.DestroyWindow();
        framework::SetHtmlHelpProc(m_previousProc);
        SetBoxPrompt(m_previousBox);
        // The control's windows live on their own: it closes them here
        // (HH_CLOSE_ALL), so that no test finds another's.
        if (g_control)
            g_control(nullptr, nullptr, 0x12, 0);
        PumpFor(50);
        ShellTest::TearDown();
    }

    static void Request(UINT msg, WPARAM w, LPARAM l) { GetAppMessenger().Send(msg, kGroupHelp, w, l); }

    struct sTopicCase {
        LPARAM topic;
        UINT command;
        DWORD_PTR data;
        bool window; // the control opens one
    };
    // Each topic asked opens "Revenna.chm>main_win" for `owner`; a topic
    // that opens no window is followed by the control's error query.
    template <class Owner>
    void ExpectTopicsOpenInTheMainWindow(Owner& owner, const std::vector<sTopicCase>& cases)
    {
        const std::wstring file = m_folder + L"Revenna.chm>main_win";
        for (const sTopicCase& c : cases) {
            SCOPED_TRACE(c.topic);
            g_calls.clear();
            Request(WM_APP_HELP_TOPIC, 0, c.topic);
            std::vector<sHelpCall> expected{{owner.m_hWnd, file, c.command, c.data}};
            if (!c.window)
                expected.push_back({nullptr, L"Revenna.chm", framework::kHHGetLastError, 0});
            EXPECT_EQ(g_calls, expected);
            EXPECT_EQ(ClassOf(owner.GetHelpWindow()), c.window ? L"HH Parent" : L"");
        }
    }

    // The text of the log line right after the first one ending in `text`
    // (the continuation a line feed makes), in the log from `from` on; "-"
    // when there is none.
    std::string LineAfter(const std::string& text, size_t from)
    {
        std::istringstream in(LogText().substr(from));
        std::string line;
        bool found = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (found)
                return line.substr(line.rfind('\t') + 1);
            found = line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        }
        return "-";
    }

    std::wstring m_folder;
    COwner m_owner;
    framework::HtmlHelpProc m_previousProc = nullptr;
    BoxPrompt m_previousBox = nullptr;
};

} // namespace

TEST_F(HelpWindowsTest, HelpWindowOpensTopicsAndContentsOfTheMainWindowType)
{
    CHelpWindow help;
    ASSERT_NE(help.Create(m_owner, CRect(100, 100, 700, 500)), nullptr);
    EXPECT_EQ(kvtest::WindowText(help), L"Application Help");
    EXPECT_EQ(static_cast<DWORD>(StyleOf(help)), 0x96CC0000u);
    EXPECT_EQ(help.GetViewValue(), 12);
    EXPECT_EQ(GetAppMessenger().GetMask(help), static_cast<uint32_t>(kGroupHelp));
    EXPECT_EQ(help.GetHelpWindow(), nullptr);

    ExpectTopicsOpenInTheMainWindow(help, {
        {3000, framework::kHHHelpContext, 3000, true},
        {0, framework::kHHDisplayToc, 0, true},
        {2000, framework::kHHHelpContext, 2000, true},
        // Not in the file's map: no window, and the control is asked why.
        {1234, framework::kHHHelpContext, 1234, false},
    });
    // Wine's control gives no error text: nothing is logged.
    EXPECT_EQ(LogText().find("ERROR "), std::string::npos) << LogText();

    // The kept window is moved over the client area when the window sizes.
    Request(WM_APP_HELP_TOPIC, 0, 3005);
    HWND shown = help.GetHelpWindow();
    ASSERT_EQ(ClassOf(shown), L"HH Parent");
    help.SetWindowPos(nullptr, 0, 0, 520, 380, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const CRect client = help.GetClientRect();
    const RECT moved = WindowRect(shown);
    EXPECT_EQ(moved.right - moved.left, client.Width());
    EXPECT_EQ(moved.bottom - moved.top, client.Height());
    EXPECT_GT(kvtest::ScreenshotColours(shown, kvtest::ScratchDir("help") + "/main_win.png"), 1);

    // Going: the owner hears of it (the system tells owners of popups
    // nothing).
    const HWND wnd = help.m_hWnd;
    m_owner.notes.clear();
    help.DestroyWindow();
    EXPECT_EQ(m_owner.notes, (std::vector<std::pair<WPARAM, LPARAM>>{{WM_DESTROY, reinterpret_cast<LPARAM>(wnd)}}));
    EXPECT_EQ(GetAppMessenger().GetMask(wnd), 0u);
}

TEST_F(HelpWindowsTest, DynamicPaneHoldsTheHelpWindowAsUntitledChild)
{
    CHelpDynWindow pane;
    ASSERT_NE(pane.Create(m_owner, CRect(560, 10, 880, 560)), nullptr);
    EXPECT_EQ(kvtest::WindowText(pane), L"Dynamic Help");
    EXPECT_EQ(static_cast<DWORD>(StyleOf(pane)), 0x56000000u);
    EXPECT_EQ(GetAppMessenger().GetMask(pane), static_cast<uint32_t>(kGroupHelp));
    const std::wstring file = m_folder + L"Revenna.chm>win_dynamic";

    // Hidden: only a forced request is heard, and it shows the pane.
    pane.ShowWindow(SW_HIDE);
    Request(WM_APP_DYNAMIC_HELP, 0, 3005);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(pane.IsWindowVisible());
    Request(WM_APP_DYNAMIC_HELP, 1, 3005);
    EXPECT_EQ(g_calls, (std::vector<sHelpCall>{{pane.m_hWnd, file, framework::kHHHelpContext, 3005}}));
    EXPECT_TRUE(pane.IsWindowVisible());
    HWND held = pane.GetHelpWindow();
    ASSERT_EQ(ClassOf(held), L"HH Parent");
    const LONG_PTR kinds = WS_CHILD | WS_POPUP | WS_CAPTION | WS_THICKFRAME;
    EXPECT_EQ(StyleOf(held) & kinds, static_cast<LONG_PTR>(WS_CHILD));
    EXPECT_EQ(::GetParent(held), pane.m_hWnd);
    EXPECT_EQ(kvtest::WindowText(held), L"");
    EXPECT_TRUE(::IsWindowVisible(held));
    EXPECT_TRUE(SameRect(WindowRect(held), ScreenClient(pane)));

    // Shown: every request; 0 and 1000 mean the default topic.
    const std::pair<LPARAM, DWORD_PTR> topics[] = {{0, 3000}, {1000, 3000}, {2000, 2000}, {3000, 3000}};
    for (const auto& t : topics) {
        SCOPED_TRACE(t.first);
        g_calls.clear();
        Request(WM_APP_DYNAMIC_HELP, 0, t.first);
        EXPECT_EQ(g_calls, (std::vector<sHelpCall>{{pane.m_hWnd, file, framework::kHHHelpContext, t.second}}));
        EXPECT_EQ(::GetParent(pane.GetHelpWindow()), pane.m_hWnd);
    }
    held = pane.GetHelpWindow();
    // It moves and sizes with the pane.
    pane.SetWindowPos(nullptr, 400, 40, 300, 420, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(SameRect(WindowRect(held), ScreenClient(pane)));
    EXPECT_GT(kvtest::ScreenshotColours(pane, kvtest::ScratchDir("help") + "/win_dynamic.png"), 1);

    // Unknown topic: no window, the control is asked why.
    g_calls.clear();
    Request(WM_APP_DYNAMIC_HELP, 0, 1234);
    EXPECT_EQ(g_calls, (std::vector<sHelpCall>{{pane.m_hWnd, file, framework::kHHHelpContext, 1234},
                                               {pane.m_hWnd, L"Revenna.chm", framework::kHHGetLastError, 0}}));
    EXPECT_EQ(pane.GetHelpWindow(), nullptr);
    EXPECT_EQ(LogText().find("Help error"), std::string::npos) << LogText();
    // (The control closes its window of that type then.) The next request
    // is held again.
    Request(WM_APP_DYNAMIC_HELP, 0, 3005);
    held = pane.GetHelpWindow();
    ASSERT_EQ(ClassOf(held), L"HH Parent");
    EXPECT_EQ(::GetParent(held), pane.m_hWnd);

    // Going: the control gets its window back, hidden and with the styles
    // it had, to show it again when asked.
    const HWND wnd = pane.m_hWnd;
    m_owner.notes.clear();
    pane.DestroyWindow();
    EXPECT_NE(std::count(m_owner.notes.begin(), m_owner.notes.end(),
                         std::make_pair(static_cast<WPARAM>(WM_DESTROY), reinterpret_cast<LPARAM>(wnd))),
              0);
    ASSERT_TRUE(::IsWindow(held));
    EXPECT_EQ(::GetParent(held), nullptr);
    EXPECT_FALSE(::IsWindowVisible(held));
    EXPECT_EQ(StyleOf(held) & WS_CHILD, 0);
    EXPECT_NE(StyleOf(held) & WS_CAPTION, 0);
    HWND again = g_control(nullptr, (m_folder + L"Revenna.chm>win_dynamic").c_str(), framework::kHHHelpContext, 3000);
    EXPECT_EQ(again, held);

    // 35198 closes the pane.
    CHelpDynWindow closing;
    ASSERT_NE(closing.Create(m_owner, CRect(0, 0, 200, 200)), nullptr);
    closing.SendMessage(CHelpDynWindow::kMsgClosePane, 0, 0);
    EXPECT_TRUE(closing.IsWindow());
    EXPECT_TRUE(PumpUntil([&] { return !closing.IsWindow(); }, 5000));
}

TEST_F(HelpWindowsTest, TheControlsErrorTextIsLoggedNeverShown)
{
    // A control that opens nothing and answers the error query as the table says.
    g_control = nullptr;
    CHelpWindow help;
    CHelpDynWindow pane;
    ASSERT_NE(help.Create(m_owner, CRect(100, 100, 500, 400)), nullptr);
    ASSERT_NE(pane.Create(m_owner, CRect(560, 10, 880, 560)), nullptr);
    struct sCase {
        sErrorAnswer answer;
        bool windowLogs; // any description
        bool paneLogs;   // a description with a failure code and a nonzero answer
    };
    HWND yes = reinterpret_cast<HWND>(1);
    const sCase cases[] = {
        {{yes, static_cast<HRESULT>(0x80004005), L"No topic 101"}, true, true},
        {{nullptr, static_cast<HRESULT>(0x80004005), L"No topic 102"}, true, false},
        {{yes, S_OK, L"No topic 103"}, true, false},
        {{yes, static_cast<HRESULT>(0x80004005), nullptr}, false, false},
    };
    int n = 0;
    for (const sCase& c : cases) {
        SCOPED_TRACE(++n);
        g_error = c.answer;
        const std::string description =
            c.answer.description ? std::string(c.answer.description, c.answer.description + std::wcslen(c.answer.description))
                                 : std::string("-");
        const size_t from = LogText().size();
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(c.answer.result));
        Request(WM_APP_HELP_TOPIC, 0, 101);
        Request(WM_APP_DYNAMIC_HELP, 0, 101);
        // The line feed makes the description a line of its own.
        EXPECT_EQ(LineAfter(std::string("\tERROR ") + code, from), c.windowLogs ? description : "-") << LogText();
        EXPECT_EQ(LineAfter(std::string("\tHelp error: ") + code, from), c.paneLogs ? description : "-") << LogText();
        EXPECT_EQ(help.GetHelpWindow(), nullptr);
        EXPECT_EQ(pane.GetHelpWindow(), nullptr);
    }
    EXPECT_EQ(g_boxes, 0);
}

TEST_F(HelpWindowsTest, InWinPEBothStayHiddenAndIgnoreRequests)
{
    kvtest::WinPEFlag winpe;
    CHelpWindow help;
    CHelpDynWindow pane;
    ASSERT_NE(help.Create(m_owner, CRect(100, 100, 500, 400)), nullptr);
    ASSERT_NE(pane.Create(m_owner, CRect(560, 10, 880, 560)), nullptr);
    EXPECT_FALSE(help.IsWindowVisible());
    EXPECT_FALSE(pane.IsWindowVisible());
    Request(WM_APP_HELP_TOPIC, 0, 3000);
    Request(WM_APP_HELP_TOPIC, 0, 0);
    Request(WM_APP_DYNAMIC_HELP, 1, 3000);
    pane.ShowWindow(SW_SHOWNOACTIVATE);
    Request(WM_APP_DYNAMIC_HELP, 0, 3005);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(help.GetHelpWindow(), nullptr);
    EXPECT_EQ(pane.GetHelpWindow(), nullptr);
}

TEST_F(HelpWindowsTest, FailuresInTheHandlersReachTheErrorPath)
{
    CHelpWindow help;
    CHelpDynWindow pane;
    ASSERT_NE(help.Create(m_owner, CRect(100, 100, 500, 400)), nullptr);
    ASSERT_NE(pane.Create(m_owner, CRect(560, 10, 880, 560)), nullptr);
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    const FaultCase cases[] = {
        {"CHelpWindow::OnHelpTopic", [&] { Request(WM_APP_HELP_TOPIC, 0, 3000); }},
        {"CHelpWindow::OnSize", [&] { help.SetWindowPos(nullptr, 0, 0, 450, 350, SWP_NOMOVE | SWP_NOZORDER); }},
        {"CHelpDynWindow::OnDynamicHelp", [&] { Request(WM_APP_DYNAMIC_HELP, 1, 3000); }},
        {"CHelpDynWindow::OnSize", [&] { pane.SetWindowPos(nullptr, 0, 0, 300, 500, SWP_NOMOVE | SWP_NOZORDER); }},
        {"CHelpDynWindow::OnClosePane", [&] { pane.SendMessage(CHelpDynWindow::kMsgClosePane, 0, 0); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    // Nothing was asked while the handlers failed; both still answer.
    EXPECT_TRUE(g_calls.empty());
    PumpFor(50);
    EXPECT_TRUE(pane.IsWindow());
    Request(WM_APP_HELP_TOPIC, 0, 3000);
    Request(WM_APP_DYNAMIC_HELP, 0, 3000);
    EXPECT_EQ(ClassOf(help.GetHelpWindow()), L"HH Parent");
    EXPECT_EQ(::GetParent(pane.GetHelpWindow()), pane.m_hWnd);
    // A failing creation handler makes the creation fail.
    {
        InjectFaults faults({"CHelpWindow::OnCreate", "CHelpDynWindow::OnCreate"});
        CHelpWindow failedHelp;
        CHelpDynWindow failedPane;
        EXPECT_EQ(failedHelp.Create(m_owner, CRect(0, 0, 100, 100)), nullptr);
        EXPECT_EQ(failedPane.Create(m_owner, CRect(0, 0, 100, 100)), nullptr);
        EXPECT_EQ(InjectFaults::Thrown().load(), 2);
    }
    EXPECT_NE(LogText().find("injected in CHelpDynWindow::OnCreate"), std::string::npos);
    framework::SetExceptionReporter(previous);
}

TEST_F(HelpWindowsTest, DocumentContainerOpensTopicsAndHoldsTheDynamicPane)
{
    // Preferences' "How to..." box cleared: the pane waits for a request.
    GetSettings().WriteInt(u"general", u"show_help", 0);
    CSDIContainer documents;
    ASSERT_NE(documents.Create(m_owner, nullptr), nullptr);
    documents.SetWindowPos(nullptr, 0, 0, 880, 560, SWP_NOZORDER | SWP_NOACTIVATE);
    CHelpDynWindow& pane = documents.GetDynamicHelp();
    ASSERT_TRUE(pane.IsWindow());
    EXPECT_EQ(::GetParent(pane), documents.GetHelpPane().m_hWnd);
    EXPECT_EQ(kvtest::WindowText(pane), L"Dynamic Help");

    // Help requests open the main window type for the container.
    ExpectTopicsOpenInTheMainWindow(documents, {
        {3000, framework::kHHHelpContext, 3000, true},
        {0, framework::kHHDisplayToc, 0, true},
        {1234, framework::kHHHelpContext, 1234, false},
    });

    // (The control closes all its windows of the file when a topic is
    // unknown; the main type's ones go here, out of the picture below.)
    g_control(nullptr, nullptr, 0x12, 0);
    PumpFor(50);

    // The views' side only at first: the pane hears no unforced request.
    EXPECT_EQ(documents.GetSplitter().GetSinglePaneMode(), SPLIT_PANE_LEFT);
    g_calls.clear();
    Request(WM_APP_DYNAMIC_HELP, 0, 3005);
    EXPECT_TRUE(g_calls.empty());
    // A forced one (Ctrl+F1: context id + 1000) shows both sides, the pane
    // holding the control's window over its client area.
    Request(WM_APP_DYNAMIC_HELP, 1, 1000);
    EXPECT_EQ(g_calls, (std::vector<sHelpCall>{
                           {pane.m_hWnd, m_folder + L"Revenna.chm>win_dynamic", framework::kHHHelpContext, 3000}}));
    EXPECT_EQ(documents.GetSplitter().GetSinglePaneMode(), SPLIT_PANE_NONE);
    EXPECT_TRUE(pane.IsWindowVisible());
    const HWND held = pane.GetHelpWindow();
    ASSERT_EQ(ClassOf(held), L"HH Parent");
    EXPECT_EQ(::GetParent(held), pane.m_hWnd);
    EXPECT_TRUE(SameRect(WindowRect(held), ScreenClient(pane)));
    PumpFor(100);
    EXPECT_GT(kvtest::ScreenshotColours(m_owner, kvtest::ScratchDir("help") + "/container.png"), 1);

    // Going with the pane shown, the container says so; the control keeps
    // its window.
    const HWND paneWnd = pane.m_hWnd;
    documents.DestroyWindow();
    EXPECT_EQ(explorertest::Crudini("general", "show_help"), "1");
    EXPECT_TRUE(::IsWindow(held));
    EXPECT_NE(::GetParent(held), paneWnd);

    // With the box set the next container shows the pane from the start;
    // closed by its button, the choice is stored again.
    CSDIContainer next;
    ASSERT_NE(next.Create(m_owner, nullptr), nullptr);
    next.SetWindowPos(nullptr, 0, 0, 880, 560, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(next.GetSplitter().GetSinglePaneMode(), SPLIT_PANE_NONE);
    EXPECT_TRUE(next.GetHelpPane().IsWindowVisible());
    next.SendMessage(WM_COMMAND, 0xE152, 0);
    EXPECT_EQ(next.GetSplitter().GetSinglePaneMode(), SPLIT_PANE_LEFT);
    next.DestroyWindow();
    EXPECT_EQ(explorertest::Crudini("general", "show_help"), "0");
}

TEST_F(HelpWindowsTest, DocumentContainerLogsTheControlsErrorTextNeverShown)
{
    g_control = nullptr;
    CSDIContainer documents;
    ASSERT_NE(documents.Create(m_owner, nullptr), nullptr);
    HWND yes = reinterpret_cast<HWND>(1);
    struct sCase {
        sErrorAnswer answer;
        bool logs; // any description
    };
    const sCase cases[] = {
        {{nullptr, static_cast<HRESULT>(0x80004005), L"No topic 201"}, true},
        {{yes, S_OK, L"No topic 202"}, true},
        {{yes, static_cast<HRESULT>(0x80004005), nullptr}, false},
    };
    int n = 0;
    for (const sCase& c : cases) {
        SCOPED_TRACE(++n);
        g_error = c.answer;
        g_calls.clear();
        const size_t from = LogText().size();
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(c.answer.result));
        Request(WM_APP_HELP_TOPIC, 0, 201);
        ASSERT_EQ(g_calls.size(), 2u);
        EXPECT_EQ(g_calls[1], (sHelpCall{nullptr, L"Revenna.chm", framework::kHHGetLastError, 0}));
        const std::string description =
            c.answer.description
                ? std::string(c.answer.description, c.answer.description + std::wcslen(c.answer.description))
                : std::string("-");
        EXPECT_EQ(LineAfter(std::string("\tERROR ") + code, from), c.logs ? description : "-") << LogText();
        EXPECT_EQ(documents.GetHelpWindow(), nullptr);
    }
    EXPECT_EQ(g_boxes, 0);
}

TEST_F(HelpWindowsTest, DocumentContainerInWinPEAsksNothing)
{
    kvtest::WinPEFlag winpe;
    CSDIContainer documents;
    ASSERT_NE(documents.Create(m_owner, nullptr), nullptr);
    EXPECT_EQ(StyleOf(documents.GetDynamicHelp()) & WS_VISIBLE, 0);
    Request(WM_APP_HELP_TOPIC, 0, 3000);
    Request(WM_APP_HELP_TOPIC, 0, 0);
    Request(WM_APP_DYNAMIC_HELP, 1, 3000);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(documents.GetHelpWindow(), nullptr);
    EXPECT_EQ(documents.GetSplitter().GetSinglePaneMode(), SPLIT_PANE_LEFT);
}
