// The node list view over test nodes: requests, the "..." row, sorting by
// header clicks on the sort thread, check marks, column sets.
#include "ShellTestEnv.h"

#include "app/AppModules.h"
#include "app/GenericException.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/TextConvert.h"
#include "app/VisualingThread.h"
#include "framework/Gdi.h"
#include "framework/WindowImpl.h"
#include "kernel/api/CIRoot.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/ColumnSets.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/ScanDriveOptions.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"
#include "tests/support/DrawnText.h"
#include "tests/support/FakeEvents.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ExplorerListCtrl.h"
#include "ui/controls/TextPainter.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/ErrorBox.h"
#include "ui/shell/NodeListAdapter.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace {

// One table shared by all test nodes, since GetColumns hands out this same array. The ids 1 and 2
// are what GetColumnText and Compare receive, and the last field is the visible flag. Tests that
// hide a column change it for every node, so SetUp sets both flags back to 1.
sNodeColumn g_columns[2] = {{1, u"Name", 120, 0, 1}, {2, u"Size", 80, 1, 1}};
// Atomic, like the delay below, because the test thread sets it while the sort thread reads it in
// Compare.
std::atomic<bool> g_throwInCompare{false};
// How many times a comparison yields its time slice, not milliseconds: 50 means fifty Sleep(0)
// calls per compare.
std::atomic<int> g_compareDelay{0};

class TestNodes;

// A node held in memory whose text, marks, icon and failures are plain public fields, so a test
// can change one after the view is filled and see what the view asks for next. Its methods are
// called from the test thread and, for Compare and GetChildren, from the view's worker threads.
class TestNode : public IListNode {
public:
    TestNode(std::u16string name, int64_t size, uint32_t type, TestNode* parent = nullptr)
        : name(std::move(name)), size(size), type(type), parent(parent)
    {
    }
    uint32_t GetType() const override { return type; }
    std::u16string GetColumnText(uint32_t id) override
    {
        // Throws a plain std::runtime_error rather than a generic_exception, which takes the
        // handler for unknown exceptions; the list and children failures below carry a message of
        // their own instead.
        if (throwInText)
            throw std::runtime_error("text failed on purpose");
        if (id == 1)
            return name;
        // Every id other than 1 gives the size in decimal. The digits are ASCII, so copying char
        // by char into UTF-16 is exact.
        std::string s = std::to_string(size);
        return std::u16string(s.begin(), s.end());
    }
    int32_t GetIcon() override { return icon; }
    int32_t Compare(IListNode* other, uint32_t id) override
    {
        // Checked before the other node is touched, so the first comparison of a sort already
        // fails.
        if (g_throwInCompare)
            throw std::runtime_error("compare failed on purpose");
        // Stretches a sort so that a test can act while it runs. The count is read once per
        // comparison, so setting it back to 0 speeds up the comparisons that follow.
        for (int i = g_compareDelay.load(); i > 0; --i)
            ::Sleep(0);
        // Unchecked cast: a list under test must hold nothing but TestNode objects.
        auto* o = static_cast<TestNode*>(other);
        if (id == 1)
            return name < o->name ? -1 : name > o->name ? 1 : 0;
        // Compared rather than subtracted, because the difference of two 64-bit sizes need not fit
        // the 32-bit result.
        return size < o->size ? -1 : size > o->size ? 1 : 0;
    }
    int32_t GetCheckState() override { return check; }
    // Stores the mark as given and tells neither parent nor children, so in these tests a mark
    // changes just where the view sets it. The real file nodes, tested at the end, do carry marks
    // up the tree.
    void SetCheckState(int32_t state, bool) override { check = state; }
    std::u16string GetEmptyViewText() override { return u"This folder is empty."; }
    IListNodes* GetChildren() override;
    // A node whose children take until released.
    std::atomic<bool> blocking{false}, entered{false}, release{false};
    bool throwInText = false;
    bool throwInChildren = false;
    IListNode* GetParentNode() override { return parent; }
    // Null unless a test sets drive. A node that answers a drive here counts as that drive's root
    // folder, and the end of a sort then names the drive instead of the folder.
    IListNode* GetRootFolderDrive() override { return drive; }
    void BuildContextMenu(HMENU menu) override
    {
        ::AppendMenuW(menu, MF_STRING, 4100, L"Open");
        // Optional, because the view places its own check commands differently when a Properties
        // item is in the menu.
        if (withProperties)
            ::AppendMenuW(menu, MF_STRING, 4078, L"Properties");
    }
    TestNode* drive = nullptr;
    bool withProperties = false;
    sNodeColumn* GetColumns(int32_t& count) override
    {
        count = 2;
        return g_columns;
    }

    std::u16string name;
    int64_t size;
    uint32_t type;
    TestNode* parent;
    int32_t check = 0;
    int32_t icon = 0;
    // Made by the first GetChildren call. A folder owns its list and the list owns the nodes added
    // by AddChild, so a test's local folder frees its whole subtree when it goes out of scope.
    std::unique_ptr<TestNodes> children;
};

// Makes GetFiltered fail in every TestNodes at once. Atomic since the list may be read from more
// than one thread.
std::atomic<bool> g_throwInList{false};

class TestNodes : public IListNodes {
public:
    std::vector<IListNode*>& GetFiltered() override
    {
        if (g_throwInList)
            throw generic_exception(u"list failed on purpose", kExItemFailed);
        return items;
    }
    // Fills key and direction even when it returns false; before the first sort that is key 0,
    // ascending.
    bool GetSortState(uint32_t& key, bool& ascending) override
    {
        key = sortKey;
        ascending = sortAscending;
        return sorted;
    }
    // Remembering the order here is what lets a list that is shown a second time keep it without a
    // new sort.
    void SetSortState(uint32_t key, bool ascending) override
    {
        sorted = true;
        sortKey = key;
        sortAscending = ascending;
    }
    void SetChecked(IListNode*, bool) override {}
    bool HasChecked() override
    {
        // Just state 1 counts as checked; the partial mark 2 does not. An empty list has nothing
        // checked.
        return std::any_of(items.begin(), items.end(), [](IListNode* n) { return n->GetCheckState() == 1; });
    }
    bool AllChecked() override
    {
        // True for an empty list as well, as std::all_of finds no node that fails.
        return std::all_of(items.begin(), items.end(), [](IListNode* n) { return n->GetCheckState() == 1; });
    }
    void SetCheckState(int32_t state, bool) override
    {
        for (IListNode* n : items)
            n->SetCheckState(state, true);
    }
    bool IsFileList() override { return true; }

    // The rows as the view sees them, not owned. Kept apart from the owned nodes so that a list
    // can also show a node living elsewhere, such as the loose one in the request test.
    std::vector<IListNode*> items;
    std::vector<std::unique_ptr<TestNode>> owned;
    bool sorted = false;
    uint32_t sortKey = 0;
    bool sortAscending = true;
};

// Defined down here because make_unique needs the complete TestNodes type. Called by AddChild on
// the test thread as well as by the view when it refills.
IListNodes* TestNode::GetChildren()
{
    if (throwInChildren)
        throw generic_exception(u"children failed on purpose", kExItemFailed);
    // Holds the caller until the test sets release. Children must be added before blocking is set:
    // AddChild comes through here too and would otherwise wait on the test thread for a release
    // that the same thread has yet to give.
    if (blocking) {
        // Tells the test that the refill is now inside this call, so requests sent from here on
        // arrive while it runs.
        entered = true;
        while (!release)
            ::Sleep(1);
    }
    if (!children)
        children = std::make_unique<TestNodes>();
    return children.get();
}

// Appends a node to the parent's list, creating the list if needed, and returns it still owned by
// that list. The pointer stays valid when more children are added, because the vector moves the
// unique_ptr objects and not the nodes.
TestNode* AddChild(TestNode& parent, const std::u16string& name, int64_t size, uint32_t type = IListNode::kTypeFile)
{
    auto* list = static_cast<TestNodes*>(parent.GetChildren());
    list->owned.push_back(std::make_unique<TestNode>(name, size, type, &parent));
    list->items.push_back(list->owned.back().get());
    return list->owned.back().get();
}

// Stands in for the list's real parent window: it sends the control's notifications back to it as
// OCM_ messages. That is why ClickHeader and Key can send OCM_NOTIFY straight to the view and
// reach the same handlers.
class CListParent : public CWindowImpl<CListParent> {
public:
    DECLARE_WND_CLASS(L"KvTestListParent")
    BEGIN_MSG_MAP(CListParent)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
};

