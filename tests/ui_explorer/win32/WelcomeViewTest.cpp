// The welcome view: one group per ready device headed by its type, name
// and size, the device's drives as rows with the labels fatlabel reads, a
// column hidden through the header's menu, rows that outlive their nodes
// after a partition action, the context menu, and hostile column sets.
#include "framework/ExceptionBoundary.h"
#include "nodes/PartitionActions.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/explorer/win32/SystemViewWindow.h"

#include <map>

using namespace explorertest;

namespace {

// Picks the menu's item at g_pickIndex (0-based) with the keyboard.
int g_pickIndex = 0;
// A timer does this because the call that opens the menu does not return until the menu closes.
// The menu's own message loop dispatches the timer meanwhile.
void CALLBACK PickMenuItem(HWND, UINT, UINT_PTR timer, DWORD)
{
    // #32768 is the system's window class for menus. If none is up yet, the timer stays and the
    // next tick looks again.
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (!menu || !::IsWindowVisible(menu))
        return;
    ::KillTimer(nullptr, timer);
    // The first press moves onto item 0, so index n takes n + 1 presses: index 3 takes four.
    for (int i = 0; i <= g_pickIndex; ++i)
        ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

// Strips only the end: the newline a tool prints and the spaces that pad a FAT label. Leading and
// inner spaces stay.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

class WelcomeViewTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        ASSERT_NE(m_view.Create(m_parent), nullptr);
        m_view.SetWindowPos(HWND_TOP, 0, 0, 880, 560, SWP_SHOWWINDOW);
    }
    // The view goes before the base class takes down the environment it was created in.
    void TearDown() override
    {
        m_view.DestroyWindow();
        ExplorerTest::TearDown();
    }
    // Sent, not posted: the view has filled its list by the time this returns.
    void OpenRoot()
    {
        GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews,
                               reinterpret_cast<WPARAM>(m_data->GetRootNode()), 0);
    }
    // Reads the texts from the header control itself, so the result shows the columns that are
    // really there, from left to right.
    std::vector<std::wstring> Headers()
    {
        std::vector<std::wstring> texts;
        HWND header = m_view.GetHeader();
        const int count = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[100] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 100;
            ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            texts.push_back(text);
        }
        return texts;
    }
    // Needs the whole header text. Gives -1 for a column that is hidden or unknown, so callers
    // must check before they use it as an index.
    int ColumnOf(const std::wstring& header)
    {
        const std::vector<std::wstring> h = Headers();
        for (size_t i = 0; i < h.size(); ++i)
            if (h[i] == header)
                return static_cast<int>(i);
        return -1;
    }
    // The FAT label of a partition of the fixture's MBR disk, as fatlabel reads it.
    std::string FatLabel(int firstSector, int sectors)
    {
        // Copies the partition out of the disk image, as fatlabel wants a file that starts with
        // the file system. Sectors are 512 bytes: 2048 and 16384 mean 8 MiB starting at 1 MiB.
        // Each call overwrites the same file.
        const std::string part = m_dir + "/part.img";
        std::string out;
        kvtest::RunTool("dd if=" + kvtest::ShellQuote(Fixture("files.img")) + " of=" + kvtest::ShellQuote(part) +
                            " bs=512 skip=" + std::to_string(firstSector) + " count=" + std::to_string(sectors) +
                            " status=none && fatlabel " + kvtest::ShellQuote(part),
                        &out);
        return Trimmed(out);
    }

    CSystemViewWindow m_view;
};

} // namespace

