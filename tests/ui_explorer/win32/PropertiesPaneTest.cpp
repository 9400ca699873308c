// The properties pane: rows built once a selection has settled for 50 ms,
// the summary of several nodes, and the groups the user expanded kept in
// [wnd_explorer] (as crudini reads them) and shown expanded again.
#include "framework/ExceptionBoundary.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/explorer/win32/PropertiesWindow.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace explorertest;

namespace {

// Runs a real properties window against the fixture's scanned drive. Selections, data changes and
// restores are sent through the messenger, messages are pumped until the pane's timer has had time
// to fire, and the grid's rows are compared with rows the same node builds when asked directly.
// The build count tells a fresh build from a pane left alone, which the rows cannot show when the
// text is the same. The base fixture supplies the parent window and the data, so the pane is
// created after its SetUp and destroyed before its TearDown.
class PropertiesPaneTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        ASSERT_NE(m_pane.Create(m_parent, CRect(0, 300, 880, 560)), nullptr);
    }
    void TearDown() override
    {
        m_pane.DestroyWindow();
        ExplorerTest::TearDown();
    }
    void Select(CNode* node)
    {
        // Goes through the messenger, as a selection in another view would, and not straight to
        // the pane. The node travels as a raw pointer, and null stands for no selection.
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
    }
    // Waits past the pane's timer.
    void Settle() { PumpFor(CProperitesWindow::kRebuildDelayMs * 4); }
    // The top-level rows' names, as the grid's tree shows them.
    std::vector<std::wstring> TopRows()
    {
        std::vector<std::wstring> names;
        CTreeViewCtrl& tree = m_pane.GetGrid().Tree();
        // TVGN_NEXT moves among siblings only, so rows inside a group are left out whether or not
        // the group is expanded.
        for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextItem(item, TVGN_NEXT)) {
            names.push_back(tree.GetItemText(item));
        }
        return names;
    }
    // Every row's name and value, depth first.
    static std::vector<std::u16string> RowsOf(const CPropertyItem& root)
    {
        std::vector<std::u16string> rows;
        for (size_t i = 0; i < root.GetChildCount(); ++i) {
            const CPropertyItem* row = root.GetChild(i);
            rows.push_back(row->name + u"=" + row->value);
            // Flattens the tree: a group A holding B=1 and followed by C=2 gives "A=", "B=1",
            // "C=2". The depth itself is not recorded.
            for (const std::u16string& below : RowsOf(*row))
                rows.push_back(below);
        }
        return rows;
    }
    static std::vector<std::wstring> NamesOf(const CPropertyItem& root)
    {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < root.GetChildCount(); ++i) {
            const std::u16string& n = root.GetChild(i)->name;
            // Copies each char16_t into a wchar_t, both 16 bits wide on Windows, so the names
            // compare directly with the tree's text.
            names.emplace_back(n.begin(), n.end());
        }
        return names;
    }

    // GoogleTest makes a new fixture object for each test, so each has its own pane and the first
    // test can expect a build count of exactly 1.
    CProperitesWindow m_pane;
};

} // namespace

TEST_F(PropertiesPaneTest, ASettledSelectionBuildsOnce)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* partition = drive->GetParent();
    CNode* docs = Child(drive, "docs");
    EXPECT_EQ(kvtest::WindowText(m_pane), L"Properties");
    // One node twice: built once, with the node's own rows.
    Select(partition);
    Select(partition);
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), 1);
    EXPECT_EQ(TopRows(), NamesOf(*partition->BuildProperties()));
    // Selecting the node already shown must not build it again: the count stays at 1.
    Select(partition);
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), 1);
    // Three nodes within 50 ms: one build, of the last.
    Select(drive);
    Select(docs);
    Select(drive->GetRootFolder());
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), 2);
    EXPECT_EQ(TopRows(), NamesOf(*drive->GetRootFolder()->BuildProperties()));
    // Several nodes: emptied at once, the summary of the list 50 ms later,
    // though the sender's list is gone by then.
    {
        CNodes several;
        several.Add(docs);
        several.Add(Child(drive, "many"));
        GetAppMessenger().Send(WM_APP_NODES_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(&several), 0);
        // Checked before any messages are pumped, so the emptying has to happen during the send
        // and not on the timer.
        EXPECT_TRUE(TopRows().empty());
        // The list is emptied and leaves its scope before the timer is waited for, so a pane that
        // kept only the pointer would read a dead object.
        several.RemoveAll(false);
    }
    Settle();
    EXPECT_EQ(TopRows(), std::vector<std::wstring>{L"Multiple selection"});
    // No node: empty.
    Select(nullptr);
    // There is no Settle here: clearing must not wait for the timer.
    EXPECT_TRUE(TopRows().empty());
    EXPECT_EQ(m_pane.GetRootItem(), nullptr);
}

