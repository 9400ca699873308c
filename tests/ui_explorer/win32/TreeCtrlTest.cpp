// The explorer tree control over the scanned FAT32 volume: the items it
// shows, how it draws them (read back from a memory DC), and the check
// marks that Space and clicks toggle on folders only.
#include "tests/support/DrawnText.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/explorer/ExplorerResource.h"

#include <map>

using namespace explorertest;

namespace {

constexpr int kLine = 18;
constexpr COLORREF kMagenta = RGB(255, 0, 255);

int LevelOf(CExplorerTreeCtrl& tree, HTREEITEM item)
{
    int level = 0;
    for (HTREEITEM p = tree.GetNextItem(item, TVGN_PARENT); p; p = tree.GetNextItem(p, TVGN_PARENT))
        ++level;
    return level;
}

// The pixels of one 15 x 15 image of a bitmap resource, magenta as none.
std::map<std::pair<int, int>, COLORREF> BitmapImage(UINT id, int index)
{
    std::map<std::pair<int, int>, COLORREF> pixels;
    HBITMAP bmp = static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bmp)
        return pixels;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            if (COLORREF c = ::GetPixel(dc, index * 15 + x, y); c != kMagenta)
                pixels[{x, y}] = c;
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(bmp);
    return pixels;
}

// Whether the image stands in the DC with its top-left corner at (x0, y0).
bool ImageAt(const CMemoryDC& dc, const std::map<std::pair<int, int>, COLORREF>& image, int x0, int y0)
{
    if (image.empty())
        return false;
    for (const auto& [at, colour] : image)
        if (dc.Pixel(x0 + at.first, y0 + at.second) != colour)
            return false;
    return true;
}

} // namespace

TEST_F(ExplorerTest, TheTreeShowsMyComputerAndTheScannedDrivesFolders)
{
    HTREEITEM top = Tree().GetRootItem();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(ItemText(top), L"My Computer");
    EXPECT_EQ(Tree().NodeOfItem(top), m_data->GetRootNode());
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    ASSERT_TRUE(drive->GetTreeItem());
    // The drive's folders as mdir lists them, files not in the tree.
    std::set<std::string> folders;
    for (HTREEITEM c = Tree().GetNextItem(ItemOf(drive), TVGN_CHILD); c; c = Tree().GetNextItem(c, TVGN_NEXT))
        folders.insert(kvtest::Utf8(Tree().NodeOfItem(c)->GetName().c_str()));
    EXPECT_EQ(folders, (std::set<std::string>{"d", "docs", "many"}));
    // The chain of 100 folders, each with its item one level deeper.
    CNode* deep = drive;
    for (int i = 0; i < 100; ++i) {
        deep = Child(deep, "d");
        ASSERT_TRUE(deep) << i;
        ASSERT_TRUE(ItemOf(deep)) << i;
    }
    EXPECT_EQ(LevelOf(Tree(), ItemOf(deep)), LevelOf(Tree(), ItemOf(drive)) + 100);
}