// Records the application messages the view broadcasts, in order of arrival. SetUp registers it
// for group 0x80000, the group MakeView gives the view.
class CBroadcastSink : public CWindowImpl<CBroadcastSink> {
public:
    DECLARE_WND_CLASS(L"KvTestBroadcastSink")
    std::vector<std::pair<UINT, WPARAM>> seen;
    // The last pop-up menu's item texts ("-" a separator), owner and place.
    std::vector<std::wstring> menu;
    HWND menuOwner = nullptr;
    POINT menuAt{0, 0};
    BEGIN_MSG_MAP(CBroadcastSink)
        MESSAGE_RANGE_HANDLER(WM_APP_NODE_OPEN, WM_APP_POPUP_MENU, OnApp)
    END_MSG_MAP()
    LRESULT OnApp(UINT msg, WPARAM w, LPARAM, BOOL&)
    {
        // The node pointer is kept as a bare WPARAM and is just compared later, never followed, so
        // a recorded message may outlive its node.
        seen.push_back({msg, w});
        if (msg == WM_APP_POPUP_MENU) {
            // The item texts, owner and place are copied while the message is being handled, so a
            // test can look at them after the sender is done with the menu.
            const auto* record = reinterpret_cast<const sPopupMenu*>(w);
            menu.clear();
            for (int i = 0; i < ::GetMenuItemCount(record->menu); ++i) {
                wchar_t text[64] = {};
                ::GetMenuStringW(record->menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
                // A separator has no text and is written as "-", which lets a test compare a whole
                // menu as one list of strings.
                menu.push_back(text[0] ? text : L"-");
            }
            menuOwner = record->window;
            menuAt = POINT{record->x, record->y};
        }
        return 0;
    }
};

// Runs the calling thread's messages until done answers true, or gives up after the timeout and
// returns false. Needed because refills and sorts finish on other threads and report through this
// thread's queue. With a condition that is never true it simply runs messages for the given time,
// which the tests use to let late messages arrive.
bool Pump(const std::function<bool()>& done, int timeoutMs = 5000)
{
    DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is emptied before done is asked, so the condition sees the effect of all
        // messages that were waiting.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (done())
            return true;
        // The unsigned subtraction stays right when the tick count wraps around to 0 between the
        // two readings.
        if (::GetTickCount() - start > static_cast<DWORD>(timeoutMs))
            return false;
        ::Sleep(2);
    }
}

// Gives each test a hidden parent window, a sink for the broadcasts and helpers that act on the
// view as a user would. The view itself is made by the test, because its options differ.
class NodeListViewTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The switches are globals, so they are reset here in case an earlier test stopped at a
        // failed assertion before putting them back.
        g_throwInCompare = false;
        g_throwInList = false;
        g_compareDelay = 0;
        g_columns[0].visible = g_columns[1].visible = 1;
        CRect r(0, 0, 400, 300);
        // Created without WS_VISIBLE; a test that needs the view on screen or focused shows this
        // window itself.
        ASSERT_TRUE(m_parent.Create(nullptr, &r, L"list parent", WS_POPUP));
        ASSERT_TRUE(m_sink.Create(nullptr, &r, L"sink", WS_POPUP));
        GetAppMessenger().AddListener(0x80000, m_sink);
    }
    void TearDown() override
    {
        // The view goes first, while the parent window it is a child of still exists.
        m_view.reset();
        m_sink.DestroyWindow();
        m_parent.DestroyWindow();
        ShellTest::TearDown();
    }
    void MakeView(uint32_t options)
    {
        m_view = std::make_unique<CNodeListView>();
        // LVS_OWNERDATA makes the list virtual: the control stores no row texts and asks the view
        // for them, which in turn asks the nodes. The last number is the group the sink listens
        // to.
        ASSERT_TRUE(m_view->Create(m_parent, CRect(0, 0, 380, 280), options, LVS_OWNERDATA, 0x40000, 0x80000));
    }
    // Requests a node and waits until it is shown and sorted. A failed assertion in here leaves
    // just this helper, not the test that called it.
    void Show(IListNode* node)
    {
        m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(node), 0);
        // Both conditions are needed: the request is carried out later on another thread, and the
        // node may already count as shown while its rows are still being sorted.
        ASSERT_TRUE(Pump([&] { return m_view->GetShownNode() == node && !m_view->IsSorting(); }));
        // Runs messages for 30 ms more, so what was posted at the end of the sort is handled
        // before the test looks. The result is always false and ignored.
        Pump([] { return false; }, 30);
    }
    // Reads the texts back through the control, so every call asks the nodes again. With the
    // parent row on, the first entry is the "..." row.
    std::vector<std::wstring> Column(int sub)
    {
        std::vector<std::wstring> texts;
        // The CListViewCtrl qualifier asks the control itself and passes by anything CNodeListView
        // declares under the same name.
        for (int i = 0; i < m_view->CListViewCtrl::GetItemCount(); ++i)
            texts.push_back(m_view->CListViewCtrl::GetItemText(i, sub));
        return texts;
    }
    // Sends the notification a header click produces and waits for the sort it starts. The number
    // is the position among the shown columns, not a column id.
    void ClickHeader(int column)
    {
        NMLISTVIEW n{};
        n.hdr.hwndFrom = *m_view;
        n.hdr.code = LVN_COLUMNCLICK;
        n.iItem = -1;
        n.iSubItem = column;
        m_view->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
        ASSERT_TRUE(Pump([&] { return !m_view->IsSorting(); }));
        Pump([] { return false; }, 20);
    }
    void Key(WORD vk)
    {
        NMLVKEYDOWN k{};
        k.hdr.hwndFrom = *m_view;
        k.hdr.code = LVN_KEYDOWN;
        k.wVKey = vk;
        m_view->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&k));
    }
    // The key with Ctrl held.
    void CtrlKey(WORD vk)
    {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        // The high bit marks a key as held. SetKeyboardState changes the calling thread's key
        // table, which is enough because SendMessage runs the view's handler on this same thread.
        keys[VK_CONTROL] = 0x80;
        ::SetKeyboardState(keys);
        Key(vk);
        // Released again, or the keys sent later would still count as pressed with Ctrl.
        keys[VK_CONTROL] = 0;
        ::SetKeyboardState(keys);
    }
    CListParent m_parent;
    CBroadcastSink m_sink;
    std::unique_ptr<CNodeListView> m_view;
};

} // namespace

TEST_F(NodeListViewTest, EmptyFolderShowsTheParentRowAndTheEmptyText)
{
    MakeView(0);
    TestNode root(u"root", 0, IListNode::kTypeFolder);
    // The parent is what the "..." row leads to when it is activated below.
    TestNode folder(u"empty", 0, IListNode::kTypeFolder, &root);
    Show(&folder);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"..."}));
    EXPECT_EQ(m_view->ShownColumns().size(), 2u);
    LVITEMW image{};
    image.mask = LVIF_IMAGE;
    // Preset to a value the row cannot have, so an answer that leaves the field alone fails the
    // check.
    image.iImage = -5;
    m_view->SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&image));
    EXPECT_EQ(image.iImage, 32); // the "..." row's image
    CMemoryDC dc(380, 280);
    dc.Fill(RGB(255, 255, 255));
    m_view->SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)), PRF_CLIENT | PRF_ERASEBKGND);
    // The folder's empty text, in the list's empty-text font, in the band
    // across the middle 30 pixels in from either side.
    const CRect client = m_view->GetClientRect();
    const CRect band(30, client.Height() / 2, client.Width() - 30, client.Height() / 2 + 40);
    const CTextPainter font(L"tahoma", 12, CExplorerListCtrl::kEmptyTextColour, ::GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(kvtest::ShowsText(dc, band, font.GetFont(), L"This folder is empty.", CExplorerListCtrl::kEmptyTextColour,
                                  {::GetSysColor(COLOR_WINDOW)}, DT_WORDBREAK));
    // Activating "..." opens the parent.
    NMITEMACTIVATE act{};
    act.hdr.hwndFrom = *m_view;
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = 0;
    m_sink.seen.clear();
    m_view->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&act));
    // Two messages for one activation, in this order: first that the parent was activated, then
    // the request to open it.
    ASSERT_EQ(m_sink.seen.size(), 2u);
    EXPECT_EQ(m_sink.seen[0], std::make_pair(static_cast<UINT>(WM_APP_NODE_ACTIVATED), reinterpret_cast<WPARAM>(&root)));
    EXPECT_EQ(m_sink.seen[1], std::make_pair(static_cast<UINT>(WM_APP_NODE_OPEN), reinterpret_cast<WPARAM>(&root)));
}

