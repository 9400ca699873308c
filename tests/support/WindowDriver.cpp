/*
 * Finds windows by enumeration, reads their texts by message and posts clicks and keys to them.
 * The enumeration callbacks get a search struct on the caller's stack through their LPARAM, and
 * answer TRUE to go on or FALSE to stop. The waiting searches repeat a single look through
 * WaitUntil. Clicks and keys are only queued, so a test has to wait for their effect before it
 * goes on. Screenshots go through RunTool to the Linux side.
 */
#include "tests/support/WindowDriver.h"

#include "tests/support/TestEnv.h"

#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kvtest {
namespace {

struct Search {
    const wchar_t* className;
    const std::wstring* caption;
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    // The process is checked before any text is read: WindowText sends a message and would wait on
    // another program's window that does not answer.
    if (pid != s->processId || !::IsWindowVisible(wnd))
        return TRUE;
    if (s->className) {
        wchar_t cls[256];
        if (!::GetClassNameW(wnd, cls, 256) || std::wstring(cls) != s->className)
            return TRUE;
    }
    if (WindowText(wnd) != *s->caption)
        return TRUE;
    s->found = wnd;
    return FALSE;
}

struct ChildSearch {
    HWND parent;
    const wchar_t* className;
    std::vector<std::wstring>* texts;
};

BOOL CALLBACK CollectChild(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<ChildSearch*>(param);
    // EnumChildWindows goes down through all levels, so the parent check keeps direct children
    // only.
    if (::GetParent(wnd) != s->parent || !::IsWindowVisible(wnd))
        return TRUE;
    if (s->className) {
        wchar_t cls[256];
        if (!::GetClassNameW(wnd, cls, 256) || _wcsicmp(cls, s->className) != 0)
            return TRUE;
    }
    s->texts->push_back(WindowText(wnd));
    return TRUE;
}

struct ButtonSearch {
    const std::wstring* text;
    std::vector<HWND> found;
    std::string shown; // every visible child, for a message
};

bool IsButton(HWND wnd)
{
    wchar_t cls[256];
    if (!::GetClassNameW(wnd, cls, 256) || _wcsicmp(cls, L"Button") != 0)
        return false;
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole. Group boxes share the "Button" class but cannot be clicked.
    const LONG type = ::GetWindowLongW(wnd, GWL_STYLE) & BS_TYPEMASK;
    return type != BS_GROUPBOX && type != BS_OWNERDRAW;
}

std::string Ascii(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += c >= 0x20 && c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

BOOL CALLBACK MatchButton(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<ButtonSearch*>(param);
    if (!::IsWindowVisible(wnd))
        return TRUE;
    wchar_t cls[256] = {};
    ::GetClassNameW(wnd, cls, 256);
    const std::wstring text = WindowText(wnd);
    s->shown += " " + Ascii(cls) + " \"" + Ascii(text) + "\"" + (::IsWindowEnabled(wnd) ? "" : " (disabled)") + ";";
    // Disabled buttons are collected too, so that ClickDialogButton can tell a disabled button
    // from a missing one.
    if (IsButton(wnd) && ShownText(text) == *s->text)
        s->found.push_back(wnd);
    return TRUE;
}

} // namespace

// "Save && &Close" gives "Save & Close": each '&' is skipped and the unit after it taken as it is,
// so the second of a pair stays. A single '&' at the very end is dropped.
std::wstring ShownText(const std::wstring& text)
{
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == L'&')
            continue;
        shown += text[i];
    }
    // Blanks at the end show nothing (a group box's caption keeps some
    // between its text and its line).
    while (!shown.empty() && shown.back() == L' ')
        shown.pop_back();
    return shown;
}

HWND FindButton(HWND window, const std::wstring& text)
{
    ButtonSearch s{&text, {}, {}};
    ::EnumChildWindows(window, &MatchButton, reinterpret_cast<LPARAM>(&s));
    return s.found.size() == 1 ? s.found.front() : nullptr;
}