TEST_F(ExplorerTest, ItemsDrawTheirChecksLinesAndSelectionWhereTheyBelong)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    ASSERT_TRUE(docs && ItemOf(docs));
    CNode* alpha = Child(docs, "alpha.txt");
    ASSERT_TRUE(alpha);
    CNode* deep = drive;
    for (int i = 0; i < 100; ++i)
        deep = Child(deep, "d");
    ASSERT_TRUE(deep && ItemOf(deep));
    const int cx = 16; // the node images
    const std::map<std::pair<int, int>, COLORREF> checks[3] = {
        BitmapImage(IDB_LIST_CHECKS, 0), BitmapImage(IDB_LIST_CHECKS, 1), BitmapImage(IDB_LIST_CHECKS, 2)};
    auto draw = [&](CNode* node, bool focused, int width = 600) {
        auto dc = std::make_unique<CMemoryDC>(width, kLine);
        dc->Fill(RGB(1, 2, 3));
        Tree().DrawItem(*dc, ItemOf(node), RECT{0, 0, width, kLine}, focused);
        return dc;
    };
    // The check box of a folder at level L: 3 + L x (cx + 3) + 1, one pixel
    // down; each state its own image.
    const int level = LevelOf(Tree(), ItemOf(docs));
    const int checkX = 3 + level * (cx + 3) + 1;
    EXPECT_TRUE(ImageAt(*draw(docs, false), checks[0], checkX, 1));
    Tree().ToggleCheck(ItemOf(docs));
    EXPECT_EQ(docs->GetCheckState(), 1);
    EXPECT_TRUE(ImageAt(*draw(docs, false), checks[1], checkX, 1));
    Tree().ToggleCheck(ItemOf(docs));
    alpha->SetCheckState(1, true);
    ASSERT_EQ(docs->GetCheckState(), 2);
    EXPECT_TRUE(ImageAt(*draw(docs, false), checks[2], checkX, 1));
    // A drive has no check box where a folder's would be.
    const int driveCheckX = 3 + LevelOf(Tree(), ItemOf(drive)) * (cx + 3) + 1;
    for (const auto& c : checks)
        EXPECT_FALSE(ImageAt(*draw(drive, false), c, driveCheckX, 1));
    // The 100th folder draws its box far right, its lines to its left: the
    // parent's vertical line through the middle of its box.
    const int deepLevel = LevelOf(Tree(), ItemOf(deep));
    const int width = 3 + (deepLevel + 3) * (cx + 3) + 100;
    auto deepDc = draw(deep, false, width);
    EXPECT_TRUE(ImageAt(*deepDc, checks[0], 3 + deepLevel * (cx + 3) + 1, 1));
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    const int stemX = 3 + (deepLevel - 1) * (cx + 3) + cx / 2;
    EXPECT_EQ(deepDc->Pixel(stemX, 0), shadow);
    EXPECT_EQ(deepDc->Pixel(stemX + 4, cx / 2), shadow); // the branch to the item
    // Selected: grey band and dark blue text without the focus, the system
    // highlight with it.
    Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(docs)));
    auto grey = draw(docs, false);
    EXPECT_EQ(grey->Pixel(580, kLine / 2), CExplorerTreeCtrl::kInactiveSelectionBack);
    // Text pixels: nearer the text colour than the band, whatever the
    // font's smoothing makes of the glyphs' edges.
    EXPECT_GT(kvtest::FindInk([&](int x, int y) { return grey->Pixel(x, y); }, RECT{checkX + 2 * cx, 0, 400, kLine},
                              CExplorerTreeCtrl::kInactiveSelectionText, {CExplorerTreeCtrl::kInactiveSelectionBack})
                  .pixels,
              10);
    EXPECT_EQ(draw(docs, true)->Pixel(580, kLine / 2), ::GetSysColor(COLOR_HIGHLIGHT));
    // Not selected: the window colour.
    EXPECT_EQ(draw(Child(drive, "many"), false)->Pixel(580, kLine / 2),
              ::GetSysColor(COLOR_WINDOW));
}

TEST_F(ExplorerTest, SpaceTogglesFoldersOnlyAndAnnouncesTheMarks)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    ASSERT_TRUE(docs);
    auto space = [&](CNode* node) {
        Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(node)));
        NMTVKEYDOWN key{};
        key.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_KEYDOWN)};
        key.wVKey = VK_SPACE;
        m_tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&key));
    };
    // A drive: nothing.
    m_listener.heard.clear();
    space(drive);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_CHECKED), 0u);
    EXPECT_EQ(drive->GetCheckState(), 0);
    // A folder: unchecked -> checked -> unchecked, each announced with the
    // folder in the list and the new state, then the repaint notice.
    struct Step {
        int32_t before;
        int32_t after;
    };
    const Step steps[] = {{0, 1}, {1, 0}, {2, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.before);
        if (s.before == 2)
            Child(docs, "alpha.txt")->SetCheckState(1, true);
        ASSERT_EQ(docs->GetCheckState(), s.before);
        m_listener.heard.clear();
        m_listener.checkedLists.clear();
        m_listener.checkedStates.clear();
        space(docs);
        EXPECT_EQ(docs->GetCheckState(), s.after);
        ASSERT_EQ(m_listener.checkedLists.size(), 1u);
        EXPECT_EQ(m_listener.checkedLists[0], std::vector<CNode*>{docs});
        EXPECT_EQ(m_listener.checkedStates[0], s.after);
        ASSERT_FALSE(m_listener.heard.empty());
        EXPECT_EQ(m_listener.heard.back().msg, static_cast<UINT>(WM_APP_CHECKS_UPDATED));
    }
    // Checked: the root counts the folder's files as mdir lists them, and
    // the deleted one, which is recovered with them.
    space(docs);
    sCheckTotals totals;
    m_data->GetRootNode()->GetCheckTotals(totals);
    EXPECT_EQ(totals.state, 2);
    EXPECT_EQ(totals.count, static_cast<int64_t>(MdirNames("fat32-docs.txt").size()) + 1);
}

TEST_F(ExplorerTest, EnterSelectsAndActivatesTheSelectedNode)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(drive)));
    m_listener.heard.clear();
    NMTVKEYDOWN key{};
    key.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_KEYDOWN)};
    key.wVKey = VK_RETURN;
    m_tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&key));
    const LPARAM from = reinterpret_cast<LPARAM>(Tree().m_hWnd);
    ASSERT_EQ(m_listener.heard.size(), 2u);
    EXPECT_EQ(m_listener.heard[0].msg, static_cast<UINT>(WM_APP_NODE_SELECTED));
    EXPECT_EQ(m_listener.heard[1].msg, static_cast<UINT>(WM_APP_NODE_ACTIVATED));
    for (const auto& h : m_listener.heard) {
        EXPECT_EQ(h.w, reinterpret_cast<WPARAM>(drive));
        EXPECT_EQ(h.l, from);
    }
}
