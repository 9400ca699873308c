// Dialogs (modal, answered from a second thread, and modeless), the message
// loop with its filters and idle handlers, and exceptions at the boundary.
#include "framework/AppModule.h"
#include "framework/DialogImpl.h"
#include "tests/framework/TestResource.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// The dialog that the tests in this file share. Handlers append a word to calls as they run, so a
// test can check the order of the whole exchange with one comparison. The buttons end it with 17
// and 18 instead of their own ids, so those results show that OnButton ran.
class CTestDialog : public CDialogImpl<CTestDialog> {
public:
    enum { IDD = IDD_TEST_DIALOG };
    std::vector<std::string> calls;
    LPARAM initParam = 0;
    // Has to be set before DoModal, because OnInitDialog reads it while the dialog is still being
    // created.
    bool throwOnInit = false;
    bool finalCalled = false;

    BEGIN_MSG_MAP(CTestDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_APP, OnApp)
        COMMAND_ID_HANDLER(IDOK, OnButton)
        COMMAND_ID_HANDLER(IDCANCEL, OnButton)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM l, BOOL&)
    {
        // Thrown before anything is recorded, so a failed start leaves initParam and calls as they
        // were.
        if (throwOnInit)
            throw std::runtime_error("init failed");
        initParam = l;
        calls.push_back("init");
        // The helper threads look the box up by this title, so the text here and in their
        // WaitForWindow calls must agree.
        SetWindowText(L"Framework Test Dialog");
        return TRUE;
    }
    LRESULT OnApp(UINT, WPARAM, LPARAM, BOOL&)
    {
        calls.push_back("app");
        return 1234; // goes back through DWLP_MSGRESULT
    }
    LRESULT OnButton(WORD, WORD id, HWND, BOOL&)
    {
        calls.push_back(id == IDOK ? "ok" : "cancel");
        // Serves both kinds of dialog: the modal tests get the number back from DoModal, while the
        // modeless test only waits for m_hWnd to become null afterwards.
        EndDialog(id == IDOK ? 17 : 18);
        return 0;
    }

protected:
    void OnFinalMessage(HWND) override { finalCalled = true; }
};

// Global because RecordReport is handed nothing but the exception and so has no object to write
// to. SetUp empties it, and a test with several parts clears it between them.
std::vector<std::string> g_reports;
// Rethrows the stored exception to find out its type: one derived from std::exception is recorded
// by its text, anything else, such as a thrown int, as "unknown".
void RecordReport(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        g_reports.push_back(x.what());
    } catch (...) {
        g_reports.push_back("unknown");
    }
}

// Routes exceptions caught by the framework into g_reports for the length of one test. The
// reporter is process-wide state as far as the other tests are concerned, so TearDown puts back
// the one that SetUp replaced.
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        m_previous = framework::SetExceptionReporter(&RecordReport);
    }
    void TearDown() override { framework::SetExceptionReporter(m_previous); }
    framework::ExceptionReporter m_previous = nullptr;
};

