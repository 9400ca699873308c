// The explorer window: its panes and tool bar, the splitters placed once
// per process, the properties container shown by the settings and the
// selected node, and the recover buttons that follow the check marks.
#include "app/CommandIds.h"
#include "framework/ExceptionBoundary.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/explorer/win32/ExplorerWindow.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace explorertest;

namespace {

// The commands of the tool bar's buttons, left to right (0 a separator),
// and which of them are hidden.
std::vector<int> ButtonCommands(CExplorerWindow& w, std::vector<bool>* hidden = nullptr)
{
    std::vector<int> commands;
    CWindow bar(w.GetToolBar().Inner());
    const int count = static_cast<int>(bar.SendMessage(TB_BUTTONCOUNT));
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        bar.SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
        commands.push_back((b.fsStyle & BTNS_SEP) ? 0 : b.idCommand);
        if (hidden)
            hidden->push_back((b.fsState & TBSTATE_HIDDEN) != 0);
    }
    return commands;
}

class ExplorerWindowTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        // The panes of the base stand aside: the window has its own.
        m_list.ShowWindow(SW_HIDE);
        m_tree.DeleteAllItems();
        m_tree.ShowWindow(SW_HIDE);
    }
    void TearDown() override
    {
        for (auto& w : m_windows)
            w.reset();
        ExplorerTest::TearDown();
    }
    CExplorerWindow& Open(int width = 880, int height = 560)
    {
        m_windows.push_back(std::make_unique<CExplorerWindow>(u"general"));
        CExplorerWindow& w = *m_windows.back();
        EXPECT_NE(w.Create(m_parent, CRect(0, 0, width, height)), nullptr);
        return w;
    }
    std::vector<std::unique_ptr<CExplorerWindow>> m_windows;
};

} // namespace

TEST_F(ExplorerWindowTest, TheFirstWindowPlacesTheSplittersAndLaterOnesDoNot)
{
    const bool first = !CExplorerWindow::SplittersPlaced();
    CExplorerWindow& w = Open(880, 560);
    EXPECT_TRUE(CExplorerWindow::SplittersPlaced());
    if (first) {
        EXPECT_EQ(w.GetTopSplitter().GetSplitterPos(), CExplorerWindow::kTopRow);
        const int screen = ::GetSystemMetrics(SM_CXSCREEN);
        EXPECT_EQ(w.GetTreeSplitter().GetSplitterPos(), 200 * screen / 1024);
        // The properties take the bottom quarter.
        EXPECT_EQ(w.GetPropertiesContainer().GetWindowRect().Height(), 560 / 4);
    }
    CExplorerWindow& second = Open(700, 500);
    EXPECT_NE(second.GetTopSplitter().GetSplitterPos(), CExplorerWindow::kTopRow);
}