TEST_F(NodeListViewTest, HeaderClicksSortOnTheSortThreadAndInvert)
{
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    // Sizes run against names: by name the rows are a, b, c, d, e with sizes 3, 5, 4, 1, 2. A sort
    // by the wrong column therefore cannot pass for the right one.
    const std::pair<const char16_t*, int> rows[] = {{u"b", 5}, {u"d", 1}, {u"a", 3}, {u"e", 2}, {u"c", 4}};
    for (auto& r : rows)
        AddChild(folder, r.first, r.second);
    Show(&folder);
    // The list had no order yet, so its first showing sorts by the first column, ascending, though
    // the nodes were added as b, d, a, e, c.
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));
    ClickHeader(0); // the sorted column: inverted
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"e", L"d", L"c", L"b", L"a"}));
    // The direction was left descending by the click before, so the sizes come out from 5 down to
    // 1. The next click on the same column turns them round.
    ClickHeader(1); // another column: the current direction
    EXPECT_EQ(Column(1), (std::vector<std::wstring>{L"5", L"4", L"3", L"2", L"1"}));
    ClickHeader(1);
    EXPECT_EQ(Column(1), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5"}));
}

TEST_F(NodeListViewTest, ASortLeavesNoRowSelectedAndAListShownAgainKeepsItsRowsAndOrder)
{
    MakeView(0);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    const std::pair<const char16_t*, int> rows[] = {{u"b", 5}, {u"d", 1}, {u"a", 3}, {u"e", 2}, {u"c", 4}};
    for (auto& r : rows)
        AddChild(folder, r.first, r.second);
    Show(&folder);
    // Options 0 keep the "..." row although this folder has no parent. It takes row 0, so node
    // rows start at 1: row 2 is b and row 3 is c.
    ASSERT_EQ(Column(0), (std::vector<std::wstring>{L"...", L"a", L"b", L"c", L"d", L"e"}));
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED;
    m_view->SendMessage(LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&sel));
    sel.stateMask = sel.state = LVIS_SELECTED | LVIS_FOCUSED;
    m_view->SendMessage(LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&sel));
    auto next = [&](UINT flags) {
        // Starting at -1 searches from the first row, and a result of -1 means that no row has the
        // state.
        return static_cast<int>(m_view->SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), flags));
    };
    ASSERT_EQ(next(LVNI_SELECTED), 2);
    ASSERT_EQ(next(LVNI_FOCUSED), 3);
    // Sorted again: the selected rows now show other nodes, so none stays
    // selected or focused.
    ClickHeader(1);
    // The "..." row has no size text and stays on top whatever the sort order.
    EXPECT_EQ(Column(1), (std::vector<std::wstring>{L"", L"1", L"2", L"3", L"4", L"5"}));
    EXPECT_EQ(next(LVNI_SELECTED), -1);
    EXPECT_EQ(next(LVNI_FOCUSED), -1);
    // Another folder, then this one again: it keeps its order (no new sort)
    // and all its rows.
    TestNode other(u"o", 0, IListNode::kTypeFolder);
    AddChild(other, u"z", 9);
    Show(&other);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"...", L"z"}));
    Show(&folder);
    // The size order of the earlier click: d 1, e 2, a 3, c 4, b 5. A fresh sort by name would
    // have given a to e.
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"...", L"d", L"e", L"a", L"c", L"b"}));
    EXPECT_EQ(next(LVNI_SELECTED), -1);
}

TEST_F(NodeListViewTest, OnlyTheLastOfSeveralRequestsIsShown)
{
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode a(u"a", 0, IListNode::kTypeFolder), b(u"b", 0, IListNode::kTypeFolder), c(u"c", 0, IListNode::kTypeFolder);
    AddChild(a, u"in a", 1);
    AddChild(b, u"in b", 1);
    AddChild(c, u"in c", 1);
    // Sent back to back with no messages run in between, so all three requests are made before the
    // first one's result can be taken in.
    for (TestNode* n : {&a, &b, &c})
        m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(n), 0);
    ASSERT_TRUE(Pump([&] { return m_view->GetShownNode() == &c && !m_view->IsSorting(); }));
    // Time for a result of an overtaken request to arrive late; if it replaced the rows, the next
    // check would see it.
    Pump([] { return false; }, 50);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"in c"}));
    // Requests arriving while a refill runs: only the last is carried out,
    // and a pending list request is taken after the node requests.
    TestNodes list;
    // Belongs to no folder and is not owned by the list, as for a set of nodes gathered from
    // anywhere.
    TestNode loose(u"loose", 1, IListNode::kTypeFile);
    list.items.push_back(&loose);
    TestNode slow(u"slow", 0, IListNode::kTypeFolder);
    // Added before blocking is set, since AddChild itself calls GetChildren.
    AddChild(slow, u"in slow", 1);
    slow.blocking = true;
    m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&slow), 0);
    ASSERT_TRUE(Pump([&] { return slow.entered.load(); }));
    m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&a), 0);
    // Sent between two node requests and still the one left standing: a is replaced by b, and the
    // waiting list is taken after b. The final row is therefore "loose" and not "in b".
    m_view->SendMessage(WM_APP_SHOW_NODES, reinterpret_cast<WPARAM>(&list), 0);
    m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&b), 0);
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), 0); // nothing stale meanwhile
    slow.release = true;
    // A bare list has no node of its own, so GetShownNode is null once it is shown. The result is
    // not checked here because the rows below tell the same.
    Pump([&] { return m_view->GetItemCount() == 1 && m_view->GetShownNode() == nullptr; });
    Pump([] { return false; }, 50);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"loose"}));
    // A null request clears the view.
    m_view->SendMessage(WM_APP_NODE_OPEN, 0, 0);
    // Checked without running messages, so clearing has to be done by the time SendMessage
    // returns.
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), 0);
}

