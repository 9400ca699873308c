#pragma once
// The program's menus and tool-bar buttons used by their text, with the keys
// and clicks a user gives them. Wine lets no process read another's menu
// items, so a menu's texts come from where the program takes them: the
// main menu from the program file's own menu resource (loaded here as
// data), a node's command menu from the layout the run states for it (the
// frame's in-process tests check that the menu tracked is the node's own).
// The item is reached with Down from the top and taken with Enter; a
// submenu's caption opens it with Enter, its first item selected.
#include "tests/app_e2e/RemoteWindows.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <windows.h>
#include <commctrl.h>

#include <cwctype>
#include <string>
#include <vector>

namespace e2e {

// A menu's texts top to bottom, "" for a separator.
using MenuLayout = std::vector<std::wstring>;

// A menu text as it reads: no '&' marks, no accelerator after a tab.
inline std::wstring PlainMenuText(const std::wstring& text)
{
    std::wstring plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\t')
            break;
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    while (!plain.empty() && plain.back() == L' ')
        plain.pop_back();
    return plain;
}

// The letter after the '&' of a caption; 0 when it has none.
inline wchar_t Mnemonic(const std::wstring& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&')
            continue;
        if (text[i + 1] != L'&')
            return text[i + 1];
        ++i;
    }
    return 0;
}

inline MenuLayout LayoutOf(HMENU menu)
{
    MenuLayout layout;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        layout.push_back(PlainMenuText(text));
    }
    return layout;
}

