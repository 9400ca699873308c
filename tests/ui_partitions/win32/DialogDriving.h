#pragma once
// Driving a dialog of the partition family as a user would: texts read and
// typed, buttons pressed, and a screenshot of it judged not one colour.
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dialogtest {

inline std::wstring Item(HWND dialog, int id) { return kvtest::WindowText(::GetDlgItem(dialog, id)); }

inline void Type(HWND dialog, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

inline void Press(HWND dialog, int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A screenshot of the window (import), not one colour. The window is put
// above the others on the shared display first and painted.
inline void Screenshot(HWND wnd, const std::string& name)
{
    ::SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::Sleep(300);
    const std::string shot = kvtest::ScratchDir("ed-shots") + "/" + name + ".png";
    EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 8) << shot;
    ::SetWindowPos(wnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

} // namespace dialogtest
