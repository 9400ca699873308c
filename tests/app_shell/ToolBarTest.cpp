// The tool bar's layout in [windows] and its customize dialog.
#include "ShellTestEnv.h"

#include "app/Resource.h"
#include "ui/controls/ToolBarCtrl.h"

namespace {

// Builds tool bars from a fixed table and checks which buttons they show, how their layout is
// stored, and how the customize dialog changes it. A layout is a list of row numbers in this
// table, while the control itself holds command ids, so Order and Commands are compared
// separately. It is stored as one string of large icons, label mode, count and row numbers, each
// closed by a bar. Row 0 is the separator, the one row that may appear more than once in these
// tests. The tests share one settings key, so each writes or clears its effect through that
// string.
const WCL::ToolBarButton kTable[] = {
    {-1, 0, TBSTATE_ENABLED, BTNS_SEP, L"Separator", nullptr},
    {0, 5001, TBSTATE_ENABLED, BTNS_BUTTON, L"One", L"Tip one"},
    {1, 5002, TBSTATE_ENABLED, BTNS_BUTTON, L"Two", L"Tip two"},
    {2, 5003, TBSTATE_ENABLED, BTNS_BUTTON, L"Three", L"Tip three"},
    {3, 5004, TBSTATE_ENABLED, BTNS_BUTTON, L"Four", L"Tip four"},
    {4, 5005, TBSTATE_ENABLED, BTNS_BUTTON, L"Five", L"Tip five"},
    {5, 5006, TBSTATE_ENABLED, BTNS_BUTTON, L"Six", L"Tip six"},
};
// Row numbers, not command ids: 1, 0, 2, 3 gives the commands 5001, 0, 5002, 5003.
const int32_t kDefaultOrder[] = {1, 0, 2, 3};

class ToolBarTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_parent = ::CreateWindowExW(0, L"STATIC", L"tool bar parent", WS_POPUP, 0, 0, 600, 100, nullptr, nullptr,
                                     nullptr, nullptr);
        ASSERT_TRUE(m_parent);
    }
    void TearDown() override
    {
        ::DestroyWindow(m_parent);
        ShellTest::TearDown();
    }
    WCL::ToolBarDescription Description()
    {
        WCL::ToolBarDescription d;
        d.parent = m_parent;
        d.name = u"tlbtest";
        d.table = kTable;
        // Has to equal the number of rows in kTable, as the bar gets only a pointer; the same
        // holds for defaultCount and kDefaultOrder.
        d.tableCount = 7;
        d.widthFactor = 1;
        d.defaultOrder = kDefaultOrder;
        d.defaultCount = 4;
        d.largeBitmap = IDB_LOG_LEVELS;
        d.smallBitmap = IDB_LOG_LEVELS;
        d.defaultLarge = false;
        d.defaultLabelMode = 0;
        return d;
    }
    std::vector<int32_t> Commands(WCL::CToolBarCtrl& bar)
    {
        std::vector<int32_t> ids;
        // Asked of the outer window, which passes tool bar messages on to the inner one, so this
        // also exercises the forwarding.
        int n = static_cast<int>(bar.SendMessage(TB_BUTTONCOUNT));
        for (int i = 0; i < n; ++i) {
            TBBUTTON b{};
            bar.SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
            ids.push_back(b.idCommand);
        }
        return ids;
    }
    HWND m_parent = nullptr;
};

} // namespace