TEST_F(NodeListViewTest, SpaceTogglesTheSelectionsChecksAndCtrlAChecksAll)
{
    MakeView(CExplorerListCtrl::kNoParentRow | CExplorerListCtrl::kCheckBoxes);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    TestNode* n[4];
    for (int i = 0; i < 4; ++i)
        n[i] = AddChild(folder, std::u16string(1, static_cast<char16_t>(u'a' + i)), i);
    // One of the three rows to be selected starts checked, which makes the selection mixed. The
    // first Space must then check all three instead of flipping each one; the second clears them.
    n[1]->check = 1;
    Show(&folder);
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED;
    for (int row : {0, 1, 2})
        m_view->SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sel));
    // Rows show their nodes' images from the program's node bitmap.
    n[2]->icon = 7;
    EXPECT_NE(m_view->SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL), 0);
    LVITEMW image{};
    image.mask = LVIF_IMAGE;
    image.iItem = 2;
    m_view->SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&image));
    // The icon was changed after the list was shown, so this also proves that the image is read
    // from the node when asked for.
    EXPECT_EQ(image.iImage, 7);
    // Check boxes come from the nodes' marks: state image = mark + 1.
    EXPECT_NE(m_view->SendMessage(LVM_GETIMAGELIST, LVSIL_STATE), 0);
    EXPECT_EQ(m_view->SendMessage(LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(m_view->SendMessage(LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    Key(VK_SPACE);
    EXPECT_EQ(n[0]->check + n[1]->check + n[2]->check, 3);
    // The fourth row is not selected, so Space leaves it alone.
    EXPECT_EQ(n[3]->check, 0);
    Key(VK_SPACE);
    EXPECT_EQ(n[0]->check + n[1]->check + n[2]->check, 0);
    // Ctrl+A checks every node of the list.
    CtrlKey('A');
    for (TestNode* x : n)
        EXPECT_EQ(x->check, 1);
    // Command 4074 clears them again.
    m_view->SendMessage(WM_COMMAND, 4074, 0);
    for (TestNode* x : n)
        EXPECT_EQ(x->check, 0);
}

// A list out of sight announces nothing (its rows are not what is selected
// now) until its view, shown again, has it announce them.
TEST_F(NodeListViewTest, SelectionBroadcastsAreCoalescedByTheTimerAndHeldWhileOutOfSight)
{
    MakeView(CExplorerListCtrl::kNoParentRow);
    // Shown without taking the focus. The fixture's parent starts hidden, and selection changes
    // are announced by the timer just while the view can be seen.
    m_parent.ShowWindow(SW_SHOWNOACTIVATE);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    TestNode* a = AddChild(folder, u"a", 1);
    TestNode* b = AddChild(folder, u"b", 2);
    Show(&folder);
    m_sink.seen.clear();
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED;
    m_view->SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
    // The same row selected twice must lead to a single message; the 150 ms below leave time for a
    // second one to show itself.
    m_view->SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
    ASSERT_TRUE(Pump([&] { return !m_sink.seen.empty(); }));
    Pump([] { return false; }, 150);
    ASSERT_EQ(m_sink.seen.size(), 1u);
    EXPECT_EQ(m_sink.seen[0], std::make_pair(static_cast<UINT>(WM_APP_NODE_SELECTED), reinterpret_cast<WPARAM>(a)));

    m_parent.ShowWindow(SW_HIDE);
    m_sink.seen.clear();
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    // The selection moves from a to b while the view is hidden. Nothing may be sent now, and the
    // later announcement must name b, the row selected at that moment.
    m_view->SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&none));
    m_view->SendMessage(LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
    Pump([] { return false; }, 300);
    EXPECT_TRUE(m_sink.seen.empty());
    // Announces at once and not through the timer: the sink is checked with no messages run in
    // between.
    m_view->UpdateSelection(true);
    ASSERT_EQ(m_sink.seen.size(), 1u);
    EXPECT_EQ(m_sink.seen[0], std::make_pair(static_cast<UINT>(WM_APP_NODE_SELECTED), reinterpret_cast<WPARAM>(b)));
}

TEST_F(NodeListViewTest, ComparatorExceptionsReachTheErrorPathAndClearingStopsASort)
{
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    // Names repeat after 26 nodes, the sizes do not.
    for (int i = 0; i < 200; ++i)
        AddChild(folder, u"n" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)), i);
    // Set before the list is shown, so its very first sort fails on the sort thread. Show still
    // returns in time, which proves that a failed sort counts as ended.
    g_throwInCompare = true;
    Show(&folder);
    g_throwInCompare = false;
    // The exception must not leave the sort thread, where it would end the program; it turns up as
    // a line in the log.
    EXPECT_NE(LogText().find("Unknown error during sorting"), std::string::npos);
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), 200); // still usable

    // A slow sort of many nodes: clearing the view cancels it at once.
    TestNode big(u"big", 0, IListNode::kTypeFolder);
    // Since 7919 and 20000 share no factor, the sizes are 0 to 19999 once each in scattered order:
    // 0, 7919, 15838, 3757 and so on. The product stays below 160 million and fits an int.
    for (int i = 0; i < 20000; ++i)
        AddChild(big, u"x", (i * 7919) % 20000);
    g_compareDelay = 50;
    m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&big), 0);
    ASSERT_TRUE(Pump([&] { return m_view->IsSorting(); }));
    // The window answers while the sort runs.
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutW(*m_view, WM_NULL, 0, 0, SMTO_BLOCK, 1000, &answer), 0);
    // Selecting during the sort is done at its end, without waiting here.
    m_view->SelectNode(static_cast<TestNodes*>(big.GetChildren())->items[5]);
    DWORD start = ::GetTickCount();
    m_view->SendMessage(WM_APP_NODE_OPEN, 0, 0);
    // The bound is generous but well under what waiting for the full sort would need with fifty
    // yields in each comparison.
    EXPECT_LT(::GetTickCount() - start, 2000u);
    // No messages are run before this check: the sort is already over when the clearing request
    // returns. The folder is a local variable, so a sort still running would go on reading nodes
    // after the test had freed them.
    EXPECT_FALSE(m_view->IsSorting());
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), 0);
    g_compareDelay = 0;
}

TEST_F(NodeListViewTest, AllColumnsHiddenKeepsTheFirst)
{
    // Done after SetUp, which makes both columns visible, and before the folder is shown.
    g_columns[0].visible = g_columns[1].visible = 0;
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    AddChild(folder, u"b", 1);
    AddChild(folder, u"a", 2);
    Show(&folder);
    // A list without columns could neither show nor sort its rows, so the first one is used in
    // spite of its flag.
    ASSERT_EQ(m_view->ShownColumns().size(), 1u);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(ColumnsState, StoredSetsSetOnlyTheTablesColumns)
{
    struct Case {
        const char16_t* text;
        const char* expected; // visible flags of the 8 columns, all 1 before
    };
    // 300 entries for 8 columns: the surplus has to be ignored and must not be written past the
    // end of the table.
    std::u16string many;
    for (int i = 0; i < 300; ++i)
        many += u"0|";
    // Columns without an entry keep their flag and entries beyond the eighth are dropped. In the
    // fourth case the number too large for 32 bits, the letter and the negative number all hide
    // their column, while 11 leaves the fourth one shown.
    const Case cases[] = {
        {u"1|0|", "10111111"},
        {u"0|0|0|0|0|0|0|0|", "00000000"},
        {u"1|0|1|0|1|0|1|0|1|1|1|0|0", "10101010"},
        {u"2147483648|x|-1|11|", "00011111"},
        {u"", "11111111"},
        {many.c_str(), "00000000"},
    };
    for (const Case& c : cases) {
        sNodeColumn table[8];
        // All columns start visible, so a 0 in the result can come from nothing but the stored
        // text.
        for (auto& col : table)
            col = {1, u"c", 10, 0, 1};
        GetSettings().WriteString(u"windows", u"col_dev", c.text);
        LoadColumnsState(GetSettings(), u"col_dev", table, 8);
        std::string flags;
        for (auto& col : table)
            flags += col.visible ? '1' : '0';
        // Names the failing case by the first length modulo 20 characters: "1|0|" appears whole,
        // the text of 25 characters as its first 5, and the 600-character one as nothing, which
        // keeps the message short.
        EXPECT_EQ(flags, c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text) % 20);
    }
    sNodeColumn table[3] = {{1, u"a", 1, 0, 1}, {2, u"b", 1, 0, 0}, {3, u"c", 1, 0, 1}};
    SaveColumnsState(GetSettings(), u"col_drv", table, 3);
    // One flag per column, each followed by a bar, including the last.
    EXPECT_EQ(GetSettings().GetString(u"windows", u"col_drv", u""), u"1|0|1|");
}

// The seven kept column sets: each read from its own [windows] key into the
// copy the lists of its tables use, and all seven written back in their
// order, whether a list showed them or not (the disk scan's report set is
// shown by none); a table no key keeps is never written.
TEST(ColumnsState, TheSevenKeptSetsAreReadAndWrittenWhetherShownOrNot)
{
    // One kept set: what is stored beforehand and what must be written back. Where the stored text
    // is too short or missing, the remaining flags in the written text are the table's own
    // defaults.
    struct Case {
        const char16_t* key;
        const sNodeColumn* table;
        int32_t count;
        const char16_t* stored; // null: the key is missing
        const char16_t* written;
    };
    int32_t reportCount = 0;
    const sNodeColumn* report = ScanReportColumns(reportCount);
    // The order matters: it is also the order in which the keys must be written. For col_drv two
    // flags are stored and the other ten come from the table; col_dev stores eleven flags for
    // eight columns and loses the last three.
    const Case cases[] = {
        {u"col_drv", kDriveColumns, 12, u"0|0|", u"0|0|1|1|1|1|0|0|0|1|1|1|"},
        {u"col_dev", DeviceColumns(), 8, u"1|0|1|0|1|0|1|0|1|1|1|", u"1|0|1|0|1|0|1|0|"},
        {u"col_fld", FolderColumns(), 10, nullptr, u"1|0|1|1|0|1|1|0|0|0|"},
        {u"col_prt", kPartitionColumns, 12, u"x|1x|0|", u"0|1|0|1|1|1|1|1|1|0|1|1|"},
        {u"col_srch", SearchResultColumns(), 11, u"1|1|1|1|1|1|1|1|1|1|1|", u"1|1|1|1|1|1|1|1|1|1|1|"},
        {u"col_ss", report, reportCount, u"1|0|0|", u"1|0|0|1|1|1|1|1|1|"},
        {u"col_drd", DetectedColumns(), 10, u"0|0|0|0|0|0|0|0|0|0|", u"0|0|0|0|0|0|0|0|0|0|"},
    };
    ASSERT_EQ(reportCount, 9);
    // Empties the section, so a value left by an earlier test cannot stand in for the key that has
    // to be missing.
    GetSettings().WriteSection(u"windows", {});
    for (const Case& c : cases)
        if (c.stored)
            GetSettings().WriteString(u"windows", c.key, c.stored);

    CNodeListAdapter adapter;
    adapter.LoadColumnLayout(GetSettings());
    // A table that belongs to no key. It still gets a copy to work on, and its changed flag must
    // leave no trace in the settings.
    sNodeColumn own[2] = {{1, u"a", 10, 0, 1}, {2, u"b", 10, 0, 1}};
    sNodeColumn* ownCopy = adapter.Columns(own, 2);
    ASSERT_NE(ownCopy, nullptr);
    ownCopy[1].visible = 0;
    std::vector<std::u16string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        sNodeColumn* copy = adapter.Columns(c.table, c.count);
        ASSERT_NE(copy, nullptr);
        // Lists change the copy; the table itself must stay as it is because it holds the
        // defaults.
        EXPECT_NE(copy, c.table);
        std::u16string flags;
        for (int32_t i = 0; i < c.count; ++i)
            flags += copy[i].visible ? u"1|" : u"0|";
        EXPECT_EQ(flags, c.written);
        expected.push_back(c.key);
    }

    // Emptied again, so every key found afterwards was written by SaveColumnLayout.
    GetSettings().WriteSection(u"windows", {});
    adapter.SaveColumnLayout(GetSettings());
    std::vector<std::u16string> keys;
    ASSERT_TRUE(GetSettings().GetSection(u"windows", keys));
    // Compares the whole list, so a missing key, a wrong order and an extra key for the test's own
    // table all fail here.
    EXPECT_EQ(keys, expected);
    for (const Case& c : cases)
        EXPECT_EQ(GetSettings().GetString(u"windows", c.key, u"<none>"), c.written);
}

