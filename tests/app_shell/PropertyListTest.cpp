// The property list: rows painted into a memory DC, expansion flags and the
// stored expanded states of [wnd_explorer].
#include "ShellTestEnv.h"

#include "framework/Gdi.h"
#include "tests/support/DrawnText.h"
#include "ui/controls/PropertyListCtrl.h"
#include "ui/controls/TextPainter.h"

#include <memory>

namespace {

// Counts exact matches only, so it suits solid fills such as the group band; smoothed text is
// measured with FindInk instead. Right and bottom are exclusive, as in a Win32 RECT, and an empty
// rectangle gives 0.
int CountColour(const CMemoryDC& dc, COLORREF colour, const RECT& area)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += dc.Pixel(x, y) == colour;
    return n;
}

// Holds a real list of 400 by 200 pixels in a popup that is never shown. Tests read its painting
// from a memory DC through Print, and they keep ownership of the items, since InsertItems is
// handed raw pointers.
class PropertyListTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The tree view and header window classes have to be registered before the list is created
        // on top of them.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        m_parent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 420, 240, nullptr, nullptr, nullptr,
                                     nullptr);
        ASSERT_TRUE(m_parent);
        CRect r(0, 0, 400, 200);
        ASSERT_TRUE(m_list.Create(m_parent, &r, nullptr, WS_CHILD | WS_VISIBLE));
        m_list.InsertColumn(0, L"Name", HDF_LEFT, 100);
        m_list.InsertColumn(1, L"Value", HDF_LEFT, 100);
        // As the last column this one is stretched: with 400 pixels and two columns of 100 before
        // it, 200 are left, whatever width is asked for here.
        m_list.InsertColumn(2, L"Description", HDF_LEFT, 100);
    }
    void TearDown() override
    {
        m_list.DeleteAllItems();
        ::DestroyWindow(m_parent);
        ShellTest::TearDown();
    }
    void Print(CMemoryDC& dc)
    {
        // Wipes what an earlier Print left, so a second check on the same DC sees only the new
        // painting.
        dc.Fill(RGB(1, 2, 3));
        // Sent to the tree itself, not to the list around it, so the DC holds the tree's client
        // area and row rectangles from GetRowRect are used on it without an offset.
        m_list.Tree().SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)),
                                  PRF_CLIENT | PRF_ERASEBKGND);
    }
    HWND m_parent = nullptr;
    CPropertyListCtrl m_list;
};

// Returns one group with a single child, owned by the caller. The child's eight wide letters leave
// enough ink in the value cell for the tests' threshold of 20 pixels.
std::unique_ptr<CPropertyItem> Group(const char16_t* name, uint16_t flags, uint16_t childFlags)
{
    auto g = std::make_unique<CPropertyItem>(name, u"", u"", flags);
    g->AddChild(new CPropertyItem(u"Prop", u"WWWWWWWW", u"desc", childFlags));
    return g;
}

} // namespace

