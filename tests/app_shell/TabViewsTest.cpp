// The tab views control: views follow the selected tab, tabs go with their
// views, and the close button closes only on a release over it.
#include "ShellTestEnv.h"

#include "framework/Gdi.h"
#include "framework/WindowImpl.h"
#include "ui/controls/TabViewsCtrl.h"

namespace {

// Drives the tab control with real child windows and checks that the selected view alone is shown,
// through adding, removing, destroying and closing. The fixture builds a parent, the control and
// five hidden views, in that order, since the parent must exist first. The parent reflects
// notifications back to the control, which handles its own tab changes that way, and it counts the
// notices sent when a tab is removed. Tests either call the control directly or send its windows
// the messages a mouse would cause.
class CReflectingParent : public CWindowImpl<CReflectingParent> {
public:
    DECLARE_WND_CLASS(L"KvTestTabParent")
    int removedNotices = 0;
    BEGIN_MSG_MAP(CReflectingParent)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
    LRESULT OnParentNotify(UINT, WPARAM wParam, LPARAM, BOOL& handled)
    {
        if (wParam == 16)
            ++removedNotices;
        // Lets the message go on through the rest of the map after it has been counted.
        handled = FALSE;
        return 0;
    }
};

class TabViewsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The tab class has to be registered before a control of that class can be created.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES};
        ::InitCommonControlsEx(&icc);
        CRect r(0, 0, 500, 300);
        ASSERT_TRUE(m_parent.Create(nullptr, &r, L"tabs", WS_POPUP));
        ASSERT_TRUE(m_tabs.Create(m_parent, CRect(0, 0, 480, 280), true));
        for (int i = 0; i < 5; ++i) {
            std::wstring name = L"view " + std::to_wstring(i);
            // Created without WS_VISIBLE, so a view that shows later was shown by the control. The
            // window text becomes the tab's caption.
            m_views[i] = ::CreateWindowExW(0, L"STATIC", name.c_str(), WS_CHILD, 0, 0, 10, 10, m_parent, nullptr,
                                           nullptr, nullptr);
        }
    }
    void TearDown() override
    {
        // Destroying the parent takes the control and the views still alive with it, as they are
        // its children.
        m_parent.DestroyWindow();
        ShellTest::TearDown();
    }
    void AddAll()
    {
        for (HWND v : m_views)
            ASSERT_TRUE(m_tabs.AddView(v));
    }
    // Reads the view's own style bit. IsWindowVisible would be false for all of them, because the
    // parent is created hidden.
    bool Shown(int i) { return (::GetWindowLongPtrW(m_views[i], GWL_STYLE) & WS_VISIBLE) != 0; }
    CReflectingParent m_parent;
    CTabViewsCtrl m_tabs;
    HWND m_views[5] = {};
};

} // namespace

TEST_F(TabViewsTest, RemovingTabsSelectsTheOneBefore)
{
    struct Case {
        int selected, removed, expectedSelected;
    };
    // Selected, removed, expected. {3, 3, 2} falls back to the tab before; {0, 0, 0} has none
    // before and takes the new first; {4, 2, 3} keeps the same view, whose index drops by one; {1,
    // 3, 1} is not touched.
    const Case cases[] = {{3, 3, 2}, {0, 0, 0}, {1, 1, 0}, {4, 2, 3}, {1, 3, 1}};
    for (const Case& c : cases) {
        // Every case starts again from five tabs. The view windows outlive the removal, so AddAll
        // can use them again.
        m_tabs.RemoveAllViews();
        AddAll();
        m_tabs.SelectViewAt(c.selected);
        std::vector<HWND> remaining(std::begin(m_views), std::end(m_views));
        remaining.erase(remaining.begin() + c.removed);
        // Counted after the clean-up above, so that only the single removal is measured.
        int notices = m_parent.removedNotices;
        EXPECT_TRUE(m_tabs.RemoveViewAt(c.removed));
        EXPECT_EQ(m_parent.removedNotices, notices + 1);
        EXPECT_EQ(m_tabs.GetCurSel(), c.expectedSelected) << c.selected << " " << c.removed;
        EXPECT_EQ(m_tabs.GetCurrentView(), remaining[static_cast<size_t>(c.expectedSelected)]);
        EXPECT_FALSE(Shown(c.removed));
        for (size_t i = 0; i < remaining.size(); ++i)
            EXPECT_EQ((::GetWindowLongPtrW(remaining[i], GWL_STYLE) & WS_VISIBLE) != 0,
                      static_cast<int>(i) == c.expectedSelected);
    }
    // Four tabs are left after the last case, so 7 and -1 are both outside the range and nothing
    // is removed.
    EXPECT_FALSE(m_tabs.RemoveViewAt(7));
    EXPECT_FALSE(m_tabs.RemoveViewAt(-1));
    EXPECT_EQ(m_tabs.SelectViewAt(9), -1);
}