TEST_F(NodeListViewTest, NodeExceptionsInCellsAndTheRefillThreadReachTheErrorPath)
{
    InstallExceptionPath();
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    TestNode* bad = AddChild(folder, u"bad", 1);
    Show(&folder);
    bad->throwInText = true;
    // Reading the text calls the node at once on this thread. Its exception is caught in the view,
    // logged, and the cell answers with an empty text.
    EXPECT_EQ(m_view->CListViewCtrl::GetItemText(0, 0), L"");
    EXPECT_NE(LogText().find("Unknown exception in 'ExplorerListView:OnGetDispInfo'"), std::string::npos);
    bad->throwInText = false;

    TestNode broken(u"broken", 0, IListNode::kTypeFolder);
    broken.throwInChildren = true;
    // Sent directly and not through Show, because the sign to wait for here is the log entry and
    // not a shown node.
    m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&broken), 0);
    ASSERT_TRUE(Pump([&] { return LogText().find("children failed on purpose") != std::string::npos; }));
    // The view still takes requests.
    Show(&folder);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"bad"}));
}

TEST_F(NodeListViewTest, HeaderMenuAndChooseColumnsChangeTheShownColumns)
{
    // The columns have ids 100 to 107, and the odd positions are visible.
    sNodeColumn eight[8], seven[7];
    for (int i = 0; i < 8; ++i)
        eight[i] = {100 + i, u"col", 50, 0, i % 2};
    for (int i = 0; i < 7; ++i)
        seven[i] = eight[i];
    HMENU m8 = CListViewHeaderCtrl::BuildMenu(eight, 8), m7 = CListViewHeaderCtrl::BuildMenu(seven, 7);
    // Eight columns, a separator and "More..." make ten items. The menu of seven columns below has
    // neither of the last two.
    ASSERT_EQ(::GetMenuItemCount(m8), 10);
    EXPECT_EQ(::GetMenuItemID(m8, 9), static_cast<UINT>(ID_MORE_COLUMNS));
    EXPECT_EQ(::GetMenuState(m8, 8, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(::GetMenuState(m8, 1, MF_BYPOSITION) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(::GetMenuItemCount(m7), 7);
    ::DestroyMenu(m8);
    ::DestroyMenu(m7);
    // The menu command is the column's own id, and choosing it flips the flag: column 100 goes
    // from hidden to shown. An id not in the table is refused with false.
    EXPECT_TRUE(CListViewHeaderCtrl::ApplyCommand(eight, 8, 100));
    EXPECT_EQ(eight[0].visible, 1);
    EXPECT_FALSE(CListViewHeaderCtrl::ApplyCommand(eight, 8, 999));

    // "More...": uncheck the second column and give it 77 pixels.
    std::thread driver([&] {
        // The dialog is modal and holds up the test thread inside ApplyCommand, so a second thread
        // has to find it and work it.
        HWND dlg = kvtest::WaitForWindow(L"#32770", L"Choose Columns");
        if (!dlg)
            return;
        HWND list = ::GetDlgItem(dlg, IDC_CC_LIST);
        auto select = [&](int i) {
            LVITEMW s{};
            s.stateMask = s.state = LVIS_SELECTED | LVIS_FOCUSED;
            ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&s));
        };
        select(1);
        LVITEMW check{};
        check.stateMask = LVIS_STATEIMAGEMASK;
        // State image 1 is the empty check box and 2 the ticked one, so this unchecks the row.
        check.state = INDEXTOSTATEIMAGEMASK(1);
        ::SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&check));
        ::SetDlgItemTextW(dlg, IDC_CC_WIDTH, L"77");
        // Moves to another row before OK, so the width typed for the second column has to be kept
        // for it when the selection leaves.
        select(2);
        ::SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(CListViewHeaderCtrl::ApplyCommand(eight, 8, ID_MORE_COLUMNS));
    // Joined before the columns are checked, so the thread is finished with the dialog and with
    // the variables it refers to.
    driver.join();
    EXPECT_EQ(eight[1].visible, 0);
    EXPECT_EQ(eight[1].width, 77);
    EXPECT_EQ(eight[0].visible, 1);

    // Hiding every column from the header keeps the first shown.
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    AddChild(folder, u"a", 1);
    Show(&folder);
    ASSERT_EQ(m_view->ShownColumns().size(), 2u);
    g_columns[0].visible = g_columns[1].visible = 0;
    // The flags are changed in the table directly, and this message is what makes the view build
    // its columns from it again.
    m_view->SendMessage(WM_APP_LIST_CHANGED, 0, 0);
    ASSERT_EQ(m_view->ShownColumns().size(), 1u);
    EXPECT_EQ(m_view->ShownColumns()[0].id, 1);
}

namespace {
// Counts the progress calls and keeps the last status text. The counters are plain ints, read once
// the sort has ended and its messages have been run.
class CountingVisualiser : public CVisualingThread {
public:
    void BeginProgress(int32_t, int32_t, bool) override { ++begins; }
    void StepProgress() override { ++steps; }
    void Finish(const std::u16string&, const std::u16string&) override { ++finishes; }
    void SetStatus(const std::u16string& text, const std::u16string&) override { status = text; }
    int begins = 0, steps = 0, finishes = 0;
    std::u16string status;
};
} // namespace

TEST_F(NodeListViewTest, SortProgressReachesTheVisualiserThroughTheWindow)
{
    CountingVisualiser visualiser;
    // The module table is shared by the whole program, so the entry is remembered and put back.
    // That has to happen before the visualiser, a local variable, is gone.
    CVisualingThread* before = GetModuleVisualiser(kModuleListSort);
    SetModuleVisualiser(kModuleListSort, &visualiser);
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    for (int i = 0; i < 6000; ++i)
        AddChild(folder, u"x", (i * 7919) % 6000);
    g_compareDelay = 20;
    m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&folder), 0);
    // A longer limit than usual: 6000 nodes with twenty yields in each comparison take a while.
    ASSERT_TRUE(Pump([&] { return m_view->GetShownNode() == &folder && !m_view->IsSorting(); }, 30000));
    // The last progress messages may still be in the queue when the sort ends; without this the
    // final call could be missed.
    Pump([] { return false; }, 30);
    g_compareDelay = 0;
    SetModuleVisualiser(kModuleListSort, before);
    EXPECT_EQ(visualiser.begins, 1);
    EXPECT_EQ(visualiser.status, u"Sorting...");
    // How many steps are reported is left open; there must be at least one.
    EXPECT_GE(visualiser.steps, 1);
    EXPECT_EQ(visualiser.finishes, 1);
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), 6000);
}

TEST_F(NodeListViewTest, ListExceptionsInCustomDrawAndTheTimerReachTheErrorPath)
{
    InstallExceptionPath();
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    AddChild(folder, u"a", 1);
    Show(&folder);
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED;
    m_view->SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
    // Set after the list is filled, so it is the drawing and later the timer that fail, not the
    // refill.
    g_throwInList = true;
    CMemoryDC dc(380, 280);
    m_view->SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)), PRF_CLIENT);
    // The entries are counted and not just looked for, because drawing and timer log the same
    // text. The timer's exception shows up as a count higher than the one left by drawing.
    size_t drawn = 0;
    std::string log = LogText();
    for (size_t p = log.find("list failed on purpose"); p != std::string::npos; p = log.find("list failed on purpose", p + 1))
        ++drawn;
    EXPECT_GE(drawn, 1u);
    ::SetTimer(*m_view, CExplorerListCtrl::kSelectionTimer, 1, nullptr);
    ASSERT_TRUE(Pump([&] {
        std::string now = LogText();
        size_t n = 0;
        for (size_t p = now.find("list failed on purpose"); p != std::string::npos; p = now.find("list failed on purpose", p + 1))
            ++n;
        return n > drawn;
    }));
    // Cleared before the rows are read again, to show that the view still works after both
    // failures.
    g_throwInList = false;
    EXPECT_TRUE(m_view->IsWindow());
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"a"}));
}

