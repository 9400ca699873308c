#pragma once
// What the in-process tests of the program's windows share: a fresh
// settings file beside the test program, a log in a scratch folder, and a
// helper that answers a message box from a second thread.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/controls/HandlerHook.h"
#include "ui/shell/ErrorBox.h"
#include "ui/shell/MessageBox.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(GetSettings().GetPath().c_str()));
        m_dir = kvtest::ScratchDir("shell");
        m_log = std::make_unique<CApplicationLog>(kvtest::NativePathU16(m_dir + "/applog.txt"));
        SetAppLog(m_log.get());
        InstallPrompts();
        // The main window opens the kernel: over no devices at all.
        DeviceMap::LoadText("# no devices\n", u".");
    }
    void TearDown() override
    {
        DeviceMap::Unload();
        SetAppLog(nullptr);
        // An early exit of the start-up leaves its quit message behind.
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    std::string LogText() { return kvtest::ReadFileBytes(m_dir + "/applog.txt"); }

    std::string m_dir;
    std::unique_ptr<CApplicationLog> m_log;
};

// A worker that holds the kernel lock from construction until Release (or
// its end): what the windows meet while a scan or a reader has it.
class KernelHeldElsewhere {
public:
    KernelHeldElsewhere()
    {
        m_thread = std::thread([this] {
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            m_held = true;
            while (!m_release)
                ::Sleep(5);
        });
        while (!m_held)
            ::Sleep(1);
    }
    ~KernelHeldElsewhere() { Release(); }
    void Release()
    {
        m_release = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_held{false}, m_release{false};
    std::thread m_thread;
};

// What a helper saw of a message box.
struct SeenBox {
    HWND wnd = nullptr;
    std::wstring text;                 // the message label's text
    std::vector<std::wstring> buttons; // push-button captions, left to right
    bool checkBoxVisible = false;
    HWND owner = nullptr;
};

// Waits for a box with the caption, reads it and lets `act` answer it.
inline std::thread AnswerBox(const std::wstring& caption, SeenBox& seen, std::function<void(HWND)> act)
{
    return std::thread([caption, &seen, act] {
        HWND box = kvtest::WaitForWindow(L"#32770", caption);
        if (!box)
            return;
        seen.wnd = box;
        seen.owner = ::GetWindow(box, GW_OWNER);
        std::vector<std::wstring> labels = kvtest::ChildTexts(box, L"KorvelisLabel");
        seen.text = labels.empty() ? L"" : labels.front();
        // Buttons left to right.
        std::vector<std::pair<int, std::wstring>> buttons;
        for (const auto& row : CMessageButtons::kTable) {
            HWND b = ::GetDlgItem(box, row.controlId);
            if (b) {
                RECT r;
                ::GetWindowRect(b, &r);
                buttons.push_back({r.left, kvtest::WindowText(b)});
            }
        }
        std::sort(buttons.begin(), buttons.end());
        for (auto& b : buttons)
            seen.buttons.push_back(b.second);
        seen.checkBoxVisible = ::IsWindowVisible(::GetDlgItem(box, IDC_MB_DONT_SHOW)) != FALSE;
        act(box);
    });
}

inline void Click(HWND box, int id)
{
    ::SendMessageW(::GetDlgItem(box, id), BM_CLICK, 0, 0);
}

// The file dialog's name box: its one visible edit (the other boxes are lists).
inline HWND FileNameBox(HWND dialog)
{
    HWND found = nullptr;
    ::EnumChildWindows(
        dialog,
        [](HWND wnd, LPARAM param) -> BOOL {
            wchar_t cls[16] = {};
            ::GetClassNameW(wnd, cls, 16);
            if (::lstrcmpiW(cls, L"Edit") != 0 || !::IsWindowVisible(wnd))
                return TRUE;
            *reinterpret_cast<HWND*>(param) = wnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Answers the next file dialog with the caption: types the name (when one
// is given) and presses the button; false when no dialog came.
inline std::thread AnswerFileDialog(const std::wstring& caption, const std::wstring& name, int button, std::atomic<bool>& seen)
{
    return std::thread([caption, name, button, &seen] {
        HWND box = kvtest::WaitForWindow(L"#32770", caption);
        if (!box)
            return;
        seen = true;
        if (!name.empty()) {
            HWND edit = FileNameBox(box);
            ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
        kvtest::WaitUntil([box] { return !::IsWindow(box); });
    });
}

// A key as the user presses it: to the control that has the focus.
inline void PressKey(HWND box, UINT key)
{
    HWND focus = kvtest::FocusOfThread(box);
    ::PostMessageW(focus ? focus : box, WM_KEYDOWN, key, 0);
}

// While alive, the named handlers' checkpoints throw a warning-kind error
// "injected in NAME" (the error path's tests); Set changes the names.
class InjectFaults {
public:
    explicit InjectFaults(std::set<std::string> names)
    {
        Set(std::move(names));
        m_previous = SetHandlerHook(&Checkpoint);
        Thrown() = 0;
    }
    ~InjectFaults()
    {
        SetHandlerHook(m_previous);
        Set({});
    }
    InjectFaults(const InjectFaults&) = delete;
    InjectFaults& operator=(const InjectFaults&) = delete;

    static void Set(std::set<std::string> names)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Names() = std::move(names);
    }
    static std::atomic<int>& Thrown()
    {
        static std::atomic<int> thrown{0};
        return thrown;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::set<std::string>& Names()
    {
        static std::set<std::string> names;
        return names;
    }
    static void Checkpoint(const char* handler)
    {
        {
            std::lock_guard<std::mutex> guard(Lock());
            if (!Names().count(handler))
                return;
        }
        ++Thrown();
        throw generic_exception(U16FromAscii(std::string("injected in ") + handler), kExItemFailed);
    }
    HandlerHook m_previous = nullptr;
};

// A handler and what makes it run.
struct FaultCase {
    const char* handler;
    std::function<void()> trigger;
};

// For each case the handler's checkpoint throws while its trigger runs: the
// failure must be thrown and reach the log (logText reads it), then after
// (the control goes on working) is checked.
template <size_t N>
void ExpectEachFaultLogged(const FaultCase (&cases)[N], const std::function<std::string()>& logText,
                           const std::function<void()>& after = nullptr)
{
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.handler);
        {
            InjectFaults faults({c.handler});
            c.trigger();
            EXPECT_GE(InjectFaults::Thrown().load(), 1);
        }
        EXPECT_NE(logText().find(std::string("injected in ") + c.handler), std::string::npos);
        if (after)
            after();
    }
}