TEST_F(WelcomeViewTest, ReadyDevicesGroupTheirDrivesWithTheLabelsFatlabelReads)
{
    EXPECT_EQ(kvtest::WindowText(m_view), L"Welcome window");
    OpenRoot();
    CListViewGroups& list = m_view.GetList();
    CNodeDevices* devices = m_data->GetRootNode()->GetDeviceList();
    CNodeDrives* drives = m_data->GetRootNode()->GetDriveList();
    ASSERT_TRUE(devices && drives);
    // The groups: ready devices only, headed "type: name [size]". The list
    // under wine keeps no groups: then what the view gave it is read.
    const bool listKeepsGroups = list.GetGroupCount() > 0;
    // Reads a header from wherever it is kept. In the view's own map an unknown id gives an empty
    // string, which is also what a device that is not ready must give.
    auto headerOf = [&](int id) {
        if (listKeepsGroups)
            return list.GetGroupHeader(id);
        auto it = m_view.GroupHeaders().find(id);
        return it == m_view.GroupHeaders().end() ? std::wstring() : it->second;
    };
    // Group ids are positions in the device list, so a device that is not ready leaves a gap in
    // the numbering instead of moving the later groups down.
    std::map<int, int64_t> deviceOfGroup;
    int notReady = 0;
    for (int32_t j = 0; j < devices->GetChildCount(); ++j) {
        auto* device = dynamic_cast<CNodeDevice*>(devices->GetChild(j));
        ASSERT_TRUE(device);
        if (!device->IsReady()) {
            ++notReady;
            EXPECT_EQ(headerOf(j), L"");
            continue;
        }
        const std::u16string header = device->GetColumnText(nodecolumn::kType) + u": " +
                                      device->GetColumnText(nodecolumn::kName) + u" [" +
                                      device->GetColumnText(nodecolumn::kTotalSize) + u"]";
        EXPECT_EQ(headerOf(j), std::wstring(header.begin(), header.end()));
        deviceOfGroup[j] = device->GetDeviceId();
    }
    EXPECT_GE(notReady, 1); // the disk without a medium
    if (listKeepsGroups) {
        EXPECT_EQ(list.GetGroupCount(), static_cast<int>(deviceOfGroup.size()));
    }
    EXPECT_EQ(m_view.GroupHeaders().size(), deviceOfGroup.size());
    // The rows: every drive of a ready device, in its device's group.
    std::set<CNode*> expected;
    // Drives are matched to devices by device id, not by their place in the tree; drives of
    // devices that are not ready stay out.
    for (int32_t k = 0; k < drives->GetChildCount(); ++k) {
        auto* drive = dynamic_cast<CNodeDrive*>(drives->GetChild(k));
        for (const auto& [group, id] : deviceOfGroup)
            if (drive && drive->GetDeviceId() == id)
                expected.insert(drive);
    }
    std::set<CNode*> shown;
    const int label = ColumnOf(L"Volume Name");
    // A hidden column would give -1, and every label read below would be meaningless.
    ASSERT_GE(label, 0);
    std::map<std::string, std::string> labels;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        auto* drive = dynamic_cast<CNodeDrive*>(m_view.NodeOfRow(row));
        ASSERT_TRUE(drive);
        shown.insert(drive);
        const int group = listKeepsGroups ? list.GetItemGroup(row) : m_view.RowGroups()[static_cast<size_t>(row)];
        // Checked before the lookup below, since operator[] would quietly add an unknown group
        // with device 0.
        ASSERT_TRUE(deviceOfGroup.count(group)) << group;
        EXPECT_EQ(drive->GetDeviceId(), deviceOfGroup[group]);
        const std::wstring text = list.GetItemText(row, label);
        const std::string letter = kvtest::Utf8(drive->GetDriveName().substr(0, 1).c_str());
        // Narrowed character by character, which keeps ASCII labels intact. Trimming both sides
        // the same way makes them comparable.
        labels[letter] = Trimmed(std::string(text.begin(), text.end()));
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(labels["F"], FatLabel(2048, 16384));
    // The second partition begins where the first ends: 2048 + 16384 = 18432.
    EXPECT_EQ(labels["G"], FatLabel(18432, 81920));
    // Opening another node leaves the list as it is.
    const int rows = list.GetItemCount();
    // Drive G is a node other than the root, sent by the same message that filled the list.
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(Drive('G')), 0);
    EXPECT_EQ(list.GetItemCount(), rows);
}

TEST_F(WelcomeViewTest, AColumnHiddenInTheHeaderMenuRefillsTheRest)
{
    OpenRoot();
    const std::vector<std::wstring> before = Headers();
    ASSERT_EQ(before.size(), 9u); // three of the twelve hidden by default
    const int rows = m_view.GetList().GetItemCount();
    // The menu lists the twelve columns in their order: "Volume Name" is the fourth.
    g_pickIndex = 3;
    // Started before the menu is asked for, because the SendMessage below blocks while it is open.
    // The callback stops the timer when it finds the menu; the call after it covers the case where
    // no menu came.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &PickMenuItem);
    RECT r{};
    ::GetWindowRect(m_view.GetHeader(), &r);
    ::SendMessageW(m_view.GetHeader(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view.GetHeader()),
                   MAKELPARAM(r.left + 20, r.top + 5));
    ::KillTimer(nullptr, timer);
    std::vector<std::wstring> after = before;
    // The menu position and the column position are both 3 only because the three columns before
    // it are visible; a hidden one among them would shift the header but not the menu.
    after.erase(after.begin() + 3);
    EXPECT_EQ(Headers(), after);
    EXPECT_EQ(m_view.GetList().GetItemCount(), rows);
    // The column that stood at 4 has moved into the gap.
    EXPECT_EQ(Headers()[3], L"File System");
}