TEST_F(ExplorerWindowTest, ItHoldsThePanesAndTheToolBarInTheDefaultLayout)
{
    CExplorerWindow& w = Open();
    EXPECT_EQ(kvtest::WindowText(w), L"My Computer");
    EXPECT_EQ(kvtest::WindowText(w.GetTreePane()), L"Explorer Tree");
    EXPECT_EQ(kvtest::WindowText(w.GetListPane()), L"Explorer List view");
    std::vector<bool> hidden;
    const std::vector<int> commands = ButtonCommands(w, &hidden);
    const std::vector<int> expected = {ID_SCAN, ID_LOW_LEVEL_SCAN, ID_SCAN_DELETED_PARTITIONS, ID_RECOVER_MARKED,
                                       ID_RECOVER, 0, ID_RESUME_SCAN, ID_SCAN_FILTER, ID_RESTORE_PARTITION,
                                       ID_CREATE_VIRTUAL_COPY, ID_MODIFY_BOOT_RECORDS, ID_ADD_VIRTUAL_PARTITION,
                                       ID_EXCLUDE, 0, ID_HEX_EDITOR, ID_CREATE_IMAGE, 0, ID_PROPERTIES};
    EXPECT_EQ(commands, expected);
    ASSERT_EQ(hidden.size(), expected.size());
    EXPECT_TRUE(hidden[3]);  // recover the marks: hidden until there are marks
    EXPECT_FALSE(hidden[4]); // recover the selection
    // The data arrive: the tree shows "My Computer" and announces it.
    m_listener.heard.clear();
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    CExplorerTreeCtrl& tree = w.GetTreePane().GetTree();
    ASSERT_NE(tree.GetRootItem(), nullptr);
    EXPECT_EQ(tree.NodeOfItem(tree.GetRootItem()), m_data->GetRootNode());
    EXPECT_GE(m_listener.Count(WM_APP_NODE_OPEN), 1u);
    EXPECT_GE(m_listener.Count(WM_APP_NODE_SELECTED), 1u);
    // Without data the views are empty.
    w.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST_F(ExplorerWindowTest, TheWelcomeViewStandsForMyComputerAndTheListForOtherNodes)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CExplorerWindow& w = Open();
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    // The data open "My Computer": the welcome view, filled, in the list's place.
    EXPECT_TRUE(w.IsWelcomeShown());
    EXPECT_TRUE(w.GetWelcomeView().IsWindowVisible());
    EXPECT_FALSE(w.GetListPane().IsWindowVisible());
    EXPECT_GT(w.GetWelcomeView().GetList().GetItemCount(), 0);
    struct Case {
        CNode* node;
        bool welcome;
    };
    const Case cases[] = {{Child(drive, "docs"), false}, {drive, false}, {m_data->GetRootNode(), true},
                          {drive->GetParent(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Utf8(c.node->GetName().c_str()));
        GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(c.node), 0);
        EXPECT_EQ(w.IsWelcomeShown(), c.welcome);
        EXPECT_EQ(w.GetWelcomeView().IsWindowVisible() != FALSE, c.welcome);
        EXPECT_EQ(w.GetListPane().IsWindowVisible() != FALSE, !c.welcome);
    }
    // The filter bar follows the tree's selection; the properties pane the
    // node's: a partition's rows once settled.
    w.GetTreePane().GetTree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(drive)));
    PumpUntil([&] { return w.GetFilterBar().GetNode() == drive; }, 5000);
    EXPECT_TRUE(w.GetFilterBar().IsWindowEnabled());
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(drive->GetParent()), 0);
    EXPECT_TRUE(PumpUntil([&] { return w.GetPropertiesPane().GetRootItem() != nullptr; }, 5000));
    EXPECT_TRUE(w.IsPropertiesShown());
    // Without data every view is empty.
    w.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
    EXPECT_EQ(w.GetWelcomeView().GetList().GetItemCount(), 0);
    EXPECT_EQ(w.GetPropertiesPane().GetRootItem(), nullptr);
    EXPECT_FALSE(w.GetFilterBar().IsWindowEnabled());
}

