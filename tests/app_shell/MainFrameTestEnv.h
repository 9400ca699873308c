#pragma once
// The main frame in process: a frame over an empty device map, with the log
// window as the log of the run and a message loop for its filters; helpers
// that pump messages until a condition holds.
#include "app/AppModules.h"
#include "framework/AppModule.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/HandlerHook.h"
#include "ui/program/MainFrame.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"

#include <chrono>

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
