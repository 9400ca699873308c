// The filter bar: enabled by the tree's selection of a scanned drive or a
// folder, the mask and show buttons applied through the node's filter (the
// list then shows what mdir lists), Enter through the message loop's
// filter, and a node that goes letting the bar go quiet.
#include "app/CommandIds.h"
#include "framework/AppModule.h"
#include "framework/ExceptionBoundary.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/explorer/win32/FilterBar.h"

#include <cstring>
#include <functional>

using namespace explorertest;

namespace {

// Drives a real filter bar from outside and reads back its state and the list's rows. Node
// selections and resets go in as messages through the application messenger, button clicks as
// WM_COMMAND, and Enter as a posted key that must pass the message loop's filters before it is
// dispatched. The checks then look at the enabled state, the node and filter record the bar holds,
// the names the list shows and the messages the listener heard. The loop is registered before the
// bar is created and removed after it is destroyed, and the tests depend on that order.
class FilterBarTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        g_Module.AddMessageLoop(&m_loop);
        ASSERT_NE(m_bar.CreateFilterBar(m_parent, CRect(0, 560, 880, 584), 0x10000, kGroupNodeViews), nullptr);
    }
    void TearDown() override
    {
        // The bar goes first, while the loop is still registered and before the base class tears
        // down its own set-up.
        m_bar.DestroyWindow();
        g_Module.RemoveMessageLoop();
        ExplorerTest::TearDown();
    }
    // As the tree pane announces the user's selection.
    void TreeSelects(CNode* node)
    {
        // A null node stands for no selection. Callers check the bar straight after this, so they
        // rely on Send having run the handlers before it returns.
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, 0x10002, reinterpret_cast<WPARAM>(node),
                               reinterpret_cast<LPARAM>(m_tree.m_hWnd));
    }
    // Messages as the program's loop runs them: the filters first.
    void PumpFiltered(int ms)
    {
        // The sum may wrap with the tick counter; the signed difference in the loop's condition
        // still works then. Started at 0xFFFFFFF0 with 100 ms, the end is 0x54 and the first
        // difference is still 100.
        const DWORD end = ::GetTickCount() + static_cast<DWORD>(ms);
        // The queue is drained at least once, even for 0 ms. A wait lasts at most 20 ms, so the
        // deadline is noticed without any message arriving.
        do {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // A message that a filter takes must not be dispatched as well. WM_QUIT is
                // dropped, so the pump runs its full time.
                if (msg.message == WM_QUIT || m_loop.PreTranslateMessage(&msg))
                    continue;
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        } while (static_cast<int>(end - ::GetTickCount()) > 0);
    }
    // Enter typed in the mask box.
    void PressEnter()
    {
        ::PostMessageW(m_bar.GetEdit(), WM_KEYDOWN, VK_RETURN, 0);
        // The key has to be posted: a sent message goes straight to the window procedure and the
        // loop's filters would not see it.
        PumpFiltered(100);
    }
    void Type(const std::wstring& text) { ::SetWindowTextW(m_bar.GetEdit(), text.c_str()); }
    // The names come back as a set, so two rows with the same name count once.
    std::set<std::string> Shown(CNode* folder, bool filesOnly)
    {
        // EXPECT, because ASSERT cannot be used in a function that returns a value; after a
        // timeout the rows are still read.
        EXPECT_TRUE(PumpUntil([&] { return ListShows(folder); }, 30000));
        PumpFor(50);
        std::set<std::string> names;
        for (CNode* n : ListRows())
            if (!filesOnly || n->GetType() == nodetype::kFile)
                names.insert(kvtest::Utf8(n->GetName().c_str()));
        return names;
    }

    CMessageLoop m_loop;
    CFilterBar m_bar;
};

std::set<std::string> WithExtension(const std::set<std::string>& names, const std::string& ext)
{
    // The case counts, and a name must be longer than the extension: with ".txt", "a.txt" is kept,
    // while "A.TXT" and a bare ".txt" are not.
    std::set<std::string> out;
    for (const std::string& n : names)
        if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
            out.insert(n);
    return out;
}

} // namespace

