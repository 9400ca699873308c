// The splitter (panes above and below, the bottom-aligned style, single-pane
// mode, dragging the bar), the pane container (title strip, client, close
// button) and scrolling (sizes, lines, the wheel, children moved along).
#include "framework/PaneContainer.h"
#include "framework/PatternBrush.h"
#include "framework/ScrollWindow.h"
#include "framework/SplitterWindow.h"

#include <gtest/gtest.h>

#include <windowsx.h>

namespace {

// Gives a window's rectangle in the client coordinates of parent. The null source window stands
// for the screen, and the RECT is converted as two points, its corners.
CRect RectIn(HWND wnd, HWND parent)
{
    RECT r;
    ::GetWindowRect(wnd, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return CRect(r);
}

// A top-level window that records the commands its children send up.
class CHost : public CWindowImpl<CHost> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestPaneHost")
    std::vector<UINT> commands;
    BEGIN_MSG_MAP(CHost)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // The low word is the command id; the notification code in the high word is dropped.
        commands.push_back(LOWORD(wParam));
        return 0;
    }
};

// Has no handlers of its own: its messages go straight to the scrolling base, so the test sees
// that class's behaviour alone.
class CScrolled : public CScrollWindowImpl<CScrolled> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestScrolled")
    BEGIN_MSG_MAP(CScrolled)
        CHAIN_MSG_MAP(CScrollImpl<CScrolled>)
    END_MSG_MAP()
};

// Gives each test a fresh visible host with a client area of 400 by 500. It has to be shown,
// because IsWindowVisible is true for a child only when its parents are visible too.
class PanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_host.Create(nullptr, nullptr, L"panes", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), nullptr);
        m_host.ResizeClient(400, 500);
        m_host.ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override { m_host.DestroyWindow(); }
    // Creates the child under the host at a token size. The tests move it into the splitter or
    // container, whose layout then has to give it its real rectangle.
    HWND Child()
    {
        return ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_host, nullptr, nullptr, nullptr);
    }
    CHost m_host;
};

// The positions follow from one sum: top height + 3 for the bar + bottom height = height of the
// splitter. With the bottom-aligned style a resize changes the first term and leaves the last.
TEST_F(PanesTest, TheBottomPaneKeepsItsHeightAndOnePaneCanFillTheSplitter)
{
    CHorSplitterWindow split;
    CRect area(0, 0, 400, 500);
    ASSERT_NE(split.Create(m_host, &area, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN), nullptr);
    split.SetSplitterExtendedStyle(SPLIT_BOTTOMALIGNED);
    split.SetBarWidth(3);
    split.SetMinPaneSize(100);
    HWND top = Child(), bottom = Child();
    ::SetParent(top, split);
    ::SetParent(bottom, split);
    split.SetSplitterPanes(top, bottom);
    // The bar takes 150 to 152, so the lower pane starts at 153 and is 500 - 153 = 347 high.
    split.SetSplitterPos(150);
    EXPECT_EQ(RectIn(top, split), CRect(0, 0, 400, 150));
    EXPECT_EQ(RectIn(bottom, split), CRect(0, 153, 400, 500));

    // Taller and shorter: the lower pane stays 347 high.
    split.MoveWindow(CRect(0, 0, 400, 700));
    EXPECT_EQ(RectIn(bottom, split).Height(), 347);
    // 700 - 347 - 3 = 350: the added 200 pixels all went to the upper pane.
    EXPECT_EQ(split.GetSplitterPos(), 350);
    split.MoveWindow(CRect(0, 0, 400, 600));
    EXPECT_EQ(RectIn(bottom, split).Height(), 347);
    // Each pane keeps its least size where there is room for both.
    split.SetSplitterPos(20);
    // Raised from 20 to the least pane size of 100.
    EXPECT_EQ(split.GetSplitterPos(), 100);
    split.SetSplitterPos(590);
    // Lowered from 590 to 497, which leaves the lower pane exactly its 100.
    EXPECT_EQ(split.GetSplitterPos(), 600 - 3 - 100);

    // Dragging the bar moves it.
    split.SetSplitterPos(200);
    // The press lands one pixel into the bar, which starts at 200. That distance is kept during
    // the drag, so letting go at 261 puts the bar at 260 and not at 261.
    split.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 201));
    split.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 261));
    split.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 261));
    EXPECT_EQ(split.GetSplitterPos(), 260);
    // A click off the bar does not.
    split.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 20));
    // The press at 20 was above the bar, now at 260, so no drag began and this move has no effect.
    split.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 120));
    EXPECT_EQ(split.GetSplitterPos(), 260);

    // The remaining pane takes the full height, including the strip of the bar, while the other
    // pane is hidden and not destroyed, so it can come back.
    split.SetSinglePaneMode(SPLIT_PANE_TOP);
    EXPECT_EQ(RectIn(top, split), CRect(0, 0, 400, 600));
    EXPECT_FALSE(::IsWindowVisible(bottom));
    EXPECT_TRUE(split.GetBarRect().IsRectEmpty());
    split.SetSinglePaneMode(SPLIT_PANE_NONE);
    EXPECT_TRUE(::IsWindowVisible(bottom));
    split.DestroyWindow();
}