bool ClickDialogButton(HWND window, const std::wstring& text)
{
    ButtonSearch s{&text, {}, {}};
    // Given a null parent, EnumChildWindows would walk the top-level windows instead; without the
    // call the search stays empty and fails below.
    if (window)
        ::EnumChildWindows(window, &MatchButton, reinterpret_cast<LPARAM>(&s));
    const std::string where = "\"" + Ascii(WindowText(window)) + "\"";
    if (s.found.size() != 1) {
        ADD_FAILURE() << (s.found.empty() ? "no visible button \"" : "more than one visible button \"") << Ascii(text)
                      << "\" in the window " << where << "; it shows:" << s.shown;
        return false;
    }
    HWND button = s.found.front();
    if (!::IsWindowEnabled(button)) {
        ADD_FAILURE() << "the button \"" << Ascii(text) << "\" of the window " << where << " is disabled";
        return false;
    }
    ::PostMessageW(button, BM_CLICK, 0, 0);
    return true;
}

// The key-up carries a repeat count of 1 with bits 30 and 31 set (key was down, now released), as
// WM_KEYUP has it.
bool PressKeyInFocus(HWND window, UINT key)
{
    HWND focus = nullptr;
    WaitUntil([&] { return (focus = FocusOfThread(window)) != nullptr; });
    if (!focus) {
        ADD_FAILURE() << "nothing has the keyboard focus in the thread of the window \"" << Ascii(WindowText(window))
                      << "\"";
        return false;
    }
    ::PostMessageW(focus, WM_KEYDOWN, key, 1);
    ::PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    return true;
}

// The condition is tried before the clock is read, so it runs at least once even with a timeout of
// 0, and once more after the last sleep. Nothing here pumps messages: windows of the calling
// thread get no posted input meanwhile.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HWND FindWindowNow(const wchar_t* className, const std::wstring& caption, DWORD processId)
{
    Search s{className, &caption, processId, nullptr};
    ::EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND WaitForWindow(const wchar_t* className, const std::wstring& caption, int timeoutMs, DWORD processId)
{
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWindowNow(className, caption, processId)) != nullptr; }, timeoutMs);
    return found;
}

HWND WaitForCaption(const std::wstring& text, bool atStart, int timeoutMs)
{
    // The callback must be a lambda without captures to convert to a plain function pointer, so
    // the search travels in this struct.
    struct Match {
        const std::wstring* text;
        bool atStart;
        HWND found;
    } m{&text, atStart, nullptr};
    WaitUntil(
        [&] {
            ::EnumWindows(
                [](HWND wnd, LPARAM param) -> BOOL {
                    auto* m = reinterpret_cast<Match*>(param);
                    DWORD pid = 0;
                    ::GetWindowThreadProcessId(wnd, &pid);
                    if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(wnd))
                        return TRUE;
                    const size_t at = WindowText(wnd).find(*m->text);
                    // For "Save", the caption "Auto Save" matches at 5 and counts only when
                    // atStart is false.
                    if (at == std::wstring::npos || (m->atStart && at != 0))
                        return TRUE;
                    m->found = wnd;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&m));
            return m.found != nullptr;
        },
        timeoutMs);
    return m.found;
}

// GetFocus would answer only for the calling thread's own queue; this reads the focus of another
// thread.
HWND FocusOfThread(HWND wnd)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(wnd, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

std::wstring WindowText(HWND wnd)
{
    // Holds 4095 units and the terminator; longer texts are cut.
    wchar_t buf[4096];
    // WM_GETTEXT, unlike GetWindowText, also reads other processes' controls.
    LRESULT n = ::SendMessageW(wnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf));
    return std::wstring(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::vector<std::wstring> ChildTexts(HWND parent, const wchar_t* className)
{
    std::vector<std::wstring> texts;
    ChildSearch s{parent, className, &texts};
    ::EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&s));
    return texts;
}

void ParkPointer()
{
    ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
}

int ScreenshotColours(HWND wnd, const std::string& pngPath)
{
    RECT r{};
    if (!::GetWindowRect(wnd, &r))
        return -1;
    char geometry[64];
    // A window from (100, 50) to (500, 350) gives "400x300+100+50".
    std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld", r.right - r.left, r.bottom - r.top, r.left, r.top);
    std::string colours;
    // The crop is taken from the root window, so whatever covers the window is in the picture and
    // its colours count.
    if (RunTool("import -window root -crop " + std::string(geometry) + " " + ShellQuote(pngPath)) != 0 ||
        RunTool("identify -format %k " + ShellQuote(pngPath), &colours) != 0)
        return -1;
    return std::atoi(colours.c_str());
}

} // namespace kvtest
#endif
