// The tree and list panes: what the tree announces for the user's and the
// program's selections, expansions and menus, and the list showing the
// folder that becomes current as mdir lists it, deleted entries included.
#include "framework/ExceptionBoundary.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"

#include <chrono>
#include <functional>

using namespace explorertest;

namespace {

std::set<std::string> Names(const std::vector<CNode*>& rows, bool deleted)
{
    std::set<std::string> names;
    for (CNode* n : rows) {
        bool gone = false;
        if (auto* f = dynamic_cast<CNodeFile*>(n))
            gone = f->IsDeleted();
        else if (auto* d = dynamic_cast<CNodeFolder*>(n))
            gone = d->GetInfo().deleted;
        if (gone == deleted)
            names.insert(kvtest::Utf8(n->GetName().c_str()));
    }
    return names;
}

} // namespace

TEST_F(ExplorerTest, ArrowKeysAnnounceOneSelectAndOneOpenWhenTheyRest)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    const LPARAM pane = reinterpret_cast<LPARAM>(m_tree.m_hWnd);
    Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(drive)));
    Tree().SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemOf(drive)));
    PumpFor(300);
    ::SetForegroundWindow(m_parent);
    Tree().SetFocus();
    m_listener.heard.clear();
    // Three moves down in quick succession: nothing until the keys rest.
    for (int i = 0; i < 3; ++i) {
        Tree().SendMessage(WM_KEYDOWN, VK_DOWN, 0);
        Tree().SendMessage(WM_KEYUP, VK_DOWN, 0);
    }
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane), 0u);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN, pane), 0u);
    CNode* rest = Tree().NodeOfItem(Tree().GetSelectedItem());
    ASSERT_TRUE(rest);
    EXPECT_NE(rest, drive);
    ASSERT_TRUE(PumpUntil([&] { return m_listener.Count(WM_APP_NODE_OPEN, pane) > 0; }, 5000));
    PumpFor(400);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane), 1u);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN, pane), 1u);
    for (const auto& h : m_listener.heard) {
        if (h.l == pane) {
            EXPECT_EQ(h.w, reinterpret_cast<WPARAM>(rest));
        }
    }

    // A node opened elsewhere: the tree selects its item and announces the
    // selection only.
    CNode* docs = Child(drive, "docs");
    m_listener.heard.clear();
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(docs), 0);
    PumpFor(400);
    EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(docs));
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane), 1u);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN, pane), 0u);
}

TEST_F(ExplorerTest, ExpandingAsksForWhatTheNodeLacks)
{
    CNodeDrive* scanned = Scanned('G');
    CNodeDrive* plain = Drive('F');
    ASSERT_TRUE(scanned && plain);
    const LPARAM pane = reinterpret_cast<LPARAM>(m_tree.m_hWnd);
    auto expanding = [&](CNode* node) {
        m_listener.heard.clear();
        NMTREEVIEWW n{};
        n.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_ITEMEXPANDINGW)};
        n.action = TVE_EXPAND;
        n.itemNew.hItem = ItemOf(node);
        return m_tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    };
    // A drive not scanned: activated (the frame populates it), never selected.
    EXPECT_EQ(expanding(plain), 0);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_ACTIVATED, pane), 1u);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane), 0u);
    // A scanned and populated drive: selected first, nothing to populate;
    // opened too when it is the selected item.
    Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(scanned)));
    EXPECT_EQ(expanding(scanned), 0);
    ASSERT_EQ(m_listener.heard.size(), 2u);
    EXPECT_EQ(m_listener.heard[0].msg, static_cast<UINT>(WM_APP_NODE_SELECTED));
    EXPECT_EQ(m_listener.heard[1].msg, static_cast<UINT>(WM_APP_NODE_OPEN));
    // A device (populated at start): it just expands.
    CNode* disk = scanned->GetParent();
    while (disk && disk->GetType() != nodetype::kDevice)
        disk = disk->GetParent();
    ASSERT_TRUE(disk && ItemOf(disk));
    EXPECT_EQ(expanding(disk), 0);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane) + m_listener.Count(WM_APP_NODE_ACTIVATED, pane), 0u);
    // Single expansion leaves both items as they are.
    NMTREEVIEWW single{};
    single.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_SINGLEEXPAND)};
    EXPECT_EQ(m_tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&single)), TVNRET_SKIPOLD | TVNRET_SKIPNEW);
}