TEST_F(ToolBarTest, LayoutRoundTripsThroughTheSettings)
{
    {
        // Lives in its own block, so it is gone before the second bar is made and the layout can
        // reach that one only through the settings.
        WCL::CToolBarCtrl bar(0, false, true, &GetSettings());
        ASSERT_TRUE(bar.Create(Description()));
        EXPECT_EQ(bar.Order(), (std::vector<int32_t>{1, 0, 2, 3}));
        EXPECT_EQ(Commands(bar), (std::vector<int32_t>{5001, 0, 5002, 5003}));
        bar.SetLayout({0, 2, 5}, true, 1);
    }
    // Large icons 1, label mode 1, three buttons, then rows 0, 2 and 5.
    EXPECT_EQ(GetSettings().GetString(u"windows", u"tlbtest", u""), u"1|1|3|0|2|5|");
    WCL::CToolBarCtrl bar(0, false, true, &GetSettings());
    ASSERT_TRUE(bar.Create(Description()));
    EXPECT_EQ(bar.Order(), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_TRUE(bar.LargeIcons());
    EXPECT_EQ(bar.LabelMode(), 1);
    EXPECT_EQ(Commands(bar), (std::vector<int32_t>{0, 5002, 5005}));
    // Label mode 1 puts the text beside the icon, which is the list style.
    EXPECT_TRUE(bar.Inner().GetStyle() & TBSTYLE_LIST);
    // Label mode 2: no texts.
    GetSettings().WriteString(u"windows", u"tlbtest", u"0|2|2|1|2|");
    // Reads small icons, label mode 2 and the two rows 1 and 2, that is commands 5001 and 5002.
    WCL::CToolBarCtrl plain(0, false, true, &GetSettings());
    ASSERT_TRUE(plain.Create(Description()));
    EXPECT_FALSE(plain.Inner().GetStyle() & TBSTYLE_LIST);
    // The message returns the text's length, or -1 when there is none, so both count as no text.
    // The other bar still has its texts.
    EXPECT_LE(plain.Inner().SendMessage(TB_GETBUTTONTEXTW, 5001, 0), 0);
    EXPECT_GT(bar.Inner().SendMessage(TB_GETBUTTONTEXTW, 5002, 0), 0);
    // Messages for the buttons reach the inner tool bar.
    plain.SendMessage(TB_ENABLEBUTTON, 5002, FALSE);
    EXPECT_FALSE(plain.Inner().SendMessage(TB_ISBUTTONENABLED, 5002, 0));
}

TEST_F(ToolBarTest, HostileStoredLayoutsGiveTheDefaults)
{
    // In many the count disagrees with the 601 rows that follow. In huge the count is right and
    // every row is valid, so only a limit on the count can turn it down.
    std::u16string many = u"1|1|600|", huge = u"1|1|2000|";
    for (int i = 0; i < 601; ++i)
        many += u"1|"; // one more than the count
    for (int i = 0; i < 2000; ++i)
        huge += u"0|"; // far more buttons than any tool bar holds
    const char16_t* cases[] = {
        u"1|1|5|0|2|",          // count larger than the indices
        u"1|1|1|0|2|",          // count smaller
        u"1|1|3|0|2|99|",       // index outside the table
        u"1|1|2|0|-1|",         // negative index
        u"1|7|1|0|",            // label mode outside 0-2
        u"1|-1|1|0|",
        u"1|1|2147483648|0|",   // count of 2^31
        u"x|y|z",               // letters
        u"1|1|2|a|2|",
        u"0|0|0|0|0|0",         // all zeros: count disagrees
        u"|||||",
        many.c_str(),
        huge.c_str(),
    };
    for (const char16_t* text : cases) {
        // Written before the bar is made, since the layout is read while it is being set up.
        GetSettings().WriteString(u"windows", u"tlbtest", text);
        WCL::CToolBarCtrl bar(0, false, true, &GetSettings());
        ASSERT_TRUE(bar.Create(Description()));
        EXPECT_EQ(bar.Order(), (std::vector<int32_t>{1, 0, 2, 3})) << std::string(text, text + 8);
        // Most of the strings ask for large icons in their first field, yet small ones are
        // expected: a bad layout is dropped whole, not used in part.
        EXPECT_FALSE(bar.LargeIcons());
        EXPECT_EQ(bar.LabelMode(), 0);
        EXPECT_EQ(Commands(bar).size(), 4u);
    }
}

TEST_F(ToolBarTest, CustomizeDialogEnablesItsButtonsAndSavesOnClose)
{
    WCL::CToolBarCtrl bar(0, false, true, &GetSettings());
    ASSERT_TRUE(bar.Create(Description()));
    struct Seen {
        bool add, remove, up, down;
    };
    std::vector<Seen> seen;
    int availableBefore = -1, availableAfter = -1, currentAfter = -1;
    // Customize blocks until the dialog closes, so the dialog is driven from a second thread. The
    // variables it fills are read after the join.
    std::thread driver([&] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Customize Toolbar");
        if (!dlg)
            return;
        HWND avail = ::GetDlgItem(dlg, IDC_TB_AVAILABLE), cur = ::GetDlgItem(dlg, IDC_TB_CURRENT);
        auto state = [&] {
            seen.push_back({::IsWindowEnabled(::GetDlgItem(dlg, IDC_TB_ADD)) != FALSE,
                            ::IsWindowEnabled(::GetDlgItem(dlg, IDC_TB_REMOVE)) != FALSE,
                            ::IsWindowEnabled(::GetDlgItem(dlg, IDC_TB_MOVE_UP)) != FALSE,
                            ::IsWindowEnabled(::GetDlgItem(dlg, IDC_TB_MOVE_DOWN)) != FALSE});
        };
        // LB_SETCURSEL does not notify the parent, so the dialog is sent LBN_SELCHANGE by hand;
        // without it the buttons would not be updated.
        auto select = [&](HWND list, int id, int i) {
            ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        };
        state();                              // nothing selected
        select(cur, IDC_TB_CURRENT, 0);
        state();                              // first current item
        select(cur, IDC_TB_CURRENT, 3);
        state();                              // last current item
        // Taken before the adds. The last current item stays selected during them and marks where
        // new items go.
        availableBefore = static_cast<int>(::SendMessageW(avail, LB_GETCOUNT, 0, 0));
        select(avail, IDC_TB_AVAILABLE, 0);   // the separator stays available
        Click(dlg, IDC_TB_ADD);
        select(avail, IDC_TB_AVAILABLE, 1);   // "Four" leaves the available list
        Click(dlg, IDC_TB_ADD);
        availableAfter = static_cast<int>(::SendMessageW(avail, LB_GETCOUNT, 0, 0));
        currentAfter = static_cast<int>(::SendMessageW(cur, LB_GETCOUNT, 0, 0));
        select(cur, IDC_TB_CURRENT, 0);
        Click(dlg, IDC_TB_MOVE_DOWN);
        ::SendDlgItemMessageW(dlg, IDC_TB_ICON_OPTIONS, CB_SETCURSEL, 1, 0);
        ::SendDlgItemMessageW(dlg, IDC_TB_TEXT_OPTIONS, CB_SETCURSEL, 2, 0);
        // The choices 1 and 2 made in the two combo boxes come out as large icons and label mode 2
        // once OK is clicked.
        Click(dlg, IDOK);
    });
    bar.Customize();
    driver.join();
    // Stops here if the dialog never appeared, as seen would be empty and the indexing below out
    // of range.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].add || seen[0].remove || seen[0].up || seen[0].down);
    // The first item can move down but not up; for the last one it is the other way round.
    EXPECT_TRUE(seen[1].remove && seen[1].down && !seen[1].up);
    EXPECT_TRUE(seen[2].remove && seen[2].up && !seen[2].down);
    EXPECT_EQ(availableBefore, 4); // the separator, Four, Five, Six
    // Only "Four" left the list, so 4 becomes 3, while the current list grew by two, from 4 to 6.
    EXPECT_EQ(availableAfter, 3);
    EXPECT_EQ(currentAfter, 6);
    // Both adds go before the selected last item: [1, 0, 2, 4, 0, 3]; then
    // the first moves down.
    EXPECT_EQ(bar.Order(), (std::vector<int32_t>{0, 1, 2, 4, 0, 3}));
    EXPECT_TRUE(bar.LargeIcons());
    EXPECT_EQ(bar.LabelMode(), 2);
    // Large icons 1, label mode 2, six buttons, then the rows, with the separator's 0 in it twice.
    EXPECT_EQ(GetSettings().GetString(u"windows", u"tlbtest", u""), u"1|2|6|0|1|2|4|0|3|");
    // Rebuilt at once.
    EXPECT_EQ(Commands(bar), (std::vector<int32_t>{0, 5001, 5002, 5004, 0, 5003}));
}