// The list of drives shows the drives as the tree does: a partition placed
// on a disk while "My Computer" is shown joins it at once, the row chosen
// before still chosen; hidden, the tree selects for nobody else.
TEST_F(ExplorerWindowTest, TheListOfDrivesFollowsTheTreesRows)
{
    CExplorerWindow& w = Open();
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    ASSERT_TRUE(w.IsWelcomeShown());
    CSystemViewWindow& welcome = w.GetWelcomeView();
    const int before = welcome.GetList().GetItemCount();
    ASSERT_GT(before, 0);
    CNodeDrive* g = Drive('G');
    ASSERT_TRUE(g);
    int gRow = -1;
    for (int row = 0; row < before; ++row)
        if (welcome.NodeOfRow(row) == g)
            gRow = row;
    ASSERT_GE(gRow, 0);
    LVITEMW chosen{};
    chosen.stateMask = chosen.state = LVIS_SELECTED | LVIS_FOCUSED;
    welcome.GetList().SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(gRow), reinterpret_cast<LPARAM>(&chosen));

    auto* disk = dynamic_cast<CNodeDevice*>(m_data->GetRootNode()->GetDeviceList()->GetChild(0));
    ASSERT_TRUE(disk);
    CNode* placed = disk->CreateVirtualPartition(FsCode::Fat16, 2048, 16384);
    ASSERT_TRUE(placed && placed->GetTreeItem());
    EXPECT_TRUE(PumpUntil([&] { return welcome.GetList().GetItemCount() == before + 1; }, 5000))
        << welcome.GetList().GetItemCount();
    bool listed = false;
    for (int row = 0; row < welcome.GetList().GetItemCount(); ++row)
        listed = listed || welcome.NodeOfRow(row) == placed;
    EXPECT_TRUE(listed);
    const int selected = welcome.GetList().GetNextItem(-1, LVNI_SELECTED);
    EXPECT_EQ(welcome.NodeOfRow(selected), g);

    // Out of sight, the program's own selection in its tree goes to nobody.
    w.ShowWindow(SW_HIDE);
    m_listener.heard.clear();
    w.GetTreePane().GetTree().SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ItemOf(placed)));
    PumpFor(300);
    for (const sHeard& h : m_listener.heard)
        EXPECT_FALSE(h.msg == WM_APP_NODE_SELECTED && h.w == reinterpret_cast<WPARAM>(placed));
    // Shown again, it announces it.
    m_listener.heard.clear();
    w.ShowWindow(SW_SHOW);
    bool announced = false;
    for (const sHeard& h : m_listener.heard)
        announced = announced || (h.msg == WM_APP_NODE_SELECTED && h.w == reinterpret_cast<WPARAM>(placed));
    EXPECT_TRUE(announced);
}

TEST_F(ExplorerWindowTest, ThePropertiesShowForPartitionsAndHideForFiles)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CExplorerWindow& w = Open();
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    CNode* docs = Child(drive, "docs");
    CNode* partition = drive->GetParent();
    ASSERT_TRUE(docs && partition);
    CNodeDrive* unscanned = Drive('F');
    ASSERT_TRUE(unscanned);
    struct Case {
        CNode* node;
        bool shown;
    };
    // show_prop 1, show_prop_ff 0 (the defaults).
    const Case cases[] = {{docs, false}, {partition, true}, {drive, false}, {unscanned, true}, {docs, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Utf8(c.node->GetName().c_str()));
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(c.node), 0);
        EXPECT_EQ(w.IsPropertiesShown(), c.shown);
    }
    // The container's close button: hidden, and show_prop stored as 0.
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(partition), 0);
    ASSERT_TRUE(w.IsPropertiesShown());
    w.GetListSplitter().SendMessage(WM_COMMAND, MAKEWPARAM(CPaneContainer::kCloseCommand, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(w.GetPropertiesContainer().m_hWnd));
    EXPECT_FALSE(w.IsPropertiesShown());
    EXPECT_EQ(Crudini("general", "show_prop"), "0");
    // Hidden by the user, a partition does not bring the container back.
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(partition), 0);
    EXPECT_FALSE(w.IsPropertiesShown());
    // Shown again, then asked for on a folder: with files too from now on.
    GetAppMessenger().Send(WM_APP_PROPERTIES_PANE, kGroupNodeViews, 1, 0);
    EXPECT_TRUE(w.IsPropertiesShown());
    EXPECT_EQ(Crudini("general", "show_prop"), "1");
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(docs), 0);
    EXPECT_FALSE(w.IsPropertiesShown());
    GetAppMessenger().Send(WM_APP_PROPERTIES_PANE, kGroupNodeViews, 1, 0);
    EXPECT_TRUE(w.IsPropertiesShown());
    EXPECT_EQ(Crudini("general", "show_prop_ff"), "1");
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(docs), 0);
    EXPECT_TRUE(w.IsPropertiesShown());
}