// DoModal blocks this thread until the dialog ends, so everything done to the open dialog has to
// come from the helper. Its steps appear in dlg.calls as "init", "app", "ok".
TEST_F(FrameworkTest, ModalDialogIsAnsweredFromASecondThread)
{
    CTestDialog dlg;
    std::wstring text;
    LRESULT appResult = 0;
    std::thread helper([&] {
        HWND box = kvtest::WaitForWindow(L"#32770", L"Framework Test Dialog");
        if (!box)
            return;
        // Read before the click, since the control is gone once the dialog has ended.
        text = kvtest::WindowText(::GetDlgItem(box, IDC_TEST_TEXT));
        // A sent message returns only after the dialog's thread has handled it, which puts "app"
        // ahead of "ok" and brings the handler's 1234 back as the result.
        appResult = ::SendMessageW(box, WM_APP, 0, 0);
        ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    INT_PTR r = dlg.DoModal(nullptr, 99);
    // The helper writes text and appResult without a lock, so they may be read only after this
    // join.
    helper.join();
    EXPECT_EQ(r, 17);
    EXPECT_EQ(text, L"Press a button");
    EXPECT_EQ(appResult, 1234);
    EXPECT_EQ(dlg.initParam, 99);
    EXPECT_EQ(dlg.calls, (std::vector<std::string>{"init", "app", "ok"}));
    EXPECT_TRUE(dlg.finalCalled);
    EXPECT_EQ(dlg.m_hWnd, nullptr);

    // Escape is the cancel command.
    CTestDialog again;
    // The key is posted, not sent: it must pass through the modal loop's queue, where dialog key
    // handling turns Escape into IDCANCEL. OnButton then ends the dialog with 18, although the key
    // was addressed to the OK button.
    std::thread escaper([&] {
        HWND box = kvtest::WaitForWindow(L"#32770", L"Framework Test Dialog");
        if (box)
            ::PostMessageW(::GetDlgItem(box, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(again.DoModal(nullptr), 18);
    escaper.join();
}

// A modal dialog answered, and the thread that ran it busy at once with
// what the answer asked for (it pumps no messages): the window beneath
// shows its own face where the dialog was, not the dialog's picture.
TEST_F(FrameworkTest, WhatAModalDialogCoveredIsPaintedBeforeItsCallerGoesOn)
{
    // The later check compares exact colours, so this has to be one that the dialog itself would
    // not show at its centre.
    const COLORREF face = RGB(200, 40, 40);
    HBRUSH brush = ::CreateSolidBrush(face);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hbrBackground = brush;
    wc.lpszClassName = L"KorvelisTestCovered";
    ASSERT_NE(::RegisterClassW(&wc), 0);
    // Covers the whole primary screen, so the dialog lies over this window wherever on that screen
    // it opens.
    HWND beneath = ::CreateWindowExW(0, wc.lpszClassName, L"beneath", WS_POPUP | WS_VISIBLE, 0, 0,
                                     ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), nullptr,
                                     nullptr, wc.hInstance, nullptr);
    ASSERT_NE(beneath, nullptr);
    ::UpdateWindow(beneath);

    // Both are filled in by the helper and read here only after it has been joined.
    POINT centre{};
    COLORREF seen = CLR_INVALID;
    std::thread helper([&] {
        HWND box = kvtest::WaitForWindow(L"#32770", L"Framework Test Dialog");
        if (!box)
            return;
        ::Sleep(300); // painted
        RECT r{};
        ::GetWindowRect(box, &r);
        // Taken in screen coordinates while the box still exists, because its rectangle can't be
        // asked for after the click.
        centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        // Read while the dialog's caller is busy.
        kvtest::WaitUntil([&] { return !::IsWindow(box); });
        ::Sleep(500);
        // Reads the screen itself and not the window, since the question is what the user would
        // see at that spot.
        HDC screen = ::GetDC(nullptr);
        seen = ::GetPixel(screen, centre.x, centre.y);
        ::ReleaseDC(nullptr, screen);
    });
    CTestDialog dlg;
    // When this returns, the thread sleeps for 1500 ms without dispatching messages. The helper
    // reads the pixel about 500 ms after the box has gone, well inside that time, so the window
    // beneath can have been painted only by work done before DoModal returned.
    EXPECT_EQ(dlg.DoModal(beneath), 17);
    ::Sleep(1500); // the caller's work
    helper.join();
    EXPECT_EQ(seen, face) << "at " << centre.x << "," << centre.y;
    ::DestroyWindow(beneath);
    ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
    ::DeleteObject(brush);
}

// One object is both the dialog and the filter that feeds it keys. The posted Enter goes through
// the loop to the filter, becomes IDOK and ends the dialog; the idle handler then sees the empty
// m_hWnd and quits with 3, which Run returns.
TEST_F(FrameworkTest, ModelessDialogRunsInTheMessageLoop)
{
    // A modeless dialog sees its keys through a message filter.
    struct CModeless : CTestDialog, CMessageFilter {
        // The filter stays registered after the dialog has gone, so the handle is tested first and
        // later messages pass through untouched.
        BOOL PreTranslateMessage(MSG* msg) override { return m_hWnd && ::IsDialogMessageW(m_hWnd, msg); }
    } dlg;
    CMessageLoop loop;
    // Registers the loop with the module, which GetMessageLoop then reports. It is a local object,
    // so it is taken out again with RemoveMessageLoop before the test returns.
    ASSERT_TRUE(g_Module.AddMessageLoop(&loop));
    EXPECT_EQ(g_Module.GetMessageLoop(), &loop);
    loop.AddMessageFilter(&dlg);
    ASSERT_TRUE(dlg.Create(nullptr, 5));
    EXPECT_FALSE(dlg.IsModal());
    EXPECT_EQ(dlg.initParam, 5);
    ::ShowWindow(dlg, SW_SHOW);

    // Enter on the default button, then end the loop once the dialog is gone.
    ::PostMessageW(::GetDlgItem(dlg, IDCANCEL), WM_KEYDOWN, VK_RETURN, 0);
    // Polls for the end of the dialog each time the loop goes idle. Quitting from here and not
    // from the button handler lets the window finish its destruction, including OnFinalMessage,
    // while the loop still runs.
    struct CQuitWhenGone : CIdleHandler {
        CTestDialog* dlg;
        BOOL OnIdle() override
        {
            if (!dlg->m_hWnd)
                ::PostQuitMessage(3);
            return FALSE;
        }
    } quit;
    quit.dlg = &dlg;
    loop.AddIdleHandler(&quit);
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(dlg.calls, (std::vector<std::string>{"init", "ok"})); // IDOK is the default push button
    EXPECT_TRUE(dlg.finalCalled);
    EXPECT_TRUE(g_Module.RemoveMessageLoop());
    EXPECT_EQ(g_Module.GetMessageLoop(), nullptr);
}

// Two messages trace the order. The second filter was added last and is asked first: it eats
// WM_APP + 1, so the first never sees that one. It lets WM_APP + 2 pass, and the first filter eats
// it, giving the log (2, +1), (2, +2), (1, +2).
TEST_F(FrameworkTest, LoopOffersMessagesToFiltersNewestFirstAndRunsIdleHandlers)
{
    struct CFilter : CMessageFilter {
        std::vector<std::pair<int, UINT>>* log;
        int id;
        UINT eat;
        BOOL PreTranslateMessage(MSG* msg) override
        {
            // Window and system messages that happen to arrive are passed on unlogged, so only the
            // test's own messages can affect the comparison.
            if (msg->message < WM_APP)
                return FALSE;
            log->push_back({id, msg->message});
            // TRUE means the message is consumed: older filters are not asked.
            return msg->message == eat;
        }
    };
    // Posts the quit message on its first call only. Run leaves on that message before going idle
    // again, so the count stays at 1.
    struct CIdle : CIdleHandler {
        int calls = 0;
        BOOL OnIdle() override
        {
            // The queue ran empty after the two messages: end the loop.
            if (++calls == 1)
                ::PostQuitMessage(9);
            return FALSE;
        }
    };
    // Shared by both filters, so that the entries show their order relative to each other and not
    // just what each one saw.
    std::vector<std::pair<int, UINT>> log;
    CFilter first{};
    first.log = &log;
    first.id = 1;
    first.eat = WM_APP + 2;
    CFilter second{};
    second.log = &log;
    second.id = 2;
    second.eat = WM_APP + 1;
    CIdle idle;
    CMessageLoop loop;
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(&second);
    loop.AddIdleHandler(&idle);

    ::PostThreadMessageW(::GetCurrentThreadId(), WM_APP + 1, 0, 0);
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_APP + 2, 0, 0);
    EXPECT_EQ(loop.Run(), 9);
    EXPECT_EQ(log, (std::vector<std::pair<int, UINT>>{{2, WM_APP + 1}, {2, WM_APP + 2}, {1, WM_APP + 2}}));
    EXPECT_EQ(idle.calls, 1);
    EXPECT_TRUE(loop.RemoveMessageFilter(&first));
    // Removing a filter that is no longer registered reports failure and does no harm.
    EXPECT_FALSE(loop.RemoveMessageFilter(&first));
    EXPECT_TRUE(loop.RemoveIdleHandler(&idle));
}

// A window whose handlers throw a standard exception during creation, a standard exception later
// on, or a plain int, to cover each branch of RecordReport.
class CThrowing : public CWindowImpl<CThrowing> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestThrowing")
    bool throwOnCreate = false;
    BEGIN_MSG_MAP(CThrowing)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_APP, OnApp)
        MESSAGE_HANDLER(WM_APP + 1, OnAppUnknown)
    END_MSG_MAP()
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        if (throwOnCreate)
            throw std::runtime_error("create failed");
        return 0;
    }
    LRESULT OnApp(UINT, WPARAM, LPARAM, BOOL&) { throw std::runtime_error("handler failed"); }
    LRESULT OnAppUnknown(UINT, WPARAM, LPARAM, BOOL&) { throw 42; }
};

// An exception must not travel through the system's own frames, so it is caught where the system
// calls in and handed to the reporter. The parts below check what the caller gets instead: 0 from
// a message, a null handle from Create, -1 from DoModal, and the given fallback from GuardedCall.
TEST_F(FrameworkTest, ExceptionsStopAtTheProcedureBoundary)
{
    CThrowing w;
    ASSERT_TRUE(w.Create(nullptr, nullptr, L"throwing", WS_POPUP));
    EXPECT_EQ(w.SendMessage(WM_APP), 0);
    EXPECT_EQ(w.SendMessage(WM_APP + 1), 0);
    // Through the queue and DispatchMessage too.
    w.PostMessage(WM_APP);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    // One entry for each message: the two sent ones, then the posted one that the loop above
    // dispatched.
    EXPECT_EQ(g_reports, (std::vector<std::string>{"handler failed", "unknown", "handler failed"}));
    EXPECT_TRUE(w.IsWindow()) << "the window lives on";
    w.DestroyWindow();

    // A failing creation handler makes the creation fail.
    g_reports.clear();
    CThrowing broken;
    broken.throwOnCreate = true;
    // The throw happens inside WM_CREATE, so the caller sees an ordinary failed creation, and the
    // object is left without a handle.
    EXPECT_EQ(broken.Create(nullptr, nullptr, L"broken", WS_POPUP), nullptr);
    EXPECT_EQ(broken.m_hWnd, nullptr);
    EXPECT_EQ(g_reports, std::vector<std::string>{"create failed"});

    // A dialog that fails to initialise ends at once.
    g_reports.clear();
    CTestDialog dlg;
    dlg.throwOnInit = true;
    // No helper thread is needed here: the failed initialisation ends the dialog by itself, and -1
    // can't be mistaken for the 17 or 18 of a button.
    EXPECT_EQ(dlg.DoModal(nullptr), -1);
    EXPECT_EQ(g_reports, std::vector<std::string>{"init failed"});

    // Thread procedures use the same path.
    g_reports.clear();
    DWORD result = 0;
    // The second argument, 2, is what GuardedCall returns when the callable throws. Without the
    // guard the exception would leave the thread function and terminate the process.
    std::thread t([&] { result = framework::GuardedCall([]() -> DWORD { throw std::runtime_error("thread failed"); }, 2u); });
    t.join();
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(g_reports, std::vector<std::string>{"thread failed"});
}

} // namespace