// A menu resource of the program file, loaded as data; null when it has none.
inline HMENU ResourceMenu(const std::string& program, int id)
{
    static HMODULE module = nullptr;
    if (!module) {
        const std::string native = kvtest::NativePath(program);
        module = ::LoadLibraryExA(native.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    return module ? ::LoadMenuW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

// The submenu of the program file's main menu (resource 100) at the path
// of plain texts ({"File", "Open"}); null when a text is not there.
inline HMENU ResourceSubMenu(const std::string& program, const std::vector<std::wstring>& path)
{
    static HMENU menu = ResourceMenu(program, 100);
    HMENU at = menu;
    for (const std::wstring& step : path) {
        const MenuLayout layout = at ? LayoutOf(at) : MenuLayout{};
        HMENU next = nullptr;
        for (size_t i = 0; i < layout.size() && !next; ++i)
            if (layout[i] == step)
                next = ::GetSubMenu(at, static_cast<int>(i));
        at = next;
    }
    return at;
}

struct sMenuSearch {
    DWORD processId;
    HWND skip;
    HWND found;
};

inline BOOL CALLBACK MatchMenuWindow(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sMenuSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    if (pid != s->processId || wnd == s->skip || !::IsWindowVisible(wnd) || !HasClass(wnd, L"#32768"))
        return TRUE;
    s->found = wnd;
    return FALSE;
}

// A visible popup menu window of the process other than `skip`; null after the timeout.
inline HWND WaitMenuWindow(DWORD processId, HWND skip = nullptr, int timeoutMs = kvtest::kWindowTimeoutMs)
{
    sMenuSearch s{processId, skip, nullptr};
    kvtest::WaitUntil(
        [&] {
            s.found = nullptr;
            ::EnumWindows(&MatchMenuWindow, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr;
        },
        timeoutMs);
    return s.found;
}

// Selects the text in the menu window shown (Down from the top, separators
// skipped) and takes it with Enter; false when the layout has no such text.
inline bool PickInMenu(HWND menuWindow, const MenuLayout& layout, const std::wstring& text)
{
    int downs = 0;
    for (const std::wstring& item : layout) {
        if (item.empty())
            continue;
        ++downs;
        if (item != text)
            continue;
        for (int k = 0; k < downs; ++k)
            ::PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
        return true;
    }
    return false;
}

// The text of a tool bar's button, read through the program's memory.
inline std::wstring ButtonTextOf(const RemoteBuffer& remote, HWND bar, int command)
{
    const wchar_t none[128] = {};
    remote.Write(0, none, sizeof none);
    ::SendMessageW(bar, TB_GETBUTTONTEXTW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(remote.At(0)));
    return remote.ReadText(0, 127);
}

// The tool tip of a tool bar's button, read through the program's memory.
inline std::wstring ButtonTipOf(const RemoteBuffer& remote, HWND bar, int command)
{
    HWND tips = reinterpret_cast<HWND>(::SendMessageW(bar, TB_GETTOOLTIPS, 0, 0));
    if (!tips)
        return L"";
    constexpr size_t kTextAt = 2048;
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = bar;
    info.uId = static_cast<UINT_PTR>(command);
    info.lpszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
    const wchar_t none = 0;
    remote.Write(kTextAt, &none, sizeof none);
    remote.Write(1024, &info, sizeof info);
    ::SendMessageW(tips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(remote.At(1024)));
    return remote.ReadText(kTextAt, 80);
}

// The command of the bar's visible button with that text or tool tip (the
// '&' marks left out; a bar without labels shows only the tip); -1 when
// none shows it.
inline int ButtonWithText(const RemoteBuffer& remote, HWND bar, const std::wstring& text)
{
    const int count = static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (!::SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(512))))
            continue;
        TBBUTTON button{};
        SIZE_T done = 0;
        ::ReadProcessMemory(remote.Process(), remote.At(512), &button, sizeof button, &done);
        if ((button.fsStyle & BTNS_SEP) || (button.fsState & TBSTATE_HIDDEN))
            continue;
        if (PlainMenuText(ButtonTextOf(remote, bar, button.idCommand)) == text ||
            ButtonTipOf(remote, bar, button.idCommand) == text)
            return button.idCommand;
    }
    return -1;
}

// A click on the bar's button with that text; false when none shows it.
inline bool ClickButton(const RemoteBuffer& remote, HWND bar, const std::wstring& text)
{
    const int command = ButtonWithText(remote, bar, text);
    if (command < 0)
        return false;
    if (!::SendMessageW(bar, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(remote.At(512))))
        return false;
    RECT r{};
    SIZE_T done = 0;
    ::ReadProcessMemory(remote.Process(), remote.At(512), &r, sizeof r, &done);
    ClickAt(bar, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return true;
}

// A tool bar's drop-down button clicked (by its text or tip) and the text
// picked in the menu it opens (the layout as the window builds it).
inline bool PickButtonMenu(const RemoteBuffer& remote, DWORD processId, HWND bar, const std::wstring& button,
                           const MenuLayout& layout, const std::wstring& text)
{
    if (!ClickButton(remote, bar, button))
        return false;
    HWND menu = WaitMenuWindow(processId);
    return menu && PickInMenu(menu, layout, text);
}

// The context menu of the control that has the keyboard focus (the user
// clicked it), opened from the keyboard as in every Windows tree and list:
// with the menu key, then with Shift+F10, typed as keys into the program in
// front. Each way a menu opens, the same (its window as large), and Esc
// closes it; a picture of the second is kept at `shot`.
inline ::testing::AssertionResult MenuKeysOpenItsMenu(DWORD processId, HWND frame, HWND control,
                                                      const std::string& shot)
{
    if (kvtest::FocusOfThread(frame) != control)
        return ::testing::AssertionFailure() << "the control does not have the keyboard focus";
    kvtest::ParkPointer();
    RECT sizes[2] = {};
    const char* ways[2] = {"the menu key", "Shift+F10"};
    for (int way = 0; way < 2; ++way) {
        const bool typed = way == 0 ? TypeKeys(frame, {VK_APPS}) : TypeKeys(frame, {VK_SHIFT, VK_F10});
        HWND menu = typed ? WaitMenuWindow(processId, nullptr, 10000) : nullptr;
        if (!menu)
            return ::testing::AssertionFailure() << ways[way] << " opened no menu";
        ::Sleep(300); // painted
        ::GetWindowRect(menu, &sizes[way]);
        if (way == 1)
            kvtest::ScreenshotColours(frame, shot);
        ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        if (!kvtest::WaitUntil([&] { return !::IsWindowVisible(menu); }, 10000))
            return ::testing::AssertionFailure() << "Esc left the menu of " << ways[way] << " open";
    }
    const auto width = [](const RECT& r) { return r.right - r.left; };
    const auto height = [](const RECT& r) { return r.bottom - r.top; };
    if (width(sizes[0]) != width(sizes[1]) || height(sizes[0]) != height(sizes[1]))
        return ::testing::AssertionFailure() << "the menus differ: " << width(sizes[0]) << " x " << height(sizes[0])
                                             << " and " << width(sizes[1]) << " x " << height(sizes[1]);
    return ::testing::AssertionSuccess();
}

// The frame's command bar, which shows the main menu's titles; null when
// there is none.
inline HWND CommandBarOf(HWND frame)
{
    for (HWND child = ::FindWindowExW(frame, nullptr, TOOLBARCLASSNAMEW, nullptr); child;
         child = ::FindWindowExW(frame, child, TOOLBARCLASSNAMEW, nullptr))
        if (::GetDlgCtrlID(child) == 0xE805)
            return child;
    return nullptr;
}

// The popup of the frame's main menu with that caption ("Window"), opened
// as a user opens it: Alt and the caption's letter on the command bar. The
// popup's window; null when the bar shows no such caption or it did not open.
inline HWND OpenMainMenu(const RemoteBuffer& remote, DWORD processId, HWND frame, const std::wstring& caption)
{
    HWND bar = CommandBarOf(frame);
    // The popup's caption on the command bar, as the user sees it.
    wchar_t letter = 0;
    const int count = bar ? static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count && !letter; ++i) {
        if (!::SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(512))))
            continue;
        TBBUTTON button{};
        SIZE_T done = 0;
        ::ReadProcessMemory(remote.Process(), remote.At(512), &button, sizeof button, &done);
        const std::wstring text = ButtonTextOf(remote, bar, button.idCommand);
        if (PlainMenuText(text) == caption)
            letter = Mnemonic(text);
    }
    if (!letter)
        return nullptr;
    // Alt and the letter; pressed again while the program, busy with what
    // came before, let the popup go at once.
    HWND shown = nullptr;
    kvtest::ParkPointer();
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        ::PostMessageW(frame, WM_SYSCHAR, static_cast<WPARAM>(std::towlower(letter)), 1 << 29);
        shown = WaitMenuWindow(processId, nullptr, 10000);
        if (shown)
            ::Sleep(300);
        if (shown && !::IsWindowVisible(shown))
            shown = nullptr;
    }
    return shown;
}