// A row the program selects (a node opened elsewhere, a node's selection
// moved before its children go) is neither expanded nor the row selected
// before collapsed: an expansion of the selected row opens its node in the
// views, a read volume's folder of a hundred thousand files.
TEST_F(ExplorerTest, TheProgramsSelectionsExpandAndCollapseNoRow)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* d = Child(drive, "d");
    ASSERT_TRUE(d && Child(d, "d"));
    const LPARAM pane = reinterpret_cast<LPARAM>(m_tree.m_hWnd);
    auto expanded = [&](CNode* node) {
        return (Tree().GetItemState(ItemOf(node), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    };
    const struct {
        const char* way;
        std::function<void(CNode*)> select;
    } ways[] = {
        {"opened elsewhere",
         [](CNode* node) {
             GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
         }},
        {"by the node tree", [&](CNode* node) { Tree().GetNodeTree().SelectItem(node->GetTreeItem()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        Tree().SendMessage(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(ItemOf(d)));
        Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(drive)));
        Tree().SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemOf(drive)));
        PumpFor(300);
        ASSERT_TRUE(expanded(drive));
        ASSERT_FALSE(expanded(d));
        // A row with folders below it, selected: it stays collapsed; its
        // node is announced selected, never opened.
        m_listener.heard.clear();
        way.select(d);
        PumpFor(300);
        EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(d));
        EXPECT_FALSE(expanded(d));
        EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane), 1u);
        EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN, pane), 0u);
        // The selected row expanded, then its drive's row selected (not
        // below it): the row stays expanded.
        Tree().SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemOf(d)));
        PumpFor(100);
        ASSERT_TRUE(expanded(d));
        m_listener.heard.clear();
        way.select(drive);
        PumpFor(300);
        EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(drive));
        EXPECT_TRUE(expanded(d));
        EXPECT_TRUE(expanded(drive));
        EXPECT_EQ(m_listener.Count(WM_APP_NODE_SELECTED, pane), 1u);
        EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN, pane), 0u);
    }
}

// A row the user clicks folds no other branch away: the rows below stay
// where they were under the mouse, and a second click lands on the row the
// first one meant.
TEST_F(ExplorerTest, AClickedRowFoldsNoOtherBranch)
{
    CNodeDrive* drive = Scanned('G');
    CNodeDrive* other = Drive('F');
    ASSERT_TRUE(drive && other && ItemOf(other));
    CNode* d = Child(drive, "d");
    ASSERT_TRUE(d && Child(d, "d"));
    auto expanded = [&](CNode* node) {
        return (Tree().GetItemState(ItemOf(node), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    };
    auto top = [&](CNode* node) {
        RECT r{};
        Tree().GetItemRect(ItemOf(node), r, TRUE);
        return r;
    };
    auto click = [&](CNode* node) {
        const RECT r = top(node);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Tree().PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        Tree().PostMessage(WM_LBUTTONUP, 0, at);
        PumpFor(400);
    };
    Tree().SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemOf(drive)));
    Tree().SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ItemOf(d)));
    click(Child(d, "d"));
    ASSERT_EQ(Tree().GetSelectedItem(), ItemOf(Child(d, "d")));
    // From inside the open branch to a row outside it, and back.
    for (CNode* target : {static_cast<CNode*>(other), Child(d, "d")}) {
        const RECT before = top(target);
        click(target);
        EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(target)) << kvtest::Utf8(target->GetName().c_str());
        EXPECT_TRUE(expanded(drive));
        EXPECT_TRUE(expanded(d));
        EXPECT_EQ(top(target).top, before.top) << "the clicked row stayed under the mouse";
    }
}