TEST_F(WelcomeViewTest, RowsFindTheirDrivesAgainAfterAPartitionAction)
{
    OpenRoot();
    CListViewGroups& list = m_view.GetList();
    const int rows = list.GetItemCount();
    ASSERT_GT(rows, 0);
    // Set active on the first disk's first partition: the action reads the
    // device again, which replaces its drive nodes.
    CNodeDrive* f = Drive('F');
    ASSERT_TRUE(f && f->GetParent());
    CNode* first = m_view.NodeOfRow(0);
    ASSERT_TRUE(first);
    // Read while the node is certain to exist. After the action the pointer may be stale, but the
    // serial can still be looked up.
    const uint64_t firstSerial = first->GetSerial();
    {
        // Held for the action alone. The block ends before the view is sent anything.
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        sPartitionActionOptions options;
        options.action = partaction::kSetActive;
        options.setActive = true;
        EXPECT_EQ(RunPartitionAction(f->GetParent(), options).result, 0);
    }
    // The old pointer is compared only as an address and never followed. The lookup may give null
    // or another node, but not the one that was replaced.
    EXPECT_NE(livenodes::Find(firstSerial), first) << "the device read again keeps its drive nodes";
    m_listener.heard.clear();
    for (int row = 0; row < list.GetItemCount(); ++row) {
        SCOPED_TRACE(row);
        // Imitates the list's own notification of a double click or Enter on this row, sent
        // straight to the view.
        NMITEMACTIVATE activate{};
        activate.hdr = NMHDR{list, 0, static_cast<UINT>(LVN_ITEMACTIVATE)};
        activate.iItem = row;
        // Cleared for every row, so that the three messages counted below belong to this one.
        m_listener.heard.clear();
        m_view.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
        // A row whose node went refills the view and announces nothing;
        // the row filled in its place then announces its live drive.
        if (m_listener.Count(WM_APP_NODE_ACTIVATED, reinterpret_cast<LPARAM>(m_view.m_hWnd)) == 0)
            m_view.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
        // What the view announced (the tree pane answers the open with a
        // selection of its own).
        const LPARAM from = reinterpret_cast<LPARAM>(m_view.m_hWnd);
        std::vector<sHeard> own;
        for (const sHeard& h : m_listener.heard)
            if (h.l == from)
                own.push_back(h);
        // The order matters as much as the number: selected, activated, then open, all three
        // carrying the same node.
        ASSERT_EQ(own.size(), 3u);
        EXPECT_EQ(own[0].msg, static_cast<UINT>(WM_APP_NODE_SELECTED));
        EXPECT_EQ(own[1].msg, static_cast<UINT>(WM_APP_NODE_ACTIVATED));
        EXPECT_EQ(own[2].msg, static_cast<UINT>(WM_APP_NODE_OPEN));
        EXPECT_TRUE(own[0].w == own[1].w && own[1].w == own[2].w);
        auto* node = reinterpret_cast<CNode*>(own[0].w);
        // The announced node must be the one now registered under its serial, and below it must
        // also hang in the current drive list, not in a detached one.
        EXPECT_EQ(livenodes::Find(node->GetSerial()), node);
        EXPECT_TRUE(m_data->GetRootNode()->GetDriveList()->GetChildren().Contains(node));
    }
    EXPECT_EQ(list.GetItemCount(), rows);
}

