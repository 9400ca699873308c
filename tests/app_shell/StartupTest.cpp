// Start-up in process: the administrator question (with the test standing
// in for the administrator check) and the program's exception path.
#include "framework/AppModule.h"
#include "framework/WindowImpl.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "ui/program/MainFrame.h"
#include "ui/program/Startup.h"
#include "ui/shell/ErrorBox.h"

#include <stdexcept>

namespace {

// Runs the program's start-up and message loop inside the test process and checks the boxes,
// return values, settings and log that result. RunApplication and the boxes block the test's
// thread, so helper threads started beforehand wait for the windows, then click or post messages,
// and are joined before what they recorded is read. The administrator check is a replaceable
// function: StartupTest makes it say no, and tests that want no question swap in a yes. Runs cut
// short leave a WM_QUIT in the thread's queue, which the tests take out.
bool NotAdministrator()
{
    return false;
}

class StartupTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The call hands back the function it replaces. TearDown needs it, as the replacement
        // would otherwise outlive this test.
        m_previous = SetAdministratorTest(&NotAdministrator);
    }
    void TearDown() override
    {
        SetAdministratorTest(m_previous);
        ShellTest::TearDown();
    }
    AdministratorTest m_previous = nullptr;
};

const std::wstring kQuestion = L"User is not a member of Administrators group.\nQuorvex Korvelis 1.4.005 require "
                               L"Administrative rights to work properly.\nContinue?";

TEST_F(StartupTest, AnsweringNoEndsBeforeTheWindowAndForgetsTheAnswer)
{
    GetSettings().WriteInt(u"messages", u"rsp_not_admin", 64); // remembered, but not to be used...
    GetSettings().WriteInt(u"messages", u"rsp_not_admin", 65535); // ...as nothing is remembered
    SeenBox seen;
    // Must be running before RunApplication, which does not return until the box is answered. The
    // helper fills seen, so seen is read only after the join.
    std::thread helper = AnswerBox(L"Warning", seen, [](HWND box) { Click(box, 8005); });
    EXPECT_EQ(RunApplication(nullptr, SW_SHOW), 0);
    helper.join();
    EXPECT_EQ(seen.text, kQuestion);
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
    EXPECT_TRUE(seen.checkBoxVisible);
    EXPECT_EQ(g_hMainWnd, nullptr);
    // The box offers a check box, but it was left clear, so the No is not stored and the setting
    // keeps 65535.
    EXPECT_EQ(GetSettings().GetInt(u"messages", u"rsp_not_admin", 0), 65535);

    MSG quit;
    // Taking the message out matters beyond the check: a WM_QUIT left in this thread's queue would
    // end the next message loop run here at once.
    ASSERT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(static_cast<int>(quit.wParam), -1);

    std::string log = LogText();
    EXPECT_NE(log.find("\t DBG\tApplication starts"), std::string::npos);
    EXPECT_NE(log.find("\t WRNG\tUser is not a member of Administrators group."), std::string::npos);
    EXPECT_EQ(log.find("Application closed normally."), std::string::npos);
}