TEST_F(ExplorerTest, TheListShowsTheOpenedFolderAsMdirListsIt)
{
    struct Case {
        char drive;
        const char* folder; // below the drive; empty: its root
        const char* listing;
        size_t deleted; // entries mdel removed: their short name lost its first letter
    };
    const Case cases[] = {
        {'G', "", "fat32-root.txt", 0},
        {'G', "docs", "fat32-docs.txt", 1},
        {'G', "many", "fat32-many.txt", 0},
        {'F', "big", "fat16-big.txt", 0}, // 20,000 files
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CNodeDrive* drive = Scanned(c.drive);
        ASSERT_TRUE(drive);
        CNode* folder = *c.folder ? Child(drive, c.folder) : static_cast<CNode*>(drive->GetRootFolder());
        ASSERT_TRUE(folder);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(OpenInList(folder));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        RecordProperty(std::string("list_ms_") + (*c.folder ? c.folder : "root"), static_cast<int>(ms));
        bool parentRow = false;
        const std::vector<CNode*> rows = ListRows(&parentRow);
        EXPECT_TRUE(parentRow);
        EXPECT_EQ(Names(rows, false), MdirNames(c.listing));
        const std::set<std::string> deleted = Names(rows, true);
        EXPECT_EQ(deleted.size(), c.deleted);
        for (const std::string& name : deleted)
            EXPECT_EQ(name.substr(1), "one.txt"); // gone.txt
    }
}

TEST_F(ExplorerTest, WhatTheListAnnouncesCarriesNodes)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNodeFolder* top = drive->GetRootFolder();
    ASSERT_TRUE(OpenInList(top));
    CExplorerNodeList& list = m_list.GetList();
    int docsRow = -1;
    for (int row = 0; row < list.CListViewCtrl::GetItemCount(); ++row)
        if (CNodeListAdapter::NodeOf(list.NodeOfRow(row)) == Child(drive, "docs"))
            docsRow = row;
    ASSERT_GE(docsRow, 0);
    // Activating the folder's row: its node is activated and opened; the
    // list shows it and the tree selects it.
    m_listener.heard.clear();
    NMITEMACTIVATE act{};
    act.hdr = NMHDR{list, 0, static_cast<UINT>(LVN_ITEMACTIVATE)};
    act.iItem = docsRow;
    m_list.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&act));
    CNode* docs = Child(drive, "docs");
    const LPARAM from = reinterpret_cast<LPARAM>(list.m_hWnd);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_ACTIVATED, from), 1u);
    EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN, from), 1u);
    for (const auto& h : m_listener.heard) {
        if (h.l == from && (h.msg == WM_APP_NODE_ACTIVATED || h.msg == WM_APP_NODE_OPEN)) {
            EXPECT_EQ(h.w, reinterpret_cast<WPARAM>(docs));
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return ListShows(docs); }, 30000));
    PumpFor(50);
    EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(docs));
    // A selected row is announced as its node.
    m_listener.heard.clear();
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED | LVIS_FOCUSED;
    list.SendMessage(LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
    ASSERT_TRUE(PumpUntil([&] { return m_listener.Count(WM_APP_NODE_SELECTED, from) > 0; }, 5000));
    CNode* selected = nullptr;
    for (const auto& h : m_listener.heard)
        if (h.msg == WM_APP_NODE_SELECTED && h.l == from)
            selected = reinterpret_cast<CNode*>(h.w);
    EXPECT_EQ(selected, CNodeListAdapter::NodeOf(list.NodeOfRow(1)));
    EXPECT_EQ(selected->GetParent(), docs);
}

TEST_F(ExplorerTest, TheContextMenuGoesToTheFrameWithTheClickedNode)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    Tree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(drive)));
    Tree().SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(ItemOf(docs)));
    RECT r{};
    ASSERT_TRUE(Tree().GetItemRect(ItemOf(docs), r, TRUE));
    POINT p{r.left + 3, (r.top + r.bottom) / 2};
    ::ClientToScreen(Tree(), &p);
    m_listener.heard.clear();
    m_tree.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Tree().m_hWnd), MAKELPARAM(p.x, p.y));
    ASSERT_EQ(m_listener.Count(WM_APP_CONTEXT_MENU), 1u);
    // The clicked node is selected for the menu; once it is gone the views
    // are told the tree's selection again.
    std::vector<WPARAM> selected;
    for (const auto& h : m_listener.heard) {
        if (h.msg == WM_APP_CONTEXT_MENU)
            EXPECT_EQ(h.l, MAKELPARAM(p.x, p.y));
        else if (h.msg == WM_APP_NODE_SELECTED)
            selected.push_back(h.w);
    }
    EXPECT_EQ(selected, (std::vector<WPARAM>{reinterpret_cast<WPARAM>(docs), reinterpret_cast<WPARAM>(drive)}));
    ASSERT_EQ(m_listener.menuLists.size(), 1u);
    EXPECT_EQ(m_listener.menuLists[0], std::vector<CNode*>{docs});
    // The selection is as it was once the menu is gone.
    EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(drive));
    EXPECT_EQ(Tree().GetItemState(ItemOf(docs), TVIS_SELECTED), 0u);
    EXPECT_NE(Tree().GetItemState(ItemOf(drive), TVIS_SELECTED), 0u);
}