TEST_F(PropertyListTest, GroupBandBadValueAndTheLastColumnsWidth)
{
    auto group = Group(u"Group", CPropertyItem::kExpanded, CPropertyItem::kGood | CPropertyItem::kBad);
    m_list.InsertItems({group.get()});
    // The item's treeItem is filled by InsertItems, and the row rectangles below are looked up
    // through it.
    ASSERT_TRUE(group->treeItem);
    CMemoryDC dc(400, 200);
    Print(dc);
    RECT groupRow{}, propRow{};
    ASSERT_TRUE(m_list.GetRowRect(static_cast<HTREEITEM>(group->treeItem), groupRow));
    ASSERT_TRUE(m_list.GetRowRect(static_cast<HTREEITEM>(group->GetChild(0)->treeItem), propRow));
    EXPECT_EQ(groupRow.right, 400);
    // The band spans the group row; the value is red (flags 3: bad wins), never green.
    EXPECT_GT(CountColour(dc, CPropertyListCtrl::kGroupColour, groupRow), (400 - groupRow.left) * 4);
    // The value column: column 0 covers x 0 to 99, so column 1 covers 100 to 199.
    RECT value{100, propRow.top, 200, propRow.bottom};
    // Text pixels of each colour: nearer it than the row's back, its lines
    // and the other colour (whatever the font's smoothing makes of them).
    const auto ink = [&](COLORREF colour, COLORREF other) {
        // Reads the DC at the time of the call, so the same lambda serves again after the second
        // Print.
        return kvtest::FindInk(dc, value, colour, {m_list.GetBackColour(), CPropertyListCtrl::kLineColour, other})
            .pixels;
    };
    EXPECT_GT(ink(CPropertyListCtrl::kBadColour, CPropertyListCtrl::kGoodColour), 20);
    EXPECT_EQ(ink(CPropertyListCtrl::kGoodColour, CPropertyListCtrl::kBadColour), 0);
    // Grid lines: below each row and right of each column.
    EXPECT_EQ(dc.Pixel(150, propRow.bottom - 1), CPropertyListCtrl::kLineColour);
    // Taken at half the row's height, clear of the horizontal line at its bottom. Column 0 is 100
    // wide and its line is expected at x = 98.
    EXPECT_EQ(dc.Pixel(98, (propRow.top + propRow.bottom) / 2), CPropertyListCtrl::kLineColour);

    // Good only: green.
    group->GetChild(0)->flags = CPropertyItem::kGood;
    // Repainting is enough after the flags change: the colour is picked from the item while
    // drawing, with no need to insert it again.
    Print(dc);
    EXPECT_GT(ink(CPropertyListCtrl::kGoodColour, CPropertyListCtrl::kBadColour), 20);
    EXPECT_EQ(ink(CPropertyListCtrl::kBadColour, CPropertyListCtrl::kGoodColour), 0);

    // The last column takes the rest, at least 20 pixels.
    ::MoveWindow(m_list, 0, 0, 380, 200, TRUE);
    // The first two columns keep their 100 pixels each, which leaves 180.
    EXPECT_EQ(m_list.Header().GetItemWidth(2), 380 - 200);
    ::MoveWindow(m_list, 0, 0, 150, 200, TRUE);
    // Here the rest would be 150 - 200 = -50, so the minimum applies.
    EXPECT_EQ(m_list.Header().GetItemWidth(2), 20);
}

TEST_F(PropertyListTest, EmptyTreeShowsTheEmptyText)
{
    m_list.InsertItems({});
    CMemoryDC dc(400, 200);
    Print(dc);
    // In the list's empty-text font, centred.
    const CTextPainter font(L"tahoma", 12, CPropertyListCtrl::kEmptyTextColour, m_list.GetBackColour());
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 80, 400, 120), font.GetFont(), L"No data to show in this view",
                                  CPropertyListCtrl::kEmptyTextColour, {m_list.GetBackColour()}));
    // A single row must make the message vanish from the same strip.
    auto group = Group(u"G", 0, 0);
    m_list.InsertItems({group.get()});
    Print(dc);
    // Black is named as a rival colour so that dark pixels are not counted as ink of the message.
    EXPECT_EQ(kvtest::FindInk(dc, CRect(0, 80, 400, 120), CPropertyListCtrl::kEmptyTextColour,
                              {m_list.GetBackColour(), RGB(0, 0, 0)})
                  .pixels,
              0);
}

TEST_F(PropertyListTest, StoredStatesExpandGroupsAndCollapsingClearsTheFlag)
{
    // One number per child in order; 4 is the expanded bit.
    GetSettings().WriteString(u"wnd_explorer", u"drv", u"4|0|4");
    CPropertyItem root(u"root", u"", u"", 0);
    // The middle group starts expanded and the outer two collapsed, so every stored entry has to
    // change its group's state.
    for (int i = 0; i < 3; ++i)
        root.AddChild(Group(u"G", i == 1 ? CPropertyItem::kExpanded : 0, 0).release());
    // Must come before InsertItems, which expands the tree's rows according to the flags.
    root.LoadState(GetSettings(), u"drv");
    m_list.InsertItems(root.ChildPointers());
    // Asks the tree control rather than the item's flag, so the two can be checked separately.
    auto expanded = [&](int i) {
        return (m_list.Tree().GetItemState(static_cast<HTREEITEM>(root.GetChild(i)->treeItem), TVIS_EXPANDED) &
                TVIS_EXPANDED) != 0;
    };
    EXPECT_TRUE(expanded(0));
    EXPECT_FALSE(expanded(1));
    EXPECT_TRUE(expanded(2));
    // The user collapses the first group.
    HTREEITEM first = static_cast<HTREEITEM>(root.GetChild(0)->treeItem);
    // The minus key acts on the caret item, so the group is selected first. Going through the
    // keyboard makes the tree notify the list as it does for a user.
    m_list.Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
    m_list.Tree().SendMessage(WM_KEYDOWN, VK_SUBTRACT, 0);
    EXPECT_FALSE(expanded(0));
    EXPECT_EQ(root.GetChild(0)->flags & CPropertyItem::kExpanded, 0);
    m_list.DeleteAllItems();
}