TEST_F(StartupTest, ARememberedYesStartsWithoutAskingAndClosingEndsNormally)
{
    // First start: Yes with "Don't show this message again".
    SeenBox seen;
    HWND mainSeen = nullptr;
    std::thread helper([&] {
        HWND box = kvtest::WaitForWindow(L"#32770", L"Warning");
        if (box) {
            ::SendMessageW(::GetDlgItem(box, IDC_MB_DONT_SHOW), BM_SETCHECK, BST_CHECKED, 0);
            Click(box, 8003);
        }
        // Waited for even if the question never came, so the main window still gets closed and
        // RunApplication can return.
        mainSeen = kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
        if (mainSeen)
            ::PostMessageW(mainSeen, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunApplication(nullptr, SW_SHOW), 0);
    helper.join();
    ASSERT_NE(mainSeen, nullptr);
    EXPECT_FALSE(::IsWindow(mainSeen)) << "the window is destroyed after the loop";
    // 64 is what a remembered Yes is stored as; the second start below depends on it.
    EXPECT_EQ(GetSettings().GetInt(u"messages", u"rsp_not_admin", 0), 64);

    // Second start: no question, the warning is still logged. The question
    // would come before the window, so whichever shows first tells.
    bool asked = false;
    helper = std::thread([&] {
        HWND box = nullptr, main = nullptr;
        kvtest::WaitUntil([&] {
            box = kvtest::FindWindowNow(L"#32770", L"Warning");
            main = kvtest::FindWindowNow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
            return box || main;
        });
        // An unexpected question is still answered, so the test fails on asked instead of hanging
        // in RunApplication.
        if (box) {
            asked = true;
            Click(box, 8003);
            main = kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
        }
        if (main)
            ::PostMessageW(main, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunApplication(nullptr, SW_SHOW), 0);
    helper.join();
    EXPECT_FALSE(asked);

    std::string log = LogText();
    size_t warnings = 0;
    // Searching on from p + 1 finds the next occurrence. The log holds both runs, one warning
    // each, hence 2.
    for (size_t p = log.find("User is not a member"); p != std::string::npos; p = log.find("User is not a member", p + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2u);
    EXPECT_NE(log.find("\t DBG\tApplication closed normally."), std::string::npos);
    // Closing the window also saved its size, so both values are now above the default of 0.
    EXPECT_GT(GetSettings().GetInt(u"wnd_main", u"w", 0), 0);
    EXPECT_GT(GetSettings().GetInt(u"wnd_main", u"h", 0), 0);
}

bool Administrator()
{
    return true;
}

// A message filter that fails on one message: an exception that leaves the
// message loop itself, not a window procedure.
class CFailingFilter : public CMessageFilter {
public:
    static constexpr UINT kFail = WM_APP + 7;
    bool generic = false;
    // The loop offers each message here before dispatching it, so a throw passes through the loop
    // and no window procedure is involved. FALSE lets the other messages go on as usual.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message != kFail)
            return FALSE;
        // Picks which kind of exception leaves the loop; the two lead to different box texts.
        if (generic)
            throw generic_exception(u"The loop failed", kExError);
        throw std::runtime_error("bad loop");
    }
};

// A window of the test's thread that hooks the filter into the loop that
// runs there.
class CLoopHook : public CWindowImpl<CLoopHook> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestLoopHook")
    CFailingFilter* filter = nullptr;
    BEGIN_MSG_MAP(CLoopHook)
        MESSAGE_HANDLER(WM_APP, OnHook)
    END_MSG_MAP()
    LRESULT OnHook(UINT, WPARAM, LPARAM, BOOL&)
    {
        // Windows runs this handler on the thread that created the window, which is the one
        // running the loop, although the message is sent from a helper thread.
        g_Module.GetMessageLoop()->AddMessageFilter(filter);
        return 0;
    }
};

TEST_F(ShellTest, AnExceptionLeavingTheLoopEndsTheRunWithItsBox)
{
    // ShellTest leaves the administrator check alone, so this test replaces it itself and puts it
    // back at the end.
    AdministratorTest previous = SetAdministratorTest(&Administrator);
    // The expected texts are compared in full, spaces and line breaks included.
    const struct {
        bool generic;
        std::wstring text;
    } cases[] = {{true, L"The loop failed\n\n Application terminated."},
                 {false, L"bad loop\n\n Application terminated ."}};
    for (const auto& c : cases) {
        CFailingFilter filter;
        filter.generic = c.generic;
        CLoopHook hook;
        hook.filter = &filter;
        // Created on this thread before the run, so that RunApplication's loop serves it.
        ASSERT_TRUE(hook.Create(nullptr, nullptr, L"hook", WS_POPUP));
        SeenBox seen;
        std::thread helper([&] {
            HWND main = kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
            if (!main)
                return;
            ::SendMessageW(hook, WM_APP, 0, 0);
            // The send above has returned, so the filter is in place. The answering thread starts
            // before the failing message is posted, because the box will block the main thread.
            std::thread answer = AnswerBox(L"Error", seen, [](HWND box) { Click(box, 8001); });
            ::PostMessageW(main, CFailingFilter::kFail, 0, 0);
            answer.join();
        });
        EXPECT_EQ(RunApplication(nullptr, SW_SHOW), -1);
        helper.join();
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(g_hMainWnd, nullptr);
        hook.DestroyWindow();
        MSG quit;
        // Without removing it, the WM_QUIT of this pass would stop the loop of the next one.
        ASSERT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(static_cast<int>(quit.wParam), -1);
    }
    SetAdministratorTest(previous);
    EXPECT_NE(LogText().find("\t ERR\tbad loop"), std::string::npos);
    EXPECT_EQ(LogText().find("Application closed normally."), std::string::npos);
}

// Each handler throws another kind of exception: one with a system error code, a standard one, and
// one of a kind that is logged without a box.
class CFailing : public CWindowImpl<CFailing> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestFailing")
    BEGIN_MSG_MAP(CFailing)
        MESSAGE_HANDLER(WM_APP, OnGeneric)
        MESSAGE_HANDLER(WM_APP + 1, OnStandard)
        MESSAGE_HANDLER(WM_APP + 2, OnLogOnly)
    END_MSG_MAP()
    LRESULT OnGeneric(UINT, WPARAM, LPARAM, BOOL&) { throw generic_exception(u"The disk went away", kExError, 21); }
    LRESULT OnStandard(UINT, WPARAM, LPARAM, BOOL&) { throw std::runtime_error("bad state"); }
    LRESULT OnLogOnly(UINT, WPARAM, LPARAM, BOOL&) { throw generic_exception(u"Recovery failed", kExItemFailed); }
};

TEST_F(ShellTest, HandlerExceptionsReachTheProgramsExceptionPath)
{
    // Has to come before the first message that throws, as this test does not go through
    // RunApplication.
    InstallExceptionPath();
    CFailing w;
    ASSERT_TRUE(w.Create(nullptr, nullptr, L"failing", WS_POPUP));

    SeenBox seen;
    std::thread helper = AnswerBox(L"Error", seen, [](HWND box) { Click(box, 8001); });
    // The box runs inside this call, so it returns only after the helper has clicked OK; a handler
    // that threw gives 0.
    EXPECT_EQ(w.SendMessage(WM_APP), 0);
    helper.join();
    ASSERT_NE(seen.wnd, nullptr) << "an error box was shown";
    // "The disk went away" has 18 characters and the line break makes 19. What follows is the
    // system's text.
    EXPECT_EQ(seen.text.substr(0, 19), L"The disk went away\n");
    EXPECT_GT(seen.text.size(), 19u) << "with the system's text of error 21";
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"&OK"});

    SeenBox second;
    helper = AnswerBox(L"Error", second, [](HWND box) { PressKey(box, VK_RETURN); });
    w.SendMessage(WM_APP + 1);
    helper.join();
    // A standard exception carries no system error code, so the text stands alone.
    EXPECT_EQ(second.text, L"bad state");

    // A kind that is only logged shows no box.
    w.SendMessage(WM_APP + 2);
    // No helper is waiting now, so a box would have blocked the send. The window also outlives its
    // three failures.
    EXPECT_TRUE(w.IsWindow());
    w.DestroyWindow();

    std::string log = LogText();
    EXPECT_NE(log.find("\t ERR\tThe disk went away"), std::string::npos);
    EXPECT_NE(log.find("\t ERR\tbad state"), std::string::npos);
    EXPECT_NE(log.find("\t WRNG\tRecovery failed"), std::string::npos);
}

} // namespace

// [log] write=0 holds from the first line of the run, before any window
// could read it; the frame's own settings broadcast comes too late for that.
TEST_F(StartupTest, LogWritingOffInTheSettingsWritesNoLineAtAll)
{
    GetSettings().WriteString(u"log", u"write", u"0");
    // Replaces the fixture's "no", so no question holds up the run; the fixture's function is put
    // back before TearDown restores the earlier one.
    AdministratorTest previous = SetAdministratorTest(&Administrator);
    std::thread helper([] {
        HWND main = kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
        if (main)
            ::PostMessageW(main, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunApplication(nullptr, SW_SHOW), 0);
    helper.join();
    SetAdministratorTest(previous);
    EXPECT_EQ(LogText(), "");
    EXPECT_GT(m_log->GetCache().GetCount(false), 0u) << "the run is still logged in memory";
    // The run turned file writing off in this log object, so it is turned on again.
    m_log->SetWriteToFile(true);
}