TEST_F(ExplorerTest, NullMessagesAndFailuresInHandlersLeaveThePanesWorking)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    for (HWND pane : {m_tree.m_hWnd, m_list.m_hWnd})
        for (UINT msg : {WM_APP_NODE_OPEN, WM_APP_NODE_SELECTED, WM_APP_NODES_SELECTED, WM_APP_NODE_CHECKED,
                         WM_APP_CHECKS_UPDATED, WM_APP_CONTEXT_MENU, WM_APP_DATA_CHANGED})
            ::SendMessageW(pane, msg, 0, 0);
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    CNode* docs = Child(drive, "docs");
    NMTREEVIEWW changed{};
    changed.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_SELCHANGEDW)};
    changed.action = TVC_UNKNOWN;
    NMTREEVIEWW expanding{};
    expanding.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_ITEMEXPANDINGW)};
    expanding.action = TVE_EXPAND;
    expanding.itemNew.hItem = ItemOf(docs);
    NMHDR dbl{Tree(), 0, static_cast<UINT>(NM_DBLCLK)};
    NMHDR focus{Tree(), 0, static_cast<UINT>(NM_SETFOCUS)};
    NMHDR click{Tree(), 0, static_cast<UINT>(NM_CLICK)};
    NMTVKEYDOWN key{};
    key.hdr = NMHDR{Tree(), 0, static_cast<UINT>(TVN_KEYDOWN)};
    key.wVKey = VK_SPACE;
    auto notify = [&](const void* n) { m_tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(n)); };
    std::unique_ptr<CExplorerTreeWindow> another;
    const FaultCase cases[] = {
        {"CExplorerTreeWindow::OnCreate", [&] {
             another = std::make_unique<CExplorerTreeWindow>();
             EXPECT_EQ(another->Create(m_parent, CRect(0, 0, 10, 10), 0, 0), nullptr);
         }},
        {"CExplorerTreeWindow::OnTimer", [&] { m_tree.SendMessage(WM_TIMER, CExplorerTreeWindow::kSelectTimer, 0); }},
        {"CExplorerTreeWindow::OnNodeOpen",
         [&] { m_tree.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(docs), 0); }},
        {"CExplorerTreeWindow::OnDoubleClick", [&] { notify(&dbl); }},
        {"CExplorerTreeWindow::OnTreeFocus", [&] { notify(&focus); }},
        {"CExplorerTreeWindow::OnSelChanged", [&] { notify(&changed); }},
        {"CExplorerTreeWindow::OnItemExpanding", [&] { notify(&expanding); }},
        {"CExplorerTreeWindow::OnContextMenu", [&] { m_tree.SendMessage(WM_CONTEXTMENU, 0, -1); }},
        {"CExplorerTreeCtrl::OnClick", [&] { notify(&click); }},
        {"CExplorerTreeCtrl::OnKeyDown", [&] { notify(&key); }},
        {"CExplorerTreeCtrl::OnItemPrePaint", [&] { Tree().RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }},
        {"CExplorerListWindow::OnNodeOpen",
         [&] { m_list.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(docs), 0); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    framework::SetExceptionReporter(previous);
    // Still answering: a folder opened elsewhere is selected and listed.
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(docs), 0);
    EXPECT_TRUE(PumpUntil([&] { return ListShows(docs); }, 30000));
    EXPECT_EQ(Tree().GetSelectedItem(), ItemOf(docs));
}
