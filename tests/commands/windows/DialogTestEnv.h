#pragma once
// What the tests of the command dialogs share: the shell's test settings
// (fresh settings file, log, message boxes), an application data object
// with the command sets and a recording main visualiser, a command whose
// worker runs a script, and helpers that read and drive the dialogs from a
// second thread while the test's thread runs them modally.
#include "app/AppModules.h"
#include "app/CommandSets.h"
#include "ui/shell/ApplicationData.h"
#include "app/SystemMode.h"
#include "ui/controls/WideString.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/commands/CommandsTestEnv.h"
#include "ui/commands/OptionSets.h"

#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dialogtest {

using commandtest::RecordingVisualiser;

// A command whose worker runs the test's script.
class ScriptCommand : public CCommandOptions {
public:
    explicit ScriptCommand(Events* events) : CCommandOptions(events) {}
    platform::ThreadHandle Start() override
    {
        ++starts;
        return noThread ? nullptr : StartThread(&Proc, this);
    }
    static uint32_t Proc(void* arg)
    {
        auto* self = static_cast<ScriptCommand*>(arg);
        try {
            if (self->script)
                self->script(*self);
        } catch (...) {
        }
        return 0;
    }
    // Waits (polling the abort flag) until the test releases the worker.
    void WaitUntilReleased(const std::atomic<bool>& released)
    {
        while (!released.load())
            ::Sleep(5);
    }

    std::function<void(ScriptCommand&)> script;
    bool noThread = false;
    int starts = 0;
};

class DialogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES |
                                                 ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
        // The completion sound is not what these tests hear.
        SetSoundEnabled(false);
        m_previousFactory = SetCommandSetsFactory(&MakeCommandSets);
        data = std::make_unique<CApplicationData>();
        SetAppData(data.get());
        data->SetMainVisualiser(&frame);
    }
    void TearDown() override
    {
        data->SetMainVisualiser(nullptr);
        SetAppData(nullptr);
        data.reset();
        SetCommandSetsFactory(m_previousFactory);
        ShellTest::TearDown();
    }
    CCommandSets& Sets() { return *CommandSetsOf(data->GetCommandSets()); }
    Events* Monitor() { return &data->GetEventsMonitor(); }

    std::unique_ptr<CApplicationData> data;
    RecordingVisualiser frame; // the main frame's place as the visualiser

private:
    CommandSetsFactory m_previousFactory = nullptr;
};

inline std::wstring ItemText(HWND dialog, int id)
{
    return kvtest::WindowText(::GetDlgItem(dialog, id));
}

inline bool Visible(HWND dialog, int id)
{
    return ::IsWindowVisible(::GetDlgItem(dialog, id)) != FALSE;
}

inline bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

inline bool IsChecked(HWND dialog, int id)
{
    return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Presses a button as a click does (the dialog's thread runs the handler).
inline void Press(HWND dialog, int id)
{
    ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

inline void SetText(HWND dialog, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The rectangle of a control in its dialog's client coordinates.
inline RECT ControlRect(HWND dialog, int id)
{
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline int WindowHeight(HWND wnd)
{
    RECT r{};
    ::GetWindowRect(wnd, &r);
    return r.bottom - r.top;
}

// A descendant list view whose window text is the given one (any when empty).
inline HWND FindList(HWND top, const std::wstring& prefix)
{
    struct S {
        std::wstring prefix;
        HWND found = nullptr;
    } s{prefix};
    ::EnumChildWindows(
        top,
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<S*>(p);
            wchar_t cls[64] = {};
            ::GetClassNameW(wnd, cls, 64);
            if (std::wstring(cls) == WC_LISTVIEWW && kvtest::WindowText(wnd).rfind(s->prefix, 0) == 0) {
                s->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The rows of a report list, cells joined by '|'.
inline std::vector<std::wstring> Rows(HWND list)
{
    std::vector<std::wstring> rows;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    for (int i = 0; i < count; ++i) {
        std::wstring row;
        for (int c = 0; c < columns; ++c) {
            wchar_t buf[512] = {};
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = buf;
            item.cchTextMax = 512;
            ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            row += (c ? L"|" : L"") + std::wstring(buf);
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs `drive` on a second thread while `run` shows a modal dialog on this
// one; the second thread is joined after the dialog has closed.
inline void WithDriver(const std::function<void()>& run, const std::function<void()>& drive)
{
    std::thread driver(drive);
    run();
    driver.join();
}

} // namespace dialogtest