// Checks the title strip by its own reported height, because that height is not fixed by the test,
// and then the close button with and without its style.
TEST_F(PanesTest, ThePaneContainerHoldsItsClientBelowTheTitle)
{
    CPaneContainer pane;
    ASSERT_NE(pane.Create(m_host, L"Data Storage Devices and Partitions"), nullptr);
    pane.MoveWindow(CRect(0, 0, 300, 200));
    HWND client = Child();
    ::SetParent(client, pane);
    pane.SetClient(client);
    const int title = pane.GetTitleHeight();
    EXPECT_GT(title, 10);
    EXPECT_EQ(RectIn(client, pane), CRect(0, title, 300, 200));
    EXPECT_EQ(pane.GetTitle(), L"Data Storage Devices and Partitions");

    // The close button sends its command to the parent; without it nothing.
    CRect close = pane.GetCloseButtonRect();
    ASSERT_FALSE(close.IsRectEmpty());
    // Presses just inside the button's corner. No release is sent: the press alone produces the
    // command.
    pane.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(close.left + 2, close.top + 2));
    ASSERT_EQ(m_host.commands.size(), 1u);
    EXPECT_EQ(m_host.commands[0], CPaneContainer::kCloseCommand);
    pane.SetPaneContainerExtendedStyle(PANECNT_NOCLOSEBUTTON);
    EXPECT_TRUE(pane.GetCloseButtonRect().IsRectEmpty());
    // Uses the rectangle saved before the button was removed, so the press falls where the button
    // used to be. The count stays at 1.
    pane.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(close.left + 2, close.top + 2));
    EXPECT_EQ(m_host.commands.size(), 1u);
    pane.DestroyWindow();
}

// Ten rows of 50 pixels fill contents 500 high. Each child's position in the view is therefore its
// original top minus the scroll offset, which is what the checks compare.
TEST_F(PanesTest, ScrollingMovesTheChildrenWithTheContents)
{
    CScrolled view;
    CRect area(0, 0, 300, 200);
    ASSERT_NE(view.Create(m_host, &area, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN), nullptr);
    HWND rows[10];
    for (int i = 0; i < 10; ++i) {
        rows[i] = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, i * 50, 200, 50, view, nullptr,
                                    nullptr, nullptr);
    }
    view.SetScrollSize(200, 500);
    view.SetScrollLine(0, 50);
    // Measured and not assumed, as the end positions below depend on it. With a height of 200, the
    // largest offset is 500 - 200 = 300.
    const int height = view.GetClientRect().Height();
    EXPECT_EQ(view.GetScrollPage().cy, height);

    view.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(view.GetScrollOffset().y, 50);
    // Row 1 began at 50, so one line of 50 brings it to the top edge.
    EXPECT_EQ(RectIn(rows[1], view).top, 0);
    view.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(view.GetScrollOffset().y, 500 - height);
    // At the end the last row's lower edge, 500 in the contents, meets the lower edge of the view.
    EXPECT_EQ(RectIn(rows[9], view).bottom, height);
    view.SendMessage(WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(view.GetScrollOffset().y, 0);

    // The wheel: one notch down is the system's lines (3) of 50 pixels.
    UINT lines = 3;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    // With 3 lines a notch is 150 pixels. The smaller value is expected because a larger line
    // setting would run into the end of the contents.
    EXPECT_EQ(view.GetScrollOffset().y, std::min<int>(static_cast<int>(lines) * 50, 500 - height));
    EXPECT_EQ(RectIn(rows[0], view).top, -view.GetScrollOffset().y);
    // Ten notches up is far more than was scrolled down, so the offset must stop at 0 and not turn
    // negative.
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA * 10)), 0);
    EXPECT_EQ(view.GetScrollOffset().y, 0);
    // Half a notch scrolls nothing yet; the other half does.
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)), 0);
    EXPECT_EQ(view.GetScrollOffset().y, 0);
    // Two halves of -60 add up to one full notch of -120, so the first remainder has to be kept
    // between messages.
    view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)), 0);
    EXPECT_GT(view.GetScrollOffset().y, 0);

    // Contents smaller than the view: nothing to scroll.
    view.SetScrollSize(200, 100);
    // The contents are 100 high, less than the view, so the only valid offset is 0.
    view.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(view.GetScrollOffset().y, 0);
    view.DestroyWindow();
}

TEST(PatternBrush, AMissingBitmapGivesNoBrush)
{
    EXPECT_TRUE(LoadPatternBrush(4711).IsNull());
}

} // namespace