TEST(PropertyItemState, OnlyTheExpandedBitIsTakenFromHostileTexts)
{
    // The flags expected for the three children, which start at 2 (bad), 1 (good) and 0.
    struct Case {
        const char16_t* text;
        uint16_t expected[3];
    };
    std::u16string many;
    for (int i = 0; i < 500; ++i)
        many += u"4|";
    // Only bit 4 of each number counts. For 7, the bits 1 and 2 are dropped, so the third child
    // ends at 4, not 7. Out-of-range numbers act by their low bits: 2147483648 has bit 4 clear, -4
    // has it set, and 4294967300 is 2^32 + 4, so it is set too. The 500 entries show that a
    // surplus is ignored.
    const Case cases[] = {
        {u"4|0|4", {4 | 2, 1, 4}},
        {u"7|7|7", {4 | 2, 4 | 1, 4}},         // colour bits stay as the node set them
        {u"abc|4", {2, 4 | 1, 0}},             // not a number: not expanded; missing: unchanged
        {u"2147483648|-4|4294967300", {2, 4 | 1, 4}},
        {u"||||", {2, 1, 0}},
        {many.c_str(), {4 | 2, 4 | 1, 4}},
        {u"", {2, 1, 0}},                      // empty: nothing changes
    };
    for (const Case& c : cases) {
        CProfile& s = GetSettings();
        s.WriteString(u"wnd_explorer", u"k", c.text);
        // Built anew for each case, so no flag carries over from the one before.
        CPropertyItem root(u"r", u"", u"", 0);
        root.AddChild(new CPropertyItem(u"a", u"", u"", CPropertyItem::kBad));
        root.AddChild(new CPropertyItem(u"b", u"", u"", CPropertyItem::kGood));
        root.AddChild(new CPropertyItem(u"c", u"", u"", 0));
        root.LoadState(s, u"k");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(root.GetChild(i)->flags, c.expected[i]) << i;
    }
}

TEST_F(PropertyListTest, FailuresInItsHandlersAndCustomDrawReachTheErrorPath)
{
    InstallExceptionPath();
    auto group = Group(u"Group", CPropertyItem::kExpanded, 0);
    m_list.InsertItems({group.get()});
    ASSERT_TRUE(group->treeItem);
    HWND tree = m_list.Tree();
    CMemoryDC dc(400, 200);
    HDITEMW width{};
    width.mask = HDI_WIDTH;
    // Differs from the column's 100 pixels, so the header has a real change to report.
    width.cxy = 120;
    // Pairs each handler's name with an action that reaches it. The resize uses 390 because an
    // unchanged size would send no WM_SIZE, and the expansion case collapses the group first so
    // that the plus key has something to expand.
    const FaultCase cases[] = {
        {"CPropertyListCtrl::OnSize", [&] { ::MoveWindow(m_list, 0, 0, 390, 200, TRUE); }},
        {"CPropertyListCtrl::OnRepaint", [&] { m_list.SendMessage(WM_ENABLE, TRUE); }},
        {"CPropertyListCtrl::OnScroll", [&] { m_list.SendMessage(WM_VSCROLL, SB_LINEDOWN); }},
        {"CPropertyListCtrl::OnItemExpanded",
         [&] {
             ::SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(group->treeItem));
             ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(group->treeItem));
             ::SendMessageW(tree, WM_KEYDOWN, VK_ADD, 0);
         }},
        {"CPropertyListCtrl::OnHeaderChanged",
         [&] { m_list.Header().SendMessage(HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&width)); }},
        {"CPropertyListCtrl::OnPrePaint", [&] { Print(dc); }},
        {"CPropertyListCtrl::OnItemPrePaint", [&] { Print(dc); }},
        {"CPropertyListCtrl::OnItemPostPaint", [&] { Print(dc); }},
        {"CPropertyListCtrl::OnPostPaint", [&] { Print(dc); }},
        {"CPropertyTreeRouter::OnMouse", [&] { ::SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)); }},
        {"CPropertyListCtrl::OnTreeMouse", [&] { ::SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(6, 6)); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); }, [&] {
        // The list goes on drawing.
        Print(dc);
        RECT row{};
        ASSERT_TRUE(m_list.GetRowRect(static_cast<HTREEITEM>(group->treeItem), row));
        // A loose floor, since the cases change the list's width and the first column's; it only
        // proves that the band is still painted.
        EXPECT_GT(CountColour(dc, CPropertyListCtrl::kGroupColour, row), 100);
    });
}
