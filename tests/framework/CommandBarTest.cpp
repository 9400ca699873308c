// The command bar as a frame's menu bar, read back from the screen: a
// title is drawn highlighted while its menu is open and flat again once
// the menu has closed, opened from the bar or clicked, over a frame whose
// client view covers it (the frame then paints no background of its own).
#include "framework/CommandBarCtrl.h"
#include "framework/FrameWindow.h"

#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CBarFrame : public CFrameWindowImpl<CBarFrame> {
public:
    DECLARE_FRAME_WND_CLASS(L"KorvelisTestBarFrame", 0)
    CCommandBarCtrl bar;
    BEGIN_MSG_MAP(CBarFrame)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        CHAIN_MSG_MAP(CFrameWindowImpl<CBarFrame>)
    END_MSG_MAP()
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
    {
        LRESULT result = 0;
        if (!bar.OnParentNotify(reinterpret_cast<const NMHDR*>(lParam), result))
            handled = FALSE;
        return result;
    }
};

void Pump(int ms)
{
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<int>(end - ::GetTickCount()) > 0) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(10);
    }
}

// The window's pixels as the screen shows them.
std::vector<COLORREF> ScreenPixels(HWND wnd)
{
    RECT r{};
    ::GetWindowRect(wnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<COLORREF> pixels;
    if (w <= 0 || h <= 0)
        return pixels;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(::GetPixel(memory, x, y));
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

size_t Differing(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b)
{
    if (a.size() != b.size())
        return a.size() + b.size();
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// What the bar showed while its menu was open, read by a timer inside the
// menu's loop; the menu is closed then.
HWND g_bar = nullptr;
std::vector<COLORREF> g_whileOpen;
void CALLBACK ReadAndClose(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (!menu || !::IsWindowVisible(menu))
        return;
    ::KillTimer(nullptr, timer);
    ::UpdateWindow(g_bar);
    ::Sleep(100);
    g_whileOpen = ScreenPixels(g_bar);
    ::EndMenu();
}

} // namespace

TEST(CommandBar, ATitleIsFlatAgainOnceItsMenuHasClosed)
{
    kvtest::ParkPointer();
    CBarFrame frame;
    ASSERT_NE(frame.Create(nullptr, nullptr, L"bar", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), nullptr);
    frame.ResizeClient(500, 200);
    HMENU menu = ::CreateMenu();
    for (const wchar_t* caption : {L"&File", L"&View", L"&Help"}) {
        HMENU popup = ::CreatePopupMenu();
        ::AppendMenuW(popup, MF_STRING, 100, L"&Item");
        ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), caption);
    }
    ASSERT_NE(frame.bar.Create(frame, 0xE805), nullptr);
    ASSERT_TRUE(frame.bar.AttachMenu(menu));
    frame.m_hWndToolBar = frame.bar;
    frame.m_hWndClient = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame, nullptr,
                                           nullptr, nullptr);
    frame.bar.SetWindowPos(nullptr, 0, 0, 500, frame.bar.GetIdealHeight(), SWP_NOZORDER | SWP_NOACTIVATE);
    frame.UpdateLayout();
    frame.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    frame.ShowWindow(SW_SHOW);
    frame.UpdateWindow();
    Pump(300);
    g_bar = frame.bar;
    const std::vector<COLORREF> flat = ScreenPixels(frame.bar);
    ASSERT_FALSE(flat.empty());

    // Each title in turn: highlighted while open, flat once closed.
    for (int title = 0; title < 3; ++title) {
        SCOPED_TRACE(title);
        g_whileOpen.clear();
        ::SetTimer(nullptr, 0, 50, &ReadAndClose);
        frame.bar.OpenPopup(title);
        EXPECT_EQ(frame.bar.GetOpenPopup(), -1);
        EXPECT_GT(Differing(g_whileOpen, flat), 0u);
        Pump(300);
        EXPECT_EQ(Differing(ScreenPixels(frame.bar), flat), 0u);
    }
    // Clicked, as a pen or a click that came without a move over it: the
    // tool bar marks the title but never hears the pointer leave it.
    for (int title = 0; title < 3; ++title) {
        SCOPED_TRACE(title);
        RECT r{};
        frame.bar.SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(title), reinterpret_cast<LPARAM>(&r));
        g_whileOpen.clear();
        ::SetTimer(nullptr, 0, 50, &ReadAndClose);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::PostMessageW(frame.bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(frame.bar, WM_LBUTTONUP, 0, at);
        Pump(600);
        EXPECT_GT(Differing(g_whileOpen, flat), 0u);
        EXPECT_EQ(Differing(ScreenPixels(frame.bar), flat), 0u);
    }
    frame.DestroyWindow();
    ::DestroyMenu(menu);
}