// Picks an item of the frame's main menu by its texts ({"View", "My
// Computer"}, {"File", "Open", "Session..."}): the command bar's popup
// opened with Alt and its letter, each step then taken as above.
inline bool PickMainMenu(const std::string& program, const RemoteBuffer& remote, DWORD processId, HWND frame,
                         const std::vector<std::wstring>& path)
{
    if (path.size() < 2)
        return false;
    HWND shown = OpenMainMenu(remote, processId, frame, path[0]);
    if (!shown)
        return false;
    HWND opened = shown;
    shown = nullptr;
    std::vector<std::wstring> at{path[0]};
    for (size_t step = 1; step < path.size(); ++step) {
        HMENU menu = ResourceSubMenu(program, at);
        if (!menu)
            return false;
        HWND window = step == 1 ? opened : WaitMenuWindow(processId, shown);
        if (!window)
            return false;
        const MenuLayout layout = LayoutOf(menu);
        if (step == 1) {
            if (!PickInMenu(window, layout, path[step]))
                return false;
        } else {
            // A submenu opens with its first item selected.
            int downs = -1;
            bool found = false;
            for (const std::wstring& item : layout) {
                if (item.empty())
                    continue;
                ++downs;
                if (item == path[step]) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
            for (int k = 0; k < downs; ++k)
                ::PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
            ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
        }
        shown = window;
        at.push_back(path[step]);
    }
    return true;
}

} // namespace e2e