TEST_F(TabViewsTest, LastTabGoneHidesTheControlAndInsertingDoesNotSelect)
{
    EXPECT_FALSE(m_tabs.IsWindowVisible());
    ASSERT_TRUE(m_tabs.InsertView(m_views[0], -1, 4130));
    // The style bit again, because the parent stays hidden. A first tab makes the control show
    // itself.
    EXPECT_TRUE((m_tabs.GetStyle() & WS_VISIBLE) != 0);
    EXPECT_FALSE(Shown(0));
    // A tab exists but none is selected yet, and that gives a null view.
    EXPECT_EQ(m_tabs.GetCurrentView(), nullptr);
    m_tabs.SelectViewAt(0);
    EXPECT_TRUE(Shown(0));
    ASSERT_TRUE(m_tabs.AddView(m_views[1]));
    EXPECT_EQ(m_tabs.GetCurrentView(), m_views[0]);
    EXPECT_FALSE(Shown(1));
    CTabViewsCtrl::ViewRecord rec;
    ASSERT_TRUE(m_tabs.GetViewAt(0, rec));
    EXPECT_EQ(rec.value, 4130u);
    EXPECT_EQ(rec.caption, L"view 0");
    EXPECT_FALSE(m_tabs.GetViewAt(2, rec));
    ::SetWindowTextW(m_views[1], L"renamed");
    // The window text changed after the tab was made; this call takes it over into the tab.
    m_tabs.UpdateCaption(m_views[1]);
    EXPECT_EQ(m_tabs.GetItemText(1), L"renamed");
    EXPECT_TRUE(m_tabs.RemoveView(m_views[0]));
    EXPECT_TRUE(m_tabs.RemoveView(m_views[1]));
    // Its tab is already gone, so a second removal fails, though the window itself still exists.
    EXPECT_FALSE(m_tabs.RemoveView(m_views[1]));
    EXPECT_EQ(m_tabs.GetCurrentView(), nullptr);
    EXPECT_FALSE((m_tabs.GetStyle() & WS_VISIBLE) != 0);
}

TEST_F(TabViewsTest, DestroyedViewLosesItsTab)
{
    AddAll();
    m_tabs.SelectViewAt(2);
    ::DestroyWindow(m_views[2]);
    // The control was not told by the test: by the time DestroyWindow returns, the tab is gone and
    // the selection has moved from 2 to 1.
    EXPECT_EQ(m_tabs.GetViewCount(), 4u);
    EXPECT_EQ(m_tabs.FindView(m_views[2]), -1);
    EXPECT_EQ(m_tabs.GetCurrentView(), m_views[1]);
}

TEST_F(TabViewsTest, CloseButtonClosesOnlyOnAReleaseOverIt)
{
    AddAll();
    m_tabs.SelectViewAt(1);
    HWND button = m_tabs.CloseButton();
    ASSERT_TRUE(button);
    // Pressed, then the mouse leaves before the release: nothing closes.
    ::SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Shows that the press was taken; otherwise the unchanged count below would prove nothing.
    EXPECT_TRUE(m_tabs.CloseButton().IsPressed());
    ::SendMessageW(button, WM_MOUSELEAVE, 0, 0);
    ::SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(40, 40));
    EXPECT_EQ(m_tabs.GetViewCount(), 5u);
    // Pressed and released over it: the selected tab closes.
    ::SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(m_tabs.GetViewCount(), 4u);
    EXPECT_EQ(m_tabs.FindView(m_views[1]), -1);
    // View 1 was selected and closed, so the tab before it takes over.
    EXPECT_EQ(m_tabs.GetCurrentView(), m_views[0]);
}

TEST_F(TabViewsTest, FailuresInItsHandlersReachTheErrorPath)
{
    InstallExceptionPath();
    AddAll();
    HWND button = m_tabs.CloseButton();
    ASSERT_TRUE(button);
    // An off-screen surface for the drawing handlers, used by the WM_DRAWITEM, OCM_DRAWITEM and
    // WM_ERASEBKGND cases.
    CMemoryDC dc(100, 40);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_BUTTON;
    draw.hwndItem = button;
    draw.hDC = dc;
    draw.rcItem = RECT{0, 0, 16, 16};
    // Sent straight to the control as OCM_NOTIFY, the form in which the parent reflects it.
    NMHDR change{m_tabs, 0, static_cast<UINT>(TCN_SELCHANGE)};
    // Each case pairs a handler's name with an action that reaches it. The resize uses 470 by 270
    // because an unchanged size would send no WM_SIZE.
    const FaultCase cases[] = {
        {"CTabViewsCtrl::OnReflectedNotify", [&] { m_tabs.SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&change)); }},
        {"CTabViewsCtrl::OnSize", [&] { ::MoveWindow(m_tabs, 0, 0, 470, 270, TRUE); }},
        {"CTabViewsCtrl::OnEraseBackground", [&] { m_tabs.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<HDC>(dc))); }},
        {"CTabViewsCtrl::OnParentNotify", [&] { m_tabs.SendMessage(WM_PARENTNOTIFY, WM_CREATE, 0); }},
        {"CTabViewsCtrl::OnCommand", [&] { m_tabs.SendMessage(WM_COMMAND, 4321, 0); }},
        {"CTabViewsCtrl::OnDrawItem", [&] { m_tabs.SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)); }},
        {"CTabCloseButton::OnButtonDown", [&] { ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }},
        {"CTabCloseButton::OnButtonUp", [&] { ::SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(40, 40)); }},
        {"CTabCloseButton::OnDrawItem", [&] { ::SendMessageW(button, OCM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)); }},
        {"CTabCloseButton::OnPaint", [&] { ::SendMessageW(button, WM_PAINT, 0, 0); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    // The control goes on working.
    ::SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(40, 40));
    // The releases above were at (40, 40), off the button, so no tab was closed along the way.
    EXPECT_EQ(m_tabs.GetViewCount(), 5u);
    m_tabs.SelectViewAt(2);
    EXPECT_EQ(m_tabs.GetCurrentView(), m_views[2]);
    EXPECT_TRUE(Shown(2));
}