// Follows one group's expanded bit from the item's flags after the key press, through the text
// stored in the settings, to the item and the tree control once the first node is shown again.
TEST_F(PropertiesPaneTest, AnExpandedGroupStaysExpandedAcrossSelections)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* partition = drive->GetParent();
    Select(partition);
    Settle();
    ASSERT_TRUE(m_pane.GetRootItem());
    // Copied while the partition's rows are shown, because the setting is read under this key
    // after the pane has moved on to another node.
    const std::u16string key = m_pane.GetRootItem()->key;
    // The first group, toggled as the user does: selected, then + or -.
    CTreeViewCtrl& tree = m_pane.GetGrid().Tree();
    HTREEITEM group = tree.GetRootItem();
    // Skips rows without children, since only a row with children can be expanded.
    while (group && !tree.GetNextItem(group, TVGN_CHILD))
        group = tree.GetNextItem(group, TVGN_NEXT);
    ASSERT_TRUE(group);
    size_t index = 0;
    // The group's position among its siblings finds it in the tree control, in the item tree and
    // in the stored flags, so all three must keep the same order.
    for (HTREEITEM i = tree.GetRootItem(); i != group; i = tree.GetNextItem(i, TVGN_NEXT))
        ++index;
    // The starting state is read and not assumed, so the test holds whichever way the group
    // begins.
    const bool wasExpanded = (m_pane.GetRootItem()->GetChild(index)->flags & CPropertyItem::kExpanded) != 0;
    tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(group));
    // A tree control expands the selected item on the keypad's plus and collapses it on the minus,
    // so the key that changes something depends on the current state.
    tree.SendMessage(WM_KEYDOWN, wasExpanded ? VK_SUBTRACT : VK_ADD, 0);
    EXPECT_EQ((m_pane.GetRootItem()->GetChild(index)->flags & CPropertyItem::kExpanded) != 0, !wasExpanded);
    // Another node, then back.
    Select(Child(drive, "docs"));
    Settle();
    const std::string stored = Crudini("wnd_explorer", kvtest::Utf8(key.c_str()));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back(), '|');
    std::string piece;
    std::vector<int> flags;
    // Each bar ends one decimal number: "4|0|" gives 4 and 0. A number after the last bar would be
    // lost, which is why the closing bar is checked first.
    for (char ch : stored) {
        if (ch == '|') {
            flags.push_back(std::atoi(piece.c_str()));
            piece.clear();
        } else {
            piece += ch;
        }
    }
    // Stops the test before flags[index] could read past the end.
    ASSERT_GT(flags.size(), index);
    EXPECT_EQ((flags[index] & CPropertyItem::kExpanded) != 0, !wasExpanded);
    Select(partition);
    Settle();
    ASSERT_TRUE(m_pane.GetRootItem());
    EXPECT_EQ((m_pane.GetRootItem()->GetChild(index)->flags & CPropertyItem::kExpanded) != 0, !wasExpanded);
    HTREEITEM again = tree.GetRootItem();
    for (size_t i = 0; i < index; ++i)
        again = tree.GetNextItem(again, TVGN_NEXT);
    // The control is asked as well as the item, since the flag could be right while the group is
    // drawn collapsed. The group is found again by its index because the rows were built anew.
    EXPECT_EQ((tree.SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(again), TVIS_EXPANDED) & TVIS_EXPANDED) != 0,
              !wasExpanded);
}

