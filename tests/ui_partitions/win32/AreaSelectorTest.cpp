// The sector-range selector as a window: markers drawn where the section
// map puts the selection, drags that snap to section edges and keep the
// markers 20 pixels apart, every change sent to the parent, clicks off the
// markers passed on, and the sections view that takes no drags.
#include "framework/Gdi.h"
#include "tests/support/WindowDriver.h"
#include "ui/partitions/win32/AreaSelectorCtrl.h"

#include <gtest/gtest.h>

#include <windowsx.h>

namespace {

class CRecorder : public CWindowImpl<CRecorder> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestSelectorParent")
    std::vector<std::pair<int64_t, int64_t>> changes;
    std::vector<POINT> clicks;
    BEGIN_MSG_MAP(CRecorder)
        MESSAGE_HANDLER(WM_APP_AREA_CHANGED, OnChanged)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClick)
    END_MSG_MAP()
    LRESULT OnChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        const auto* range = reinterpret_cast<const int64_t*>(wParam);
        changes.push_back({range[0], range[1]});
        return 0;
    }
    LRESULT OnClick(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        clicks.push_back(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
};

class SelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_parent.Create(nullptr, nullptr, L"selector", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), nullptr);
        m_parent.ResizeClient(300, 60);
        m_parent.ShowWindow(SW_SHOWNOACTIVATE);
        // A bar of 287 pixels: 7 on the left and 6 on the right are margins.
        ASSERT_NE(m_selector.Create(m_parent, CRect(0, 0, 300, 30), 0, 199999), nullptr);
        // Two sections as a bar writes them: a partition and free space.
        partview::CAreaSectionSet& s = m_selector.GetSections();
        s.Clear();
        s.Add(partview::CAreaSection(0, 0, 100, 100000));
        partview::CAreaSection free(100, 100000, 200, 200000);
        free.free = true;
        s.Add(free);
        s.RecomputeBounds();
        m_selector.SetSelection(0, 200000);
    }
    void TearDown() override
    {
        m_selector.DestroyWindow();
        m_parent.DestroyWindow();
    }
    void Drag(int fromX, int toX)
    {
        m_selector.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, 4));
        m_selector.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(toX, 4));
        m_selector.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(toX, 4));
    }
    std::pair<int64_t, int64_t> Selection()
    {
        int64_t first = 0, last = 0;
        m_selector.GetSelection(first, last);
        return {first, last};
    }

    CRecorder m_parent;
    CAreaSelectorCtrl m_selector;
};

} // namespace

TEST_F(SelectorTest, MarkersStandWhereTheMapPutsTheSelection)
{
    const int left = m_selector.GetBarRect().left;
    EXPECT_EQ(left, 7);
    EXPECT_EQ(m_selector.GetMarker(0), left);
    EXPECT_EQ(m_selector.GetMarker(1), left + 200);
    EXPECT_TRUE(m_selector.IsMarkerOnEdge(0));
    EXPECT_TRUE(m_selector.IsMarkerOnEdge(1));
    ASSERT_FALSE(m_parent.changes.empty());
    EXPECT_EQ(m_parent.changes.back(), (std::pair<int64_t, int64_t>{0, 200000}));

    m_selector.SetSelection(50000, 150000);
    EXPECT_EQ(m_selector.GetMarker(0), left + 50);
    EXPECT_EQ(m_selector.GetMarker(1), left + 150);
    EXPECT_FALSE(m_selector.IsMarkerOnEdge(0));

    // Drawn: the selected span green between the markers, grey outside, the
    // markers black (red on an edge).
    CRect c = m_selector.GetClientRect();
    CMemoryDC dc(c.Width(), c.Height());
    dc.Fill(RGB(255, 255, 255));
    m_selector.DrawSelector(dc);
    EXPECT_EQ(dc.Pixel(left + 100, 4), RGB(0, 220, 0));
    EXPECT_EQ(dc.Pixel(left + 20, 4), RGB(200, 200, 200));
    EXPECT_EQ(dc.Pixel(left + 50, 4), RGB(0, 0, 0));
    m_selector.SetSelection(0, 150000);
    dc.Fill(RGB(255, 255, 255));
    m_selector.DrawSelector(dc);
    EXPECT_EQ(dc.Pixel(left, 4), RGB(200, 0, 0));
}

TEST_F(SelectorTest, DragsSnapRoundToTracksAndKeepTheMarkersApart)
{
    const int left = m_selector.GetBarRect().left;
    m_parent.changes.clear();
    // The first marker to pixel 50: 50,000 sectors, 49,959 in whole tracks.
    Drag(left, left + 50);
    EXPECT_EQ(Selection().first, 49959);
    EXPECT_FALSE(m_selector.IsMarkerOnEdge(0));
    EXPECT_FALSE(m_parent.changes.empty());
    EXPECT_EQ(m_parent.changes.back().first, 49959);
    // Within 10 pixels of its section's first pixel it snaps to it.
    Drag(left + 50, left + 5);
    EXPECT_EQ(m_selector.GetMarker(0), left);
    EXPECT_TRUE(m_selector.IsMarkerOnEdge(0));
    EXPECT_EQ(Selection().first, 0);
    // Never closer than 20 pixels to the other marker; inside the free
    // section the sectors count whole tracks from its own first sector.
    Drag(left, left + 199);
    EXPECT_EQ(m_selector.GetMarker(0), left + 180);
    EXPECT_EQ(Selection().first, 100000 + 79947);
    // The second marker goes no further left than 20 past the first.
    Drag(left + 200, left + 150);
    EXPECT_EQ(m_selector.GetMarker(1), left + 200);
    Drag(left + 180, left + 130);
    EXPECT_EQ(Selection().first, 100000 + 29988);
    // The second marker near the end snaps to it.
    Drag(left + 200, left + 195);
    EXPECT_EQ(m_selector.GetMarker(1), left + 200);
    EXPECT_TRUE(m_selector.IsMarkerOnEdge(1));
    EXPECT_EQ(Selection().second, 100000 + 99981);
    // A click away from both markers is the parent's.
    m_selector.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(left + 60, 4));
    ASSERT_EQ(m_parent.clicks.size(), 1u);
    EXPECT_EQ(m_parent.clicks[0].x, left + 60);
}

TEST_F(SelectorTest, TheSectionsViewTakesNoDrags)
{
    const int left = m_selector.GetBarRect().left;
    m_selector.SetSectionsView(true);
    EXPECT_FALSE(m_selector.AreMarkersShown());
    const auto before = Selection();
    Drag(left, left + 50);
    EXPECT_EQ(Selection(), before);
    EXPECT_TRUE(m_parent.clicks.empty());
    // Free sections drawn green, used ones grey.
    CRect c = m_selector.GetClientRect();
    CMemoryDC dc(c.Width(), c.Height());
    m_selector.DrawSelector(dc);
    EXPECT_EQ(dc.Pixel(left + 150, 4), RGB(0, 220, 0));
    EXPECT_EQ(dc.Pixel(left + 50, 4), RGB(200, 200, 200));
    m_selector.ShowMarkers(true);
    EXPECT_FALSE(m_selector.IsSectionsView());
}
