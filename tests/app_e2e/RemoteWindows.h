#pragma once
// Reading and driving the windows of the program under test from this
// process: a buffer in the program's address space for the common
// controls' structures, its top-level windows by caption, child windows by
// class, clicks and keys. A dialog's buttons are clicked by the text they
// show (kvtest::ClickDialogButton).
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

inline bool StartsWith(const std::wstring& text, const std::wstring& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// A buffer in the program's address space: the common controls read and
// write the structures a message points to in their own process.
class RemoteBuffer {
public:
    static constexpr size_t kSize = 64 * 1024;
    explicit RemoteBuffer(HANDLE process) : m_process(process)
    {
        m_base = static_cast<char*>(
            ::VirtualAllocEx(process, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteBuffer()
    {
        if (m_base)
            ::VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Valid() const { return m_base != nullptr; }
    HANDLE Process() const { return m_process; }
    // The remote address of an offset into the buffer.
    char* At(size_t offset) const { return m_base + offset; }
    void Write(size_t offset, const void* data, size_t size) const
    {
        SIZE_T done = 0;
        ::WriteProcessMemory(m_process, m_base + offset, data, size, &done);
    }
    std::wstring ReadText(size_t offset, size_t chars) const
    {
        std::wstring text(chars, L'\0');
        SIZE_T done = 0;
        ::ReadProcessMemory(m_process, m_base + offset, text.data(), chars * sizeof(wchar_t), &done);
        text.resize(::wcsnlen(text.c_str(), chars));
        return text;
    }

    // The label of a tree item.
    std::wstring TreeItemText(HWND tree, HTREEITEM item) const
    {
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = reinterpret_cast<wchar_t*>(At(kTextAt));
        tv.cchTextMax = kTextChars;
        Write(0, &tv, sizeof tv);
        if (!::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(At(0))))
            return L"";
        return ReadText(kTextAt, kTextChars);
    }
    // The label's rectangle of a tree item, in the tree's client area.
    bool TreeItemRect(HWND tree, HTREEITEM item, RECT& rect) const
    {
        Write(0, &item, sizeof item);
        if (!::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(At(0))))
            return false;
        SIZE_T done = 0;
        return ::ReadProcessMemory(m_process, At(0), &rect, sizeof rect, &done) && done == sizeof rect;
    }
    // The rectangle of a tab, in the tab control's client area.
    bool TabRect(HWND tabs, int index, RECT& rect) const
    {
        if (!::SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(At(0))))
            return false;
        SIZE_T done = 0;
        return ::ReadProcessMemory(m_process, At(0), &rect, sizeof rect, &done) && done == sizeof rect;
    }
    // The text of a cell of a list view.
    std::wstring ListItemText(HWND list, int row, int column) const
    {
        LVITEMW lv{};
        lv.iSubItem = column;
        lv.pszText = reinterpret_cast<wchar_t*>(At(kTextAt));
        lv.cchTextMax = kTextChars;
        Write(0, &lv, sizeof lv);
        ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(At(0)));
        return ReadText(kTextAt, kTextChars);
    }
    // The text of a header's item.
    std::wstring HeaderItemText(HWND header, int index) const
    {
        HDITEMW item{};
        item.mask = HDI_TEXT;
        return ItemText(header, HDM_GETITEMW, index, item);
    }
    // The text of a tab.
    std::wstring TabItemText(HWND tabs, int index) const
    {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        return ItemText(tabs, TCM_GETITEMW, index, item);
    }
    // The text of a status bar's pane.
    std::wstring StatusText(HWND status, int pane) const
    {
        const wchar_t none = 0;
        Write(kTextAt, &none, sizeof none);
        ::SendMessageW(status, SB_GETTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(At(kTextAt)));
        return ReadText(kTextAt, kTextChars);
    }

private:
    static constexpr size_t kTextAt = 1024;
    static constexpr int kTextChars = 4096;
    // An item whose text the control copies into the buffer (empty when it
    // copies none).
    template <class Item>
    std::wstring ItemText(HWND control, UINT message, int index, Item item) const
    {
        item.pszText = reinterpret_cast<wchar_t*>(At(kTextAt));
        item.cchTextMax = kTextChars;
        const wchar_t none = 0;
        Write(kTextAt, &none, sizeof none);
        Write(0, &item, sizeof item);
        ::SendMessageW(control, message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(At(0)));
        return ReadText(kTextAt, kTextChars);
    }
    HANDLE m_process;
    char* m_base = nullptr;
};

struct sTopSearch {
    DWORD processId;
    const std::wstring* start;
    HWND found;
};

inline BOOL CALLBACK MatchCaptionStart(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sTopSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    if (pid != s->processId || !::IsWindowVisible(wnd) || !StartsWith(kvtest::WindowText(wnd), *s->start))
        return TRUE;
    s->found = wnd;
    return FALSE;
}

// A visible top-level window of the process whose caption starts with the
// text; null when there is none now.
inline HWND TopWindowNow(DWORD processId, const std::wstring& start)
{
    sTopSearch s{processId, &start, nullptr};
    ::EnumWindows(&MatchCaptionStart, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

inline HWND WaitForTopWindow(DWORD processId, const std::wstring& start)
{
    HWND found = nullptr;
    kvtest::WaitUntil([&] { return (found = TopWindowNow(processId, start)) != nullptr; });
    return found;
}

struct sDescendantSearch {
    const wchar_t* className;
    const wchar_t* parentClass;
    const std::wstring* textStart;
    HWND found;
};

inline bool HasClass(HWND wnd, const wchar_t* className)
{
    wchar_t cls[256];
    return ::GetClassNameW(wnd, cls, 256) && _wcsicmp(cls, className) == 0;
}

inline BOOL CALLBACK MatchDescendant(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sDescendantSearch*>(param);
    if (!HasClass(wnd, s->className) || !::IsWindowVisible(wnd))
        return TRUE;
    if (s->parentClass && !HasClass(::GetParent(wnd), s->parentClass))
        return TRUE;
    if (s->textStart && !StartsWith(kvtest::WindowText(wnd), *s->textStart))
        return TRUE;
    s->found = wnd;
    return FALSE;
}

// A visible window anywhere below the parent with the class, the class of
// its own parent (null: any) and a text that starts so (null: any).
inline HWND Descendant(HWND parent, const wchar_t* className, const wchar_t* parentClass = nullptr,
                const std::wstring* textStart = nullptr)
{
    sDescendantSearch s{className, parentClass, textStart, nullptr};
    ::EnumChildWindows(parent, &MatchDescendant, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// A visible dialog of the process whose caption holds the text; null when none now.
inline HWND DialogWithCaptionPart(DWORD processId, const std::wstring& part)
{
    struct sFind {
        DWORD pid;
        const std::wstring* part;
        HWND found;
    } find{processId, &part, nullptr};
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<sFind*>(param);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(wnd, &pid);
            if (pid == f->pid && ::IsWindowVisible(wnd) && HasClass(wnd, L"#32770") &&
                kvtest::WindowText(wnd).find(*f->part) != std::wstring::npos) {
                f->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// The entries of a combo box of the program, top to bottom, and the chosen one.
inline std::vector<std::wstring> ComboItems(HWND combo, std::wstring* chosen = nullptr)
{
    std::vector<std::wstring> items;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t entry[64] = L"";
        if (::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 64)
            ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        items.push_back(entry);
    }
    const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (chosen)
        *chosen = at >= 0 && at < count ? items[static_cast<size_t>(at)] : L"";
    return items;
}

// A left click at a point of a window's client area.
inline void ClickAt(HWND wnd, int x, int y)
{
    ::PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Keys typed as a user types them, into the program's focused control:
// its window brought to the front, then the keys pressed in order and
// released in reverse ({VK_SHIFT, VK_F10} is Shift+F10). False when the
// window did not come to the front or the keys were not taken.
inline bool TypeKeys(HWND frame, std::initializer_list<WORD> keys)
{
    ::SetForegroundWindow(frame);
    if (!kvtest::WaitUntil([&] { return ::GetForegroundWindow() == frame; }, 10000))
        return false;
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        input.push_back(down);
    }
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *--key;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    return ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)) == input.size();
}

inline void Press(HWND wnd, UINT key)
{
    ::PostMessageW(wnd, WM_KEYDOWN, key, 0);
    ::PostMessageW(wnd, WM_KEYUP, key, 0xC0000001);
}

} // namespace e2e