// While a worker holds the kernel lock a node gives placeholders for what
// it cannot read ("Device is NOT Initialized", empty sizes): the rows wait
// until the lock is free. A restore on the shown node's disk builds them
// again; one on another disk does not.
TEST_F(PropertiesPaneTest, RowsWaitForTheKernelAndFollowARestoreOnTheirDisk)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* partition = drive->GetParent();
    CNode* device = partition->GetParent();
    ASSERT_TRUE(device);
    std::atomic<bool> held{false}, release{false};
    std::thread worker([&] {
        // The mutex is recursive, so holding it on the test's own thread would not keep the pane
        // out; another thread has to own it.
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        held.store(true);
        while (!release.load())
            ::Sleep(5);
    });
    // Without this wait the pane might build its rows before the worker has taken the lock.
    while (!held.load())
        ::Sleep(1);
    const int builds = m_pane.GetBuildCount();
    Select(partition);
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), builds);
    EXPECT_TRUE(TopRows().empty());
    release.store(true);
    // After the join the lock is certainly free. The rows must then appear with no new selection,
    // so the pane has to remember the build it put off.
    worker.join();
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), builds + 1);
    ASSERT_TRUE(m_pane.GetRootItem());
    EXPECT_EQ(RowsOf(*m_pane.GetRootItem()), RowsOf(*partition->BuildProperties()));

    // The selection has not changed, yet news of a restore on the partition's parent must add one
    // build.
    GetAppMessenger().Send(WM_APP_PARTITION_RESTORED, kGroupRestored, reinterpret_cast<WPARAM>(device), 0);
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), builds + 2);
    GetAppMessenger().Send(WM_APP_PARTITION_RESTORED, kGroupRestored, reinterpret_cast<WPARAM>(Child(drive, "docs")), 0);
    Settle();
    EXPECT_EQ(m_pane.GetBuildCount(), builds + 2);
}

TEST_F(PropertiesPaneTest, HostileStatesNullMessagesAndFailuresLeaveThePaneWorking)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* partition = drive->GetParent();
    CNode* docs = Child(drive, "docs");
    const std::string hundreds = [] {
        std::string s;
        for (int i = 0; i < 500; ++i)
            s += "4|";
        return s;
    }();
    // The stored texts are one without numbers or bars, one with negative numbers, one with
    // 2147483648, which is one more than a signed 32-bit int can hold, and one with 500 entries.
    for (const std::string& v : {std::string("letters"), std::string("-1|-4|"), std::string("2147483648|"), hundreds}) {
        SCOPED_TRACE(v);
        GetSettings().WriteString(u"wnd_explorer", u"prt", std::u16string(v.begin(), v.end()));
        // Another node is shown first, because selecting the partition while it is already shown
        // would build nothing.
        Select(docs);
        Settle();
        Select(partition);
        Settle();
        ASSERT_TRUE(m_pane.GetRootItem());
        EXPECT_EQ(TopRows(), NamesOf(*partition->BuildProperties()));
    }
    for (UINT msg : {WM_APP_NODE_SELECTED, WM_APP_NODES_SELECTED, WM_APP_DATA_CHANGED, WM_APP_SETTINGS_CHANGED})
        m_pane.SendMessage(msg, 0, 0);
    // Sent by hand, so the rebuild runs at once. The null selection sent before it must leave the
    // grid empty.
    m_pane.SendMessage(WM_TIMER, CProperitesWindow::kRebuildTimer, 0);
    EXPECT_TRUE(TopRows().empty());
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    // Pairs a handler's name with the action that makes it run. The rebuild case must settle as
    // well, since that handler runs from the timer and not within the send.
    const FaultCase cases[] = {
        {"CProperitesWindow::OnNodeSelected", [&] { Select(docs); }},
        {"CProperitesWindow::OnNodesSelected",
         [&] { GetAppMessenger().Send(WM_APP_NODES_SELECTED, kGroupNodeViews, 0, 0); }},
        {"CProperitesWindow::RebuildProperties",
         [&] {
             Select(partition);
             Settle();
         }},
        {"CProperitesWindow::OnDataChanged", [&] { GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, 0, 0); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    // Puts the earlier reporter back so that later tests do not inherit this one.
    framework::SetExceptionReporter(previous);
    Select(docs);
    Settle();
    EXPECT_EQ(TopRows(), NamesOf(*docs->BuildProperties()));
}