TEST_F(FilterBarTest, ItIsEnabledForScannedDrivesAndFoldersOnly)
{
    EXPECT_FALSE(m_bar.IsWindowEnabled());
    EXPECT_EQ(kvtest::ChildTexts(m_bar.GetToolBar(), L"KorvelisLabel").front(), L"Filter by:");
    CNodeDrive* scanned = Scanned('G');
    CNodeDrive* unscanned = Drive('F');
    ASSERT_TRUE(scanned && unscanned);
    CNode* device = m_data->GetRootNode()->GetDeviceList()->GetChild(0);
    CNode* docs = Child(scanned, "docs");
    struct Case {
        CNode* node;
        bool enabled;
        // What GetNode returns afterwards: an unscanned drive is kept although the bar is
        // disabled, a device is not.
        CNode* kept;
    };
    // The last row must leave docs selected, since the checks after the loop build on it. Coming
    // after the null row, it also shows that the bar recovers from having no node.
    const Case cases[] = {
        {device, false, nullptr}, {scanned, true, scanned},      {docs, true, docs},
        {unscanned, false, unscanned}, {nullptr, false, nullptr}, {docs, true, docs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node ? kvtest::Utf8(c.node->GetName().c_str()) : "none");
        TreeSelects(c.node);
        EXPECT_EQ(m_bar.IsWindowEnabled() != FALSE, c.enabled);
        EXPECT_EQ(::IsWindowEnabled(m_bar.GetEdit()) != FALSE, c.enabled);
        EXPECT_EQ(m_bar.IsButtonEnabled(ID_FILTER_SHOW_ALL), c.enabled);
        EXPECT_EQ(m_bar.GetNode(), c.kept);
    }
    // An empty mask leaves apply off; typing turns it on.
    EXPECT_FALSE(m_bar.IsButtonEnabled(ID_FILTER_APPLY));
    EXPECT_TRUE(m_bar.IsButtonChecked(ID_FILTER_SHOW_ALL));
    Type(L"*.txt");
    EXPECT_TRUE(m_bar.IsButtonEnabled(ID_FILTER_APPLY));
    // The list's selections (group 2) do not reach the bar.
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(device), 0);
    // Had the bar heard that message, the device would have disabled it and cleared its node, as
    // in the first case.
    EXPECT_EQ(m_bar.GetNode(), docs);
    EXPECT_TRUE(m_bar.IsWindowEnabled());
}

TEST_F(FilterBarTest, TheMaskAndTheShowButtonsFilterTheListAsMdirListsIt)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* root = drive->GetRootFolder();
    CNode* docs = Child(drive, "docs");
    ASSERT_TRUE(root && docs);
    // "*.txt" and Enter over the drive's root: its files are the .txt ones
    // mdir lists.
    TreeSelects(root);
    ASSERT_TRUE(m_bar.IsWindowEnabled());
    // Cleared here so that the count below covers this one Enter.
    m_listener.heard.clear();
    Type(L"*.txt");
    ::SetFocus(m_bar.GetEdit());
    PressEnter();
    EXPECT_EQ(m_listener.Count(WM_APP_APPLY_FILTER), 1u);
    EXPECT_EQ(m_bar.GetRecord().mask, u"*.txt");
    EXPECT_EQ(Shown(root, true), WithExtension(MdirNames("fat32-root.txt"), ".txt"));

    // In docs: existing only empties the box and drops the removed file;
    // deleted only shows just it; reset shows all again.
    TreeSelects(docs);
    const std::set<std::string> existing = MdirNames("fat32-docs.txt");
    struct Case {
        UINT command;
        size_t rows; // existing entries plus the removed one where shown
        bool removedShown;
        bool onlyRemoved;
    };
    // The order matters, as each command starts from the filter the one before it left. If mdir
    // listed 5 entries, the rows would be 5, then 1, then 6.
    const Case cases[] = {
        {ID_FILTER_SHOW_EXISTING, existing.size(), false, false},
        {ID_FILTER_SHOW_DELETED, 1, true, true},
        {ID_FILTER_RESET, existing.size() + 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // This mask is typed but not applied. If the button took it along, the list would miss the
        // existing names that do not match it.
        if (c.command == ID_FILTER_SHOW_EXISTING)
            Type(L"beta*");
        m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(c.command, BN_CLICKED), reinterpret_cast<LPARAM>(m_bar.GetToolBar()));
        // Reset does not stay checked itself; it brings back the check on Show all.
        EXPECT_TRUE(m_bar.IsButtonChecked(c.command == ID_FILTER_RESET ? ID_FILTER_SHOW_ALL : c.command));
        const std::set<std::string> shown = Shown(docs, false);
        EXPECT_EQ(shown.size(), c.rows);
        if (c.command == ID_FILTER_SHOW_EXISTING) {
            EXPECT_EQ(kvtest::WindowText(m_bar.GetEdit()), L"");
            EXPECT_EQ(shown, existing);
        }
        size_t removed = 0;
        for (const std::string& n : shown)
            removed += n.substr(1) == "one.txt"; // gone.txt lost its first letter
        EXPECT_EQ(removed, c.removedShown ? 1u : 0u);
        if (c.onlyRemoved) {
            // Fatal, because the next line dereferences begin(), which an empty set does not
            // allow.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown.begin()->substr(1), "one.txt");
        }
    }
    EXPECT_EQ(m_bar.GetRecord().mask, u"");
    EXPECT_FALSE(m_bar.GetRecord().deletedOnly || m_bar.GetRecord().existingOnly);
}

