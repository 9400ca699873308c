#pragma once
// The main frame in process: a frame over an empty device map, with the log
// window as the log of the run and a message loop for its filters; helpers
// that pump messages until a condition holds.
#include "app/AppModules.h"
#include "framework/AppModule.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/HandlerHook.h"
#include "ui/program/MainFrame.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Dispatches messages until the condition holds; false after the timeout.
inline bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = kvtest::kWindowTimeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

class FrameTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_logWindow = std::make_unique<CAppLogWindow>(kvtest::NativePathU16(m_dir + "/applog.txt"));
        SetAppLog(m_logWindow.get());
        g_Module.AddMessageLoop(&m_loop);
        // As the program: the data object owns the commands' option sets.
        m_previousFactory = SetCommandSetsFactory(&MakeCommandSets);
    }
    void TearDown() override
    {
        SetHandlerHook(nullptr);
        CMainFrame::SetShellOpen(nullptr);
        m_frame.reset();
        SetCommandSetsFactory(m_previousFactory);
        g_Module.RemoveMessageLoop();
        SetAppLog(nullptr);
        m_logWindow.reset();
        ShellTest::TearDown();
    }
    // Creates the frame and waits until its initialisation said "Ready".
    void OpenFrame(bool waitReady = true)
    {
        kvtest::ParkPointer();
        m_frame = std::make_unique<CMainFrame>(m_logWindow.get());
        ASSERT_NE(m_frame->CreateMainFrame(), nullptr);
        m_frame->ShowWindow(SW_SHOW);
        if (waitReady) {
            ASSERT_TRUE(PumpUntil([&] { return IsReady(); })) << LogText();
        }
    }
    bool IsReady()
    {
        return LogText().find("\t OK\tReady") != std::string::npos && m_frame->UIIsEnabled(4021);
    }
    LRESULT Command(UINT id, LPARAM lParam = 0)
    {
        return m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), lParam);
    }

    CMessageLoop m_loop;
    std::unique_ptr<CAppLogWindow> m_logWindow;
    std::unique_ptr<CMainFrame> m_frame;
    CommandSetsFactory m_previousFactory = nullptr;
};

// A worker that takes the kernel lock and, holding it, sends to a window of
// the test's thread, as the initialisation sends to the status bar while it
// finishes (after the log already says "Ready"). The send gives up after
// 20 s, so a command that waits for the lock without serving its thread's
// sent messages fails the test instead of waiting for ever.
class KernelHeldBySender {
public:
    explicit KernelHeldBySender(HWND window)
    {
        m_thread = std::thread([this, window] {
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            m_held = true;
            ::Sleep(200); // the command is waiting by then
            DWORD_PTR result = 0;
            m_answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result) != 0;
        });
        // Another worker (the initialisation finishing) may hold the lock
        // and be sending to this thread: served while waiting.
        while (!m_held.load()) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    ~KernelHeldBySender()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // True when the send was answered (the lock is free again then).
    bool Answered()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_answered;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_held{false};
    bool m_answered = false;
};