TEST_F(ExplorerWindowTest, HostileSettingsLeaveThePanesWorking)
{
    const char* values[] = {"letters", "-1", "2147483648", "1|0|1|0|1|0|1|0|1|0|1|0|1|0|1|0|1|0|1|0"};
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    for (const char* v : values) {
        SCOPED_TRACE(v);
        const std::u16string value(v, v + std::strlen(v));
        GetSettings().WriteString(u"general", u"show_prop", value);
        GetSettings().WriteString(u"general", u"show_prop_ff", value);
        GetSettings().WriteString(u"windows", u"tlbexpl", value);
        GetSettings().WriteString(u"wnd_explorer", u"prt", value);
        GetSettings().WriteString(u"wnd_explorer", u"root", value);
        CExplorerWindow& w = Open();
        w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
        // Read as the defaults: shown for a partition, hidden for a folder.
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews,
                               reinterpret_cast<WPARAM>(drive->GetParent()), 0);
        EXPECT_TRUE(w.IsPropertiesShown());
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews,
                               reinterpret_cast<WPARAM>(Child(drive, "docs")), 0);
        EXPECT_FALSE(w.IsPropertiesShown());
        EXPECT_FALSE(ButtonCommands(w).empty());
        EXPECT_NE(w.GetTreePane().GetTree().GetRootItem(), nullptr);
        EXPECT_GT(w.GetWelcomeView().GetList().GetItemCount(), 0);
        EXPECT_TRUE(PumpUntil([&] { return w.GetPropertiesPane().GetRootItem() != nullptr; }, 5000));
        m_windows.back().reset();
    }
    // Null parameters in every message the window hears.
    CExplorerWindow& w = Open();
    for (UINT msg : {WM_APP_DATA_CHANGED, WM_APP_NODE_SELECTED, WM_APP_NODES_SELECTED, WM_APP_NODE_CHECKED,
                     WM_APP_CHECKS_UPDATED, WM_APP_SETTINGS_CHANGED, WM_APP_PROPERTIES_PANE, WM_APP_NODE_OPEN})
        w.SendMessage(msg, 0, 0);
    w.SendMessage(WM_COMMAND, ID_RECOVER_MARKED, 0);
    EXPECT_TRUE(w.IsWindow());
    // A failure in any of its handlers reaches the error path; the window
    // goes on answering.
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    CNode* docs = Child(drive, "docs");
    auto send = [&](UINT msg, WPARAM wp) { w.SendMessage(msg, wp, 0); };
    const FaultCase cases[] = {
        {"CExplorerWindow::OnDataChanged", [&] { send(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get())); }},
        {"CExplorerWindow::OnNodeOpen", [&] { send(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(docs)); }},
        {"CExplorerWindow::OnNodeSelected", [&] { send(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(docs)); }},
        {"CExplorerWindow::OnNodesSelected", [&] { send(WM_APP_NODES_SELECTED, 0); }},
        {"CExplorerWindow::OnNodeChecked", [&] { send(WM_APP_NODE_CHECKED, 0); }},
        {"CExplorerWindow::OnSettingsChanged", [&] { send(WM_APP_SETTINGS_CHANGED, 0); }},
        {"CExplorerWindow::OnPropertiesPane", [&] { send(WM_APP_PROPERTIES_PANE, 1); }},
        {"CExplorerWindow::OnCommand", [&] { send(WM_COMMAND, ID_SCAN); }},
        {"CExplorerWindow::OnTimer", [&] { send(WM_TIMER, CExplorerWindow::kFillTimer); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    framework::SetExceptionReporter(previous);
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(docs), 0);
    EXPECT_FALSE(w.IsWelcomeShown());
}