TEST_F(ToolBarTest, FailuresInItsHandlersReachTheErrorPath)
{
    InstallExceptionPath();
    WCL::CToolBarCtrl bar(0, false, true, &GetSettings());
    ASSERT_TRUE(bar.Create(Description()));
    // Looks like a click notice from the inner tool bar, so that sending it to the outer window
    // reaches OnNotify.
    NMHDR click{bar.Inner(), 0, static_cast<UINT>(NM_CLICK)};
    // Each name is paired with a message or resize that gets to that handler.
    const FaultCase cases[] = {
        {"CToolBarCtrl::OnSize", [&] { ::MoveWindow(bar, 0, 0, 500, 40, TRUE); }},
        {"CToolBarCtrl::OnCommand", [&] { bar.SendMessage(WM_COMMAND, 5001, reinterpret_cast<LPARAM>(bar.Inner().m_hWnd)); }},
        {"CToolBarCtrl::OnNotify", [&] { bar.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click)); }},
        {"CToolBarCtrl::OnForward", [&] { bar.SendMessage(TB_BUTTONCOUNT); }},
    };
    // The default layout has four buttons, so an answer of 4 shows that forwarding works again
    // after a failure.
    ExpectEachFaultLogged(cases, [&] { return LogText(); },
                          [&] { EXPECT_EQ(bar.SendMessage(TB_BUTTONCOUNT), 4); }); // still answering
}