TEST_F(FilterBarTest, AMaskLongerThanAFilterTakesIsCutInTheBox)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    TreeSelects(docs);
    // Pasted, because an edit control's text limit holds for user input such as a paste but not
    // for SetWindowText, which Type uses.
    const std::wstring paste(1000, L'x');
    ASSERT_TRUE(::OpenClipboard(m_parent));
    ::EmptyClipboard();
    // SetClipboardData needs movable memory and owns it once it succeeds, so it is not freed here.
    // The extra character is the terminator: 1001 characters of 2 bytes make 2002 bytes.
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, (paste.size() + 1) * sizeof(wchar_t));
    ASSERT_TRUE(mem);
    std::memcpy(::GlobalLock(mem), paste.c_str(), (paste.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(mem);
    ::SetClipboardData(CF_UNICODETEXT, mem);
    ::CloseClipboard();
    ::SendMessageW(m_bar.GetEdit(), WM_PASTE, 0, 0);
    EXPECT_EQ(::GetWindowTextLengthW(m_bar.GetEdit()), CFilterBar::kMaskLimit);
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(ID_FILTER_APPLY, BN_CLICKED), 0);
    // The record and the box agree in length, so applying cuts nothing further.
    EXPECT_EQ(m_bar.GetRecord().mask.size(), static_cast<size_t>(CFilterBar::kMaskLimit));
    EXPECT_EQ(kvtest::WindowText(m_bar.GetEdit()).size(), static_cast<size_t>(CFilterBar::kMaskLimit));
    // Nothing matches: docs lists no file.
    EXPECT_TRUE(Shown(docs, true).empty());
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(ID_FILTER_RESET, BN_CLICKED), 0);
}

TEST_F(FilterBarTest, ANodeThatGoesOrDataDroppedLeaveTheBarDisabledAndEnterRunsNothing)
{
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    struct Case {
        const char* what;
        std::function<void()> drop;
    };
    // The second case resets an ancestor of docs, which must drop docs too. The loop selects docs
    // again after each drop, so the nodes have to outlive these announcements.
    const Case cases[] = {
        {"data dropped", [] { GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, 0, 0); }},
        {"drive rescanned",
         [&] { GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(drive), 0); }},
        {"the node itself replaced",
         [&] { GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(docs), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeSelects(docs);
        ASSERT_TRUE(m_bar.IsWindowEnabled());
        // Another node's reset leaves the bar as it is.
        GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(Child(drive, "many")), 0);
        EXPECT_EQ(m_bar.GetNode(), docs);
        c.drop();
        EXPECT_FALSE(m_bar.IsWindowEnabled());
        EXPECT_EQ(m_bar.GetNode(), nullptr);
        m_listener.heard.clear();
        Type(L"*.txt");
        PressEnter();
        // Disabling a window stops real input but not posted keys or direct calls, so the bar
        // itself has to refuse both when it has no node.
        m_bar.ApplyFilter();
        EXPECT_EQ(m_listener.Count(WM_APP_APPLY_FILTER), 0u);
        EXPECT_EQ(m_listener.Count(WM_APP_NODE_OPEN), 0u);
    }
}

TEST_F(FilterBarTest, NullMessagesAndFailuresInHandlersLeaveTheBarWorking)
{
    // Sent directly to the window with zero parameters, past the messenger; the handlers must cope
    // with a null node.
    for (UINT msg : {WM_APP_NODE_SELECTED, WM_APP_NODES_SELECTED, WM_APP_DATA_CHANGED, WM_APP_NODE_RESET})
        m_bar.SendMessage(msg, 0, 0);
    // Zeroed, so a text found afterwards was set by the handler.
    NMTTDISPINFOW tip{};
    tip.hdr = NMHDR{m_bar.GetToolBar(), ID_FILTER_APPLY, static_cast<UINT>(TTN_GETDISPINFOW)};
    m_bar.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
    ASSERT_TRUE(tip.lpszText);
    EXPECT_EQ(std::wstring(tip.lpszText), L"Apply entered file filter for selected Drive or Folder");
    CNodeDrive* drive = Scanned('G');
    ASSERT_TRUE(drive);
    CNode* docs = Child(drive, "docs");
    // No ASSERT stands between here and the restoring call, since an early return would leave this
    // reporter installed for later tests.
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    const FaultCase cases[] = {
        {"CFilterBar::OnNodeSelected", [&] { TreeSelects(docs); }},
        {"CFilterBar::OnNodeReset",
         [&] { GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(docs), 0); }},
        {"CFilterBar::OnCommand", [&] { m_bar.SendMessage(WM_COMMAND, ID_FILTER_SHOW_ALL, 0); }},
        {"CFilterBar::OnNotify", [&] { m_bar.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip)); }},
        {"CFilterBar::PreTranslateMessage",
         [&] {
             // Gives the bar a node before Enter, whatever the cases above left behind.
             TreeSelects(docs);
             PressEnter();
         }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    framework::SetExceptionReporter(previous);
    // The same selection whose handler failed above must now work in full.
    TreeSelects(docs);
    EXPECT_TRUE(m_bar.IsWindowEnabled());
    EXPECT_EQ(m_bar.GetNode(), docs);
}