TEST_F(ExplorerWindowTest, DataAnnouncedWhileTheKernelIsHeldFillTheViewsOnceItIsFree)
{
    CExplorerWindow& w = Open();
    CExplorerTreeCtrl& tree = w.GetTreePane().GetTree();
    // As the initialisation thread does: the data announced under the kernel lock.
    std::atomic<bool> sent{false}, release{false};
    std::thread announcer([&] {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        ::SendMessageW(w, WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
        sent = true;
        while (!release)
            ::Sleep(10);
    });
    const bool announced = PumpUntil([&] { return sent.load(); }, 10000);
    PumpFor(200);
    const bool emptyWhileHeld = tree.GetRootItem() == nullptr;
    release = true;
    announcer.join();
    ASSERT_TRUE(announced);
    EXPECT_TRUE(emptyWhileHeld);
    ASSERT_TRUE(PumpUntil([&] { return tree.GetRootItem() != nullptr; }, 5000));
    // Every item names its node: devices and partitions too.
    std::vector<HTREEITEM> items{tree.GetRootItem()};
    size_t named = 0;
    while (!items.empty()) {
        HTREEITEM item = items.back();
        items.pop_back();
        const std::wstring text = tree.GetItemText(item);
        CNode* node = tree.NodeOfItem(item);
        ASSERT_TRUE(node);
        EXPECT_FALSE(text.empty()) << kvtest::Utf8(node->GetName().c_str());
        named += !text.empty();
        for (auto child = reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
             child; child = reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
            items.push_back(child);
    }
    EXPECT_GT(named, 3u);
    EXPECT_TRUE(w.IsWelcomeShown());
    EXPECT_GT(w.GetWelcomeView().GetList().GetItemCount(), 0);
}

TEST_F(ExplorerWindowTest, CheckMarksSwapTheRecoverButtonsAndRecoverTheMarked)
{
    CExplorerWindow& w = Open();
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    // No drive scanned: nothing can be marked, and the marks are not offered.
    sCheckTotals none;
    m_data->GetRootNode()->GetCheckTotals(none);
    ASSERT_EQ(none.state, -1);
    m_listener.stats.clear();
    w.UpdateSelectionStats(true);
    EXPECT_FALSE(w.IsButtonHidden(ID_RECOVER));
    EXPECT_TRUE(w.IsButtonHidden(ID_RECOVER_MARKED));
    ASSERT_EQ(m_listener.stats.size(), 1u);
    EXPECT_EQ(m_listener.stats[0].valid, 0);
    // A folder checked in the tree: the marks are offered, and counted.
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    CExplorerTreeCtrl& tree = w.GetTreePane().GetTree();
    ASSERT_TRUE(ItemOf(docs));
    ASSERT_EQ(docs->GetTree(), &tree.GetNodeTree());
    m_listener.stats.clear();
    tree.ToggleCheck(ItemOf(docs));
    EXPECT_TRUE(w.IsButtonHidden(ID_RECOVER));
    EXPECT_FALSE(w.IsButtonHidden(ID_RECOVER_MARKED));
    ASSERT_FALSE(m_listener.stats.empty());
    EXPECT_EQ(m_listener.stats.back().valid, 1);
    EXPECT_EQ(m_listener.stats.back().fileCount, static_cast<int64_t>(MdirNames("fat32-docs.txt").size()) + 1);
    // Recover the marks: the option set holds the checked nodes and goes to
    // the frame with the command.
    m_listener.heard.clear();
    w.SendMessage(WM_COMMAND, ID_RECOVER_MARKED, 0);
    CRecoverOptions& recover = CommandSetsOf(m_data->GetCommandSets())->recover;
    EXPECT_TRUE(recover.checkedOnly);
    ASSERT_GE(recover.GetTargetCount(), 1);
    // The drive hands over its root folder, which recovers what is checked.
    bool driveTargeted = false;
    for (int32_t i = 0; i < recover.GetTargetCount(); ++i)
        driveTargeted |= recover.GetTarget(i) == drive->GetRootFolder();
    EXPECT_TRUE(driveTargeted);
    ASSERT_EQ(m_listener.Count(WM_COMMAND), 1u);
    for (const auto& h : m_listener.heard)
        if (h.msg == WM_COMMAND) {
            EXPECT_EQ(LOWORD(h.w), ID_RECOVER_MARKED);
            EXPECT_EQ(h.l, reinterpret_cast<LPARAM>(&recover));
        }
    // Unchecked again: back to the plain recover button.
    tree.ToggleCheck(ItemOf(docs));
    EXPECT_FALSE(w.IsButtonHidden(ID_RECOVER));
    EXPECT_TRUE(w.IsButtonHidden(ID_RECOVER_MARKED));
    // Other commands of its own controls go to the frame by their id; a
    // command another view broadcast to the node views (a result view's
    // "Back") is not sent to the frame a second time.
    m_listener.heard.clear();
    w.SendMessage(WM_COMMAND, ID_SCAN, reinterpret_cast<LPARAM>(w.GetToolBar().Inner().m_hWnd));
    ASSERT_EQ(m_listener.Count(WM_COMMAND), 1u);
    EXPECT_EQ(LOWORD(m_listener.heard.back().w), ID_SCAN);
    m_listener.heard.clear();
    GetAppMessenger().Send(WM_COMMAND, kGroupNodeViews, ID_SEARCH_BACK, 0);
    EXPECT_EQ(m_listener.Count(WM_COMMAND), 1u); // the broadcast itself, which the listener hears too
}

TEST_F(ExplorerWindowTest, ShownOverTheDisksItListsTheDriveAsMdirDoes)
{
    ::SetWindowPos(m_parent, HWND_TOP, 0, 0, 900, 600, SWP_SHOWWINDOW);
    CExplorerWindow& w = Open(880, 560);
    w.SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNodeFolder* top = drive->GetRootFolder();
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(top), 0);
    CExplorerNodeList& list = w.GetListPane().GetList();
    ASSERT_TRUE(PumpUntil(
        [&] { return CNodeListAdapter::NodeOf(list.GetShownNode()) == top && !list.IsSorting(); }, 30000));
    PumpFor(50);
    std::set<std::string> names;
    for (int row = 0; row < list.CListViewCtrl::GetItemCount(); ++row)
        if (CNode* n = CNodeListAdapter::NodeOf(list.NodeOfRow(row)))
            names.insert(kvtest::Utf8(n->GetName().c_str()));
    EXPECT_EQ(names, MdirNames("fat32-root.txt"));
    // The panes by class and caption, the tool bar's labels in order.
    EXPECT_EQ(kvtest::ChildTexts(w.GetTreeSplitter(), L"KorvelisExplorerTreePane"), std::vector<std::wstring>{L"Explorer Tree"});
    EXPECT_EQ(kvtest::ChildTexts(w.GetListSplitter(), L"KorvelisExplorerListPane"),
              std::vector<std::wstring>{L"Explorer List view"});
    EXPECT_EQ(kvtest::WindowText(w.GetPropertiesPane()), L"Properties");
    EXPECT_EQ(::GetParent(w.GetPropertiesPane()), w.GetPropertiesContainer().m_hWnd);
    EXPECT_EQ(kvtest::WindowText(w.GetWelcomeView()), L"Welcome window");
    EXPECT_EQ(kvtest::ChildTexts(w.GetFilterBar().GetToolBar(), L"KorvelisLabel").front(), L"Filter by:");
    PumpFor(300);
    // A screenshot of the window is not one colour.
    const std::string shot = m_dir + "/explorer.png";
    EXPECT_GT(kvtest::ScreenshotColours(w, shot), 1) << shot;
    // "My Computer" with a partition's properties: the welcome view above
    // the properties pane.
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(m_data->GetRootNode()), 0);
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(drive->GetParent()), 0);
    EXPECT_TRUE(PumpUntil([&] { return w.GetPropertiesPane().GetRootItem() != nullptr; }, 5000));
    PumpFor(300);
    ASSERT_TRUE(w.IsWelcomeShown() && w.IsPropertiesShown());
    const std::string welcome = m_dir + "/explorer-welcome.png";
    EXPECT_GT(kvtest::ScreenshotColours(w, welcome), 1) << welcome;
}