static_assert(std::is_base_of<CVisualingThread, CListSorting>::value, "the sorting part is a visualiser");

TEST_F(NodeListViewTest, ASortsEndNamesTheShownFolderOrTheDriveOfARootFolder)
{
    MakeView(0);
    TestNode drive(u"C:", 0, 16);
    TestNode root(u"root", 0, IListNode::kTypeFolder, &drive);
    // This is what makes the node a root folder; having the drive as its parent is not enough for
    // that.
    root.drive = &drive;
    TestNode sub(u"sub", 0, IListNode::kTypeFolder, &root);
    for (TestNode* folder : {&root, &sub}) {
        AddChild(*folder, u"b", 1);
        AddChild(*folder, u"a", 2);
    }
    // The folder to show and the node the message must name: the drive for its root folder, any
    // other folder itself.
    const struct {
        TestNode* shown;
        TestNode* named;
    } cases[] = {{&root, &drive}, {&sub, &sub}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8FromU16(c.shown->name));
        // Cleared before Show, since the message may arrive while Show is still waiting.
        m_sink.seen.clear();
        Show(c.shown);
        ASSERT_TRUE(Pump([&] { return !m_sink.seen.empty(); }));
        // Just the last message counts; others may come before it.
        EXPECT_EQ(m_sink.seen.back(), std::make_pair(static_cast<UINT>(WM_APP_NODE_SELECTED),
                                                     reinterpret_cast<WPARAM>(c.named)));
        EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"...", L"a", L"b"}));
    }
}

TEST_F(NodeListViewTest, ContextMenuAddsTheCheckCommandsAroundPropertiesOrLast)
{
    MakeView(CExplorerListCtrl::kNoParentRow | CExplorerListCtrl::kCheckBoxes);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    TestNode* a = AddChild(folder, u"a", 1);
    TestNode* b = AddChild(folder, u"b", 2);
    a->withProperties = true;
    // One node checked and one not, so both commands apply: there is a mark to clear and a node
    // left to select.
    b->check = 1;
    Show(&folder);
    auto selectOnly = [&](int row) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED;
        // Row -1 stands for all rows, so this takes the old selection away before the one row is
        // selected.
        m_view->SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        LVITEMW sel{};
        sel.stateMask = sel.state = LVIS_SELECTED;
        m_view->SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sel));
    };
    using Items = std::vector<std::wstring>;
    selectOnly(0);
    // The point is in screen coordinates and must reach the menu unchanged.
    m_view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view->m_hWnd), MAKELPARAM(17, 23));
    EXPECT_EQ(m_sink.menu, (Items{L"Open", L"Clear Selection", L"Select All", L"-", L"Properties"}));
    EXPECT_EQ(m_sink.menuOwner, m_view->m_hWnd);
    EXPECT_EQ(m_sink.menuAt.x, 17);
    EXPECT_EQ(m_sink.menuAt.y, 23);
    // Without "Properties" they go last; all checked: no "Select All".
    a->check = 1;
    selectOnly(1);
    // A position of -1 is how Windows marks a context menu asked for from the keyboard.
    m_view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view->m_hWnd), -1);
    EXPECT_EQ(m_sink.menu, (Items{L"Open", L"-", L"Clear Selection"}));
    // From the keyboard: under the first selected row's label.
    RECT label{};
    // The message reads from this field which part of the row is wanted, before it overwrites the
    // rectangle with the result.
    label.left = LVIR_LABEL;
    m_view->SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
    POINT corner{label.left, label.bottom};
    ::ClientToScreen(*m_view, &corner);
    EXPECT_EQ(m_sink.menuAt.x, corner.x);
    EXPECT_EQ(m_sink.menuAt.y, corner.y);
    // Row 0 from the keyboard: the previous menu's place.
    selectOnly(0);
    m_view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view->m_hWnd), -1);
    EXPECT_EQ(m_sink.menuAt.x, corner.x);
    EXPECT_EQ(m_sink.menuAt.y, corner.y);
    // No list shown: no menu.
    m_view->SendMessage(WM_APP_NODE_OPEN, 0, 0);
    // Emptied first, or the items of the menu before would still be there and the check could not
    // tell that none came.
    m_sink.menu.clear();
    m_view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view->m_hWnd), MAKELPARAM(1, 1));
    EXPECT_TRUE(m_sink.menu.empty());
}

TEST_F(NodeListViewTest, RowsAreDrawnInTheirColours)
{
    MakeView(CExplorerListCtrl::kNoParentRow);
    TestNode folder(u"f", 0, IListNode::kTypeFolder);
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
        AddChild(folder, name, 1);
    Show(&folder);
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED;
    m_view->SendMessage(LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&sel));
    // Has the whole list drawn into a memory bitmap and finds the background of one row as its
    // most frequent colour, so a few text pixels do not matter.
    auto rowColour = [&](int row) {
        CMemoryDC dc(380, 280);
        // A colour that no row uses: if the list leaves a row unpainted, this one is found and the
        // comparison fails.
        dc.Fill(RGB(1, 2, 3));
        m_view->SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)), PRF_CLIENT | PRF_ERASEBKGND);
        RECT r{};
        r.left = LVIR_BOUNDS;
        m_view->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        // The most frequent colour of the row's cells: the background.
        std::map<COLORREF, int> counts;
        // Keeps off the row's edges and ends at x 190, inside the two columns of 120 and 80
        // pixels.
        for (int y = r.top + 1; y < r.bottom - 1; ++y)
            for (int x = r.left + 2; x < std::min<int>(r.right, 190); ++x)
                ++counts[dc.Pixel(x, y)];
        auto best = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& x, const auto& y) { return x.second < y.second; });
        // An empty rectangle gives no pixels; the invalid colour then fails the comparison instead
        // of reading past the end.
        return best == counts.end() ? CLR_INVALID : best->first;
    };
    EXPECT_EQ(rowColour(0), ::GetSysColor(COLOR_WINDOW));
    // Every second row, counted from 0, has a tinted background. Row 2 would be plain, so its
    // colour below comes from the selection alone.
    EXPECT_EQ(rowColour(1), RGB(250, 250, 240));
    EXPECT_EQ(rowColour(3), RGB(250, 250, 240));
    EXPECT_EQ(rowColour(2), RGB(230, 230, 230)); // selected, no focus
    // A window that is hidden cannot take the focus, so the parent has to be shown first. The
    // assertion below makes sure the focus really arrived before the focused colour is judged.
    m_parent.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_parent);
    ::SetFocus(*m_view);
    Pump([] { return false; }, 20);
    ASSERT_EQ(::GetFocus(), m_view->m_hWnd);
    EXPECT_EQ(rowColour(2), RGB(220, 230, 250)); // selected, focused
    m_parent.ShowWindow(SW_HIDE);
}

