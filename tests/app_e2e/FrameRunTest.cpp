// The built program with the demo disk, driven from outside as a user
// drives it: the frame's windows and their places, the status bar, the log
// window, listed in the Window menu, and that menu's "Close Window" over
// it, F5, the save dialog, "My Computer" (which shows no explorer), exit,
// and what a screenshot shows.
#include "app/Profile.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

namespace {

HWND Child(HWND parent, const wchar_t* className, const wchar_t* name = nullptr)
{
    HWND found = ::FindWindowExW(parent, nullptr, className, name);
    return found;
}

RECT RectIn(HWND parent, HWND child)
{
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The lines of the log file written by this run (after its session line).
size_t RunLines(const std::string& log)
{
    size_t start = log.rfind(" Session starts at: ");
    if (start == std::string::npos)
        return 0;
    start = log.find("\r\n", start);
    return Count(log.substr(start + 2), "\r\n");
}

struct sClassInProcess {
    DWORD processId;
    const wchar_t* className;
    bool found;
};

BOOL CALLBACK MatchClassInChildren(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sClassInProcess*>(param);
    wchar_t cls[256];
    if (::GetClassNameW(wnd, cls, 256) && std::wcscmp(cls, s->className) == 0)
        s->found = true;
    return !s->found;
}

BOOL CALLBACK MatchClassInProcess(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sClassInProcess*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    if (pid != s->processId)
        return TRUE;
    MatchClassInChildren(wnd, param);
    if (!s->found)
        ::EnumChildWindows(wnd, &MatchClassInChildren, param);
    return !s->found;
}

// Whether any window of the process, top-level or child, shown or not, has the class.
bool HasWindowOfClass(DWORD processId, const wchar_t* className)
{
    sClassInProcess s{processId, className, false};
    ::EnumWindows(&MatchClassInProcess, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

} // namespace

TEST(Frame, RunsWithTheDemoDiskAsAUserDrivesIt)
{
    std::string dir = kvtest::ScratchDir("frame");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(e2e::StartProgram(dir, kvtest::NativePath(kvtest::FixtureFile("app_e2e", "demo.map")), pi));
    e2e::ProgramStopper stopper{pi.hProcess};
    auto log = [&] { return kvtest::ReadFileBytes(dir + "/applog.txt"); };

    HWND frame = e2e::WaitForFrame(pi.dwProcessId);
    ASSERT_NE(frame, nullptr);
    e2e::RemoteBuffer remote(pi.hProcess);
    ASSERT_TRUE(remote.Valid());
    auto menu = [&](const std::vector<std::wstring>& path) {
        return e2e::PickMainMenu(KORVELIS_EXE, remote, pi.dwProcessId, frame, path);
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log().find("\t OK\tReady\r\n") != std::string::npos; })) << log();
    EXPECT_NE(log().find("Analyzing volume DEMO-FAT16 (K:)"), std::string::npos);
    EXPECT_EQ(::GetMenu(frame), nullptr);

    // Command bar above the client view above the status bar.
    HWND bar = Child(frame, TOOLBARCLASSNAMEW);
    HWND status = ::GetDlgItem(frame, 59393);
    HWND view = Child(frame, L"KorvelisDeviceView", L"Korvelis");
    ASSERT_TRUE(bar && status && view);
    EXPECT_EQ(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 5);
    RECT client{};
    ::GetClientRect(frame, &client);
    RECT top = RectIn(frame, bar), middle = RectIn(frame, view), bottom = RectIn(frame, status);
    EXPECT_EQ(top.top, 0);
    EXPECT_EQ(middle.top, top.bottom);
    EXPECT_EQ(middle.bottom, bottom.top);
    EXPECT_EQ(bottom.bottom, client.bottom);
    EXPECT_EQ(::SendMessageW(status, SB_GETPARTS, 0, 0), 3);
    HWND progress = Child(status, PROGRESS_CLASSW, L"progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(::IsWindowVisible(progress));

    // A screenshot of the frame is not one colour.
    const std::string shot = dir + "/frame.png";
    EXPECT_GT(kvtest::ScreenshotColours(frame, shot), 1) << shot;
    RECT shown{};
    ::GetWindowRect(frame, &shown);
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld", shown.right - shown.left, shown.bottom - shown.top,
                  shown.left, shown.top);
    // The device view's bar shows the demo disk's partitions: a primary's
    // blue strip and the boxes' label fields.
    std::string histogram;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            histogram.clear();
            return kvtest::RunTool("import -window root -crop " + std::string(geometry) + " '" + shot + "'") == 0 &&
                   kvtest::RunTool("convert '" + shot + "' -format %c histogram:info:-", &histogram) == 0 &&
                   histogram.find("#0000B4") != std::string::npos && histogram.find("#FFFADC") != std::string::npos;
        },
        60000))
        << histogram.substr(0, 3000);

    // "&Status Bar" off: the client view takes its height; on again.
    ASSERT_TRUE(menu({L"View", L"Status Bar"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindowVisible(status); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return RectIn(frame, view).bottom == client.bottom; }));
    ASSERT_TRUE(menu({L"View", L"Status Bar"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(status) && RectIn(frame, view).bottom == bottom.top; }));

    // The Window menu with the devices alone: nothing to close (a picture
    // of its greyed commands), then Escape.
    // The text colour is that of an item offered; greyed ones have none.
    auto blackPixels = [&](HWND menuWindow, const std::string& name) {
        ::Sleep(300); // painted
        RECT r{};
        ::GetWindowRect(menuWindow, &r);
        kvtest::ScreenshotColours(menuWindow, dir + "/" + name + ".png");
        // Text pixels nearer the menu's text colour than its back, its
        // greyed text and the etched shadow of that.
        return e2e::InkOf(e2e::ScreenPixels(r, dir + "/" + name + ".ppm"), ::GetSysColor(COLOR_MENUTEXT),
                          {::GetSysColor(COLOR_MENU), ::GetSysColor(COLOR_GRAYTEXT), ::GetSysColor(COLOR_3DHILIGHT),
                           ::GetSysColor(COLOR_3DSHADOW)})
            .pixels;
    };
    // The height of a menu window (its lines).
    auto height = [](HWND menuWindow) {
        RECT r{};
        ::GetWindowRect(menuWindow, &r);
        return r.bottom - r.top;
    };
    long closesOnly = 0;
    if (HWND none = e2e::OpenMainMenu(remote, pi.dwProcessId, frame, L"Window")) {
        EXPECT_EQ(blackPixels(none, "window-menu-none"), 0) << "see " << dir << "/window-menu-none.png";
        closesOnly = height(none);
        ::PostMessageW(none, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindowVisible(none); }));
    } else {
        ADD_FAILURE() << "the Window menu did not open";
    }

    // The log window: a row per line of the run.
    ASSERT_TRUE(menu({L"View", L"Application Log"}));
    HWND logWindow = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        logWindow = Child(frame, L"KorvelisAppLog", L"Application Log");
        return logWindow && ::IsWindowVisible(logWindow);
    }));
    if (logWindow) {
        HWND list = Child(logWindow, WC_LISTVIEWW);
        ASSERT_NE(list, nullptr);
        size_t rows = 0;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            rows = static_cast<size_t>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            return rows == RunLines(log());
        })) << rows << " rows, " << RunLines(log()) << " lines";
        EXPECT_FALSE(::IsWindowVisible(view));
    }
    // Window > "Close Window" closes the log view: the devices again. A
    // picture of the menu first: the log listed (ticked, as the window in
    // front) above its close commands, offered.
    HWND windowMenu = e2e::OpenMainMenu(remote, pi.dwProcessId, frame, L"Window");
    ASSERT_NE(windowMenu, nullptr);
    EXPECT_GT(blackPixels(windowMenu, "window-menu-log"), 20) << "see " << dir << "/window-menu-log.png";
    EXPECT_GT(height(windowMenu), closesOnly) << "see " << dir << "/window-menu-log.png";
    EXPECT_TRUE(e2e::PickInMenu(windowMenu, {L"1. Application Log", L"", L"Close Window", L"Close All Windows"},
                                L"Close Window"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(view) && !::IsWindowVisible(logWindow); }));

    // F5 refreshes: the initialisation runs again.
    ::PostMessageW(frame, WM_KEYDOWN, VK_F5, 0);
    ::PostMessageW(frame, WM_KEYUP, VK_F5, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(log(), "\t OK\tInitialization complete.\r\n") == 2; })) << log();

    // "Save Log As" opens the save dialog; cancelled, it writes nothing.
    ASSERT_TRUE(menu({L"File", L"Save Log As..."}));
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Application Log File", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    EXPECT_NE(save, nullptr);
    if (save) {
        EXPECT_TRUE(kvtest::ClickDialogButton(save, L"Cancel"));
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(save); }));

    // "My Computer": the explorer window, made now, in place of the
    // device view; "Korvelis": the device view again.
    ASSERT_FALSE(HasWindowOfClass(pi.dwProcessId, L"KorvelisExplorerWindow"));
    ASSERT_TRUE(menu({L"View", L"My Computer"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return HasWindowOfClass(pi.dwProcessId, L"KorvelisExplorerWindow") && !::IsWindowVisible(view);
    }));
    ASSERT_TRUE(menu({L"Tools", L"Korvelis"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(view) != FALSE; }));

    // Exit.
    RECT last{};
    ::GetWindowRect(frame, &last);
    ASSERT_TRUE(menu({L"File", L"Exit"}));
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    ::GetExitCodeProcess(pi.hProcess, &exitCode);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    stopper.process = nullptr;
    EXPECT_EQ(exitCode, 0u);
    EXPECT_NE(log().find("\t DBG\tApplication closed normally.\r\n"), std::string::npos);
    std::string ini = dir + "/kv_settings.ini";
    const struct {
        const char* key;
        long value;
    } place[] = {{"x", last.left}, {"y", last.top}, {"w", last.right - last.left}, {"h", last.bottom - last.top}};
    for (const auto& p : place) {
        std::string out;
        EXPECT_EQ(kvtest::RunTool("crudini --get '" + ini + "' wnd_main " + p.key, &out), 0) << out;
        EXPECT_EQ(std::atol(out.c_str()), p.value) << p.key << ": " << out;
    }
}