TEST_F(WelcomeViewTest, TheMenuOfASelectedRowGoesToTheViewsWithTheDrivesItems)
{
    OpenRoot();
    CListViewGroups& list = m_view.GetList();
    ASSERT_GT(list.GetItemCount(), 0);
    m_listener.heard.clear();
    // Selecting from code has to announce the drive just as a click would, and only once.
    list.SelectItem(0, true);
    ASSERT_EQ(m_listener.Count(WM_APP_NODE_SELECTED), 1u);
    EXPECT_EQ(reinterpret_cast<CNode*>(m_listener.heard.back().w), m_view.NodeOfRow(0));
    m_listener.heard.clear();
    // A position of -1 is how Windows reports a menu opened from the keyboard, so the view has to
    // choose a place itself.
    m_view.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.m_hWnd), -1);
    ASSERT_EQ(m_listener.Count(WM_APP_POPUP_MENU), 1u);
    const auto* record = reinterpret_cast<const sPopupMenu*>(m_listener.heard.back().w);
    EXPECT_EQ(record->window, m_view.m_hWnd);
    // Below the row's label, on the screen.
    RECT r{};
    // The message reads r.left on the way in as the part of the row that is wanted, then
    // overwrites the rectangle with the answer.
    r.left = LVIR_LABEL;
    list.SendMessage(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    POINT pt{r.left, r.bottom};
    ::ClientToScreen(list, &pt);
    EXPECT_EQ(record->x, pt.x);
    EXPECT_EQ(record->y, pt.y);
}

TEST_F(WelcomeViewTest, HostileColumnSetsNullMessagesAndFailuresLeaveTheViewWorking)
{
    // 300 fields for a list that has twelve columns.
    std::string hundreds;
    for (int i = 0; i < 300; ++i)
        hundreds += "1|";
    // In order: no numbers at all, negative ones, one more than a 32-bit int can hold, far too
    // many fields, and every column hidden.
    const std::string values[] = {"letters", "-1|-1|", "2147483648|", hundreds, "0|0|0|0|0|0|0|0|0|0|0|0|"};
    CNodeRoot* root = m_data->GetRootNode();
    SetAppData(nullptr); // each new view reads the set from the settings
    for (const std::string& v : values) {
        SCOPED_TRACE(v.substr(0, 20));
        GetSettings().WriteString(u"windows", u"col_drv", std::u16string(v.begin(), v.end()));
        // A new view for each value, since the set is read when a view is created.
        CSystemViewWindow view;
        ASSERT_NE(view.Create(m_parent), nullptr);
        view.FillDeviceGroups(root);
        const int columns = view.GetList().GetColumnCount();
        EXPECT_LE(columns, 12);
        // With every column hidden there is nothing to show rows under, so rows are only expected
        // when a column is left.
        if (columns > 0) {
            EXPECT_GT(view.GetList().GetItemCount(), 0);
        }
        view.Clear();
        EXPECT_EQ(view.GetList().GetItemCount(), 0);
    }
    // The shared data goes back before m_view is used again, as OpenRoot and the handlers below
    // work on it.
    SetAppData(m_data.get());
    // Nine ones and three zeros, the same count of visible columns that a view starts with by
    // default.
    GetSettings().WriteString(u"windows", u"col_drv", u"1|1|1|1|1|1|0|0|0|1|1|1|");
    // Zero parameters mean a null node for the open and no source window for the menu. None of
    // these may bring the view down, not even WM_CLOSE.
    for (UINT msg : {static_cast<UINT>(WM_APP_NODE_OPEN), static_cast<UINT>(WM_APP_LIST_CHANGED),
                     static_cast<UINT>(WM_CONTEXTMENU), static_cast<UINT>(WM_CLOSE)})
        m_view.SendMessage(msg, 0, 0);
    EXPECT_TRUE(m_view.IsWindow());
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    OpenRoot();
    // Zero-initialised apart from the header, so it names row 0, which exists because the view was
    // just filled.
    NMITEMACTIVATE activate{};
    activate.hdr = NMHDR{m_view.GetList(), 0, static_cast<UINT>(LVN_ITEMACTIVATE)};
    // Each action passes through the checkpoint it is paired with, and the failure raised there
    // has to turn up in the log.
    const FaultCase cases[] = {
        {"CSystemViewWindow::OnNodeOpen", [&] { OpenRoot(); }},
        {"CSystemViewWindow::OnListChanged", [&] { m_view.SendMessage(WM_APP_LIST_CHANGED, 0, 0); }},
        {"CSystemViewWindow::OnItemActivate",
         [&] { m_view.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate)); }},
        {"CSystemViewWindow::OnItemChanged", [&] { m_view.GetList().SelectItem(0, true); }},
        {"CSystemViewWindow::OnContextMenu", [&] { m_view.SendMessage(WM_CONTEXTMENU, 0, -1); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    // Put back by hand, because this fixture's TearDown does not do it.
    framework::SetExceptionReporter(previous);
    // After a failure in each of its handlers the same view must still fill normally.
    OpenRoot();
    EXPECT_GT(m_view.GetList().GetItemCount(), 0);
}