namespace {
// A file that cannot be opened gives an empty text and no error; the callers notice it when the
// map is loaded.
std::string ReadFixture(const std::string& name)
{
    std::ifstream in(kvtest::FixtureFile("nodes", name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// The real node classes through the adapter, over the node tests' disks.
TEST_F(NodeListViewTest, RealNodesShowSortAndOpenThroughTheAdapter)
{
    Platform().Reset();
    ASSERT_TRUE(DeviceMap::LoadText(ReadFixture("nodes.map"), kvtest::NativePathU16(kvtest::FixtureDir("nodes")).c_str()))
        << DeviceMap::LastError();
    // Declared before the kernel that is given its address, so it is destroyed after it.
    kvtest::FakeEvents events;
    auto kernel = std::make_unique<CIRoot>();
    ASSERT_NE(kernel->Open(&events, 0, 0, 0), nullptr);
    auto root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    root->Populate(true);
    CNodeDevices* devices = root->GetDeviceList();
    ASSERT_TRUE(devices);
    ASSERT_GE(devices->GetChildCount(), 3);
    CNodeListAdapter adapter;
    MakeView(0);

    // The device list: its kind's visible columns, one row per device under "...".
    Show(adapter.Item(devices));
    int32_t count = 0;
    const sNodeColumn* table = devices->GetColumns(count);
    ASSERT_TRUE(table);
    std::vector<std::u16string> headers;
    for (int32_t i = 0; i < count; ++i)
        if (table[i].visible)
            headers.push_back(table[i].header);
    ASSERT_EQ(m_view->ShownColumns().size(), headers.size());
    for (size_t i = 0; i < headers.size(); ++i)
        EXPECT_EQ(std::u16string(m_view->ShownColumns()[i].header), headers[i]);
    // One row more than there are devices, for the "..." row.
    ASSERT_EQ(m_view->CListViewCtrl::GetItemCount(), devices->GetChildCount() + 1);
    EXPECT_EQ(Column(0).front(), L"...");
    // Sorted by the first column with the nodes' own comparison, both ways.
    const auto key = m_view->ShownColumns()[0].id;
    // Checks neighbouring rows with the nodes' own Compare, starting below "...". Equal neighbours
    // are fine in both directions, and a row without a node counts as a failure.
    auto inOrder = [&](bool ascending) {
        for (int row = 1; row + 1 < m_view->CListViewCtrl::GetItemCount(); ++row) {
            CNode* a = CNodeListAdapter::NodeOf(m_view->NodeOfRow(row));
            CNode* b = CNodeListAdapter::NodeOf(m_view->NodeOfRow(row + 1));
            if (!a || !b)
                return false;
            int32_t c = a->Compare(b, key);
            if (ascending ? c > 0 : c < 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inOrder(true));
    std::vector<std::wstring> texts;
    for (int32_t i = 0; i < devices->GetChildCount(); ++i)
        texts.push_back(ToWide(devices->GetChild(i)->GetColumnText(key)));
    std::vector<std::wstring> shown = Column(0);
    shown.erase(shown.begin());
    // Both sides are sorted, so this compares which texts are shown, independent of their order;
    // the order was checked just before.
    std::sort(texts.begin(), texts.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, texts);
    ClickHeader(0);
    EXPECT_TRUE(inOrder(false));

    // Activating a device opens it; its partitions show under "..." that leads back.
    CNodeDevice* disk = nullptr;
    int diskRow = -1;
    for (int row = 1; row < m_view->CListViewCtrl::GetItemCount() && !disk; ++row) {
        CNode* n = CNodeListAdapter::NodeOf(m_view->NodeOfRow(row));
        // The wanted disk is recognised by having at least four children. The cast relies on the
        // children of the device list being devices.
        if (n && n->GetChildCount() >= 4) {
            disk = static_cast<CNodeDevice*>(n);
            diskRow = row;
        }
    }
    ASSERT_TRUE(disk) << "the MBR disk with its partitions";
    NMITEMACTIVATE act{};
    act.hdr.hwndFrom = *m_view;
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = diskRow;
    m_sink.seen.clear();
    m_view->SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&act));
    ASSERT_FALSE(m_sink.seen.empty());
    // Comparing pointers works because the adapter answers the same item for the same node every
    // time.
    EXPECT_EQ(m_sink.seen.back(), std::make_pair(static_cast<UINT>(WM_APP_NODE_OPEN),
                                                 reinterpret_cast<WPARAM>(adapter.Item(disk))));
    Show(adapter.Item(disk));
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), disk->GetChildCount() + 1);
    EXPECT_EQ(m_view->GetShownNode()->GetParentNode(), adapter.Item(devices));
    EXPECT_EQ(m_view->ShownColumns()[0].header, std::u16string(disk->GetColumns(count)[0].header));

    // Opened while a worker holds the nodes (a scan that ends, a tree that
    // reads them): the list waits for them and never settles on no rows.
    {
        KernelHeldElsewhere worker;
        m_view->SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(adapter.Item(devices)), 0);
        // Time in which the view could wrongly settle on an empty list while the nodes are held.
        Pump([] { return false; }, 300);
        worker.Release();
        EXPECT_TRUE(Pump([&] {
            return m_view->GetShownNode() == adapter.Item(devices) && !m_view->IsSorting() &&
                   m_view->CListViewCtrl::GetItemCount() == devices->GetChildCount() + 1;
        })) << m_view->CListViewCtrl::GetItemCount() << " rows";
        Show(adapter.Item(disk));
    }

    // The header's changes go to the kind's own copy, not the node's table.
    sNodeColumn* copy = adapter.Item(disk)->GetColumns(count);
    // Asking again must give the same copy, or a change made through the header would be lost with
    // the next question.
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, disk->GetColumns(count));
    EXPECT_EQ(adapter.Item(disk)->GetColumns(count), copy);

    // A column hidden from the header menu: the view rebuilds its columns and
    // the kinds' sets are saved; a new adapter reads the stored set.
    Show(adapter.Item(devices));
    sNodeColumn* devTable = adapter.Item(devices)->GetColumns(count);
    ASSERT_TRUE(devTable);
    ASSERT_GE(count, 2);
    // The saver refers to the adapter of this test, so it is taken out again right after the
    // change is applied.
    SetColumnLayoutSaver([&] { adapter.SaveColumnLayout(GetSettings()); });
    const size_t before = m_view->ShownColumns().size();
    // The command flips the flag, so the column must be visible now for the click to hide it.
    ASSERT_TRUE(devTable[1].visible);
    ASSERT_TRUE(CListViewHeaderCtrl::ApplyCommand(devTable, count, static_cast<UINT>(devTable[1].id)));
    m_view->SendMessage(WM_APP_LIST_CHANGED);
    SetColumnLayoutSaver(nullptr);
    EXPECT_EQ(m_view->ShownColumns().size(), before - 1);
    std::u16string stored = GetSettings().GetString(u"windows", u"col_dev", u"");
    // Each column takes two characters, a flag and a bar.
    ASSERT_EQ(stored.size(), static_cast<size_t>(2 * count));
    EXPECT_EQ(stored.substr(0, 4), u"1|0|");
    EXPECT_NE(GetSettings().GetString(u"windows", u"col_prt", u""), u""); // the disk's partitions were shown
    int32_t diskCount = 0;
    EXPECT_EQ(devices->GetColumns(diskCount)[1].visible, 1) << "the node's own table stays";
    // A second adapter shares no copies with the first, so the hidden column it reports must have
    // come from the settings.
    CNodeListAdapter fresh;
    fresh.LoadColumnLayout(GetSettings());
    int32_t freshCount = 0;
    sNodeColumn* freshTable = fresh.Item(devices)->GetColumns(freshCount);
    ASSERT_EQ(freshCount, count);
    EXPECT_EQ(freshTable[1].visible, 0);
    EXPECT_EQ(freshTable[0].visible, 1);

    // From here the order is fixed: the view lets go of its items, then the window, the nodes, the
    // kernel they were built on and finally the platform's disks are taken down.
    m_view->SendMessage(WM_APP_NODE_OPEN, 0, 0);
    m_view.reset();
    root.reset();
    kernel.reset();
    Platform().Reset();
}

// The data object connects the node model to the windows: file questions
// become the system's dialogs, broadcasts reach the views, and a view's
// column change is stored through the data object's adapter.
TEST_F(NodeListViewTest, TheApplicationDataConnectsTheNodeModelToTheWindows)
{
    Platform().Reset();
    ASSERT_TRUE(DeviceMap::LoadText(ReadFixture("nodes.map"), kvtest::NativePathU16(kvtest::FixtureDir("nodes")).c_str()))
        << DeviceMap::LastError();
    kvtest::FakeEvents events;
    auto kernel = std::make_unique<CIRoot>();
    ASSERT_NE(kernel->Open(&events, 0, 0, 0), nullptr);
    auto root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    root->Populate(true);
    CNodeDevices* devices = root->GetDeviceList();
    ASSERT_TRUE(devices);
    CNodeDevice* disk = nullptr;
    for (int32_t i = 0; i < devices->GetChildCount() && !disk; ++i)
        if (devices->GetChild(i)->GetChildCount() >= 4)
            disk = static_cast<CNodeDevice*>(devices->GetChild(i));
    ASSERT_TRUE(disk) << "the MBR disk with its partitions";

    auto data = std::make_unique<CApplicationData>();
    SetAppData(data.get());

    // An empty backup path asks with the save dialog; a name typed without
    // its extension gets ".mbr". Shown from a worker, as the commands do.
    const std::string dir = kvtest::ScratchDir("nodehooks");
    // Typed without an extension on purpose; the file is looked for as saved.mbr afterwards.
    const std::wstring typed = ToWide(kvtest::NativePathU16(dir + "/saved"));
    std::atomic<bool> seen{false};
    std::thread user = AnswerFileDialog(L"Save Device Partitioning Backup", typed, IDOK, seen);
    std::u16string failure;
    std::thread worker([&] {
        // Caught inside the thread, since an exception leaving a thread's function ends the
        // program. The text is checked after the join.
        try {
            disk->SavePartitioningBackup(u"");
        } catch (const generic_exception& e) {
            failure = e.Describe();
        }
    });
    // The test thread runs no messages while it waits, so the dialog has to work without its help.
    worker.join();
    user.join();
    EXPECT_TRUE(seen.load());
    EXPECT_EQ(failure, u"");
    EXPECT_GT(kvtest::ReadFileBytes(dir + "/saved.mbr").size(), 0u);

    // Cancel in either dialog cancels the operation.
    struct Case {
        const wchar_t* caption;
        bool save;
        const char16_t* text;
    };
    // Unlike the first save, these calls run on the test thread itself, while another thread
    // presses Cancel.
    for (const Case& c : {Case{L"Save Device Partitioning Backup", true, u"Saving Device Partitioning Backup is canceled."},
                          Case{L"Load Device Partitioning Backup", false,
                               u"Load Device Partitioning Backup has been canceled by user"}}) {
        seen = false;
        std::thread cancel = AnswerFileDialog(c.caption, L"", IDCANCEL, seen);
        // Preset to no valid outcome, so an operation that returns without throwing fails the
        // check below.
        int32_t kind = -1;
        std::u16string text;
        try {
            if (c.save)
                disk->SavePartitioningBackup(u"");
            else
                disk->LoadPartitioningBackup(u"");
        } catch (const generic_exception& e) {
            kind = e.Kind();
            text = e.Message();
        }
        cancel.join();
        EXPECT_TRUE(seen.load()) << c.save;
        EXPECT_EQ(kind, static_cast<int32_t>(kExCancelled));
        EXPECT_EQ(text, c.text);
    }

    // A node question is the program's message box, asked from a worker.
    SeenBox box;
    std::thread answer = AnswerBox(L"Restoring detected partition", box, [](HWND b) { Click(b, 8003); });
    uint32_t chosen = 0;
    std::thread asking([&] {
        chosen = nodequestion::Ask(u"Restoring detected partition", u"Go on?", kMbYesNo, kIconQuestion);
    });
    // Both threads are joined before box and chosen are read, as they are written there without a
    // lock.
    asking.join();
    answer.join();
    EXPECT_EQ(box.text, L"Go on?");
    EXPECT_EQ(chosen, static_cast<uint32_t>(kMbYes));

    // A node broadcast reaches the views registered for its group.
    m_sink.seen.clear();
    nodenotify::Send(nodenotify::kNodeSelected, 0x80000, disk, nullptr);
    // Sent to a group the sink is not registered for, so exactly one message may be recorded.
    nodenotify::Send(nodenotify::kNodeOpen, 0x1, disk, nullptr);
    ASSERT_EQ(m_sink.seen.size(), 1u);
    EXPECT_EQ(m_sink.seen[0], std::make_pair(static_cast<UINT>(WM_APP_NODE_SELECTED), reinterpret_cast<WPARAM>(disk)));

    // A column hidden in a view over the data object's adapter is stored.
    MakeView(0);
    IListNode* item = data->GetListAdapter().Item(devices);
    Show(item);
    int32_t count = 0;
    sNodeColumn* table = item->GetColumns(count);
    ASSERT_TRUE(table);
    ASSERT_GE(count, 2);
    ASSERT_TRUE(table[1].visible);
    ASSERT_TRUE(CListViewHeaderCtrl::ApplyCommand(table, count, static_cast<UINT>(table[1].id)));
    m_view->SendMessage(WM_APP_LIST_CHANGED);
    const std::u16string stored = GetSettings().GetString(u"windows", u"col_dev", u"");
    ASSERT_EQ(stored.size(), static_cast<size_t>(2 * count));
    EXPECT_EQ(stored.substr(0, 4), u"1|0|");

    // The view shows items of the adapter inside the data object, so it has to go before that
    // object does.
    m_view.reset();
    data.reset();
    EXPECT_EQ(GetAppData(), nullptr);
    // Takes out the hooks through which the node model reached the windows, so later tests start
    // without them.
    nodequestion::SetAsker(nullptr);
    nodequestion::SetFileAsker(nullptr);
    nodenotify::SetSender(nullptr);
    root.reset();
    kernel.reset();
    Platform().Reset();
}

// A scanned FAT16 volume's folders in the view through the adapter: check
// boxes move the marks up the tree, and a re-populate while a folder is
// shown leaves rows that read no freed node.
TEST_F(NodeListViewTest, FileNodesCheckThroughTheViewAndSurviveARepopulate)
{
    const std::string fixture = kvtest::FixtureDir("filenodes");
    std::ifstream mapFile(fixture + "/files.map");
    std::stringstream map;
    map << mapFile.rdbuf();
    ASSERT_FALSE(map.str().empty()) << "filenodes fixture";
    Platform().Reset();
    ASSERT_TRUE(DeviceMap::LoadText(map.str(), kvtest::NativePathU16(fixture).c_str())) << DeviceMap::LastError();
    kvtest::FakeEvents events;
    auto kernel = std::make_unique<CIRoot>();
    ASSERT_NE(kernel->Open(&events, 0, 0, 0), nullptr);
    auto root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    root->Populate(true);
    CNodeDrive* drive = nullptr;
    // The list is searched by drive name, and the cast passes over entries of another kind.
    for (int32_t i = 0; i < root->GetDriveList()->GetChildCount(); ++i)
        if (auto* d = dynamic_cast<CNodeDrive*>(root->GetDriveList()->GetChild(i)); d && d->GetDriveName() == u"F:")
            drive = d;
    ASSERT_TRUE(drive);
    sScanDriveOptions scan;
    drive->Scan(&scan);
    drive->Populate(false);
    CNodeFolder* top = drive->GetRootFolder();
    ASSERT_TRUE(top);
    CNodeFolder* docs = top->FindFolderByPath(u"docs");
    CNodeFolder* deep = top->FindFolderByPath(u"docs\\sub\\deep");
    ASSERT_TRUE(docs && deep);

    CNodeListAdapter adapter;
    MakeView(CExplorerListCtrl::kNoParentRow | CExplorerListCtrl::kCheckBoxes);
    Show(adapter.Item(deep));
    // Exactly two files, which the marks below depend on.
    ASSERT_EQ(m_view->CListViewCtrl::GetItemCount(), 2);
    LVITEMW sel{};
    sel.stateMask = sel.state = LVIS_SELECTED;
    m_view->SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
    Key(VK_SPACE);
    // One of the two files is checked, so their folder has the partial mark 2, and so have all the
    // folders above it.
    EXPECT_EQ(deep->GetCheckState(), 2);
    EXPECT_EQ(docs->GetCheckState(), 2);
    EXPECT_EQ(top->GetCheckState(), 2);
    CtrlKey('A');
    // With both files checked the folder is fully marked, and so is the one above it. The docs
    // folder stays at 2 because it holds more than this branch.
    EXPECT_EQ(deep->GetCheckState(), 1);
    EXPECT_EQ(top->FindFolderByPath(u"docs\\sub")->GetCheckState(), 1);
    EXPECT_EQ(docs->GetCheckState(), 2);
    sCheckTotals totals;
    drive->GetCheckTotals(totals);
    // Files alone are counted here, not the two folders that became fully marked.
    EXPECT_EQ(totals.count, 2);

    // The docs folder shown, then its tree built again: the rows keep the
    // texts they last read and touch no freed node.
    Show(adapter.Item(docs));
    const std::vector<std::wstring> before = Column(0);
    ASSERT_FALSE(before.empty());
    // After this the pointers top, docs and deep must not be used any more; the code below looks
    // the folder up again from the drive.
    drive->Populate(true);
    m_view->Invalidate();
    m_view->UpdateWindow();
    // The old items answer with the text they last read, which is why the column was read once
    // before the tree was rebuilt.
    EXPECT_EQ(Column(0), before);
    for (int row = 0; row < m_view->CListViewCtrl::GetItemCount(); ++row)
        EXPECT_EQ(CNodeListAdapter::NodeOf(m_view->NodeOfRow(row)), nullptr) << "a deleted node answers nothing";
    // Showing the new tree lets the old rows go.
    Show(adapter.Item(drive->GetRootFolder()->FindFolderByPath(u"docs")));
    EXPECT_EQ(m_view->CListViewCtrl::GetItemCount(), static_cast<int>(before.size()));
    // The rows now stand on the nodes of the new tree, so they lead to a node again.
    EXPECT_NE(CNodeListAdapter::NodeOf(m_view->NodeOfRow(0)), nullptr);

    m_view->SendMessage(WM_APP_NODE_OPEN, 0, 0);
    m_view.reset();
    root.reset();
    kernel.reset();
    Platform().Reset();
}
