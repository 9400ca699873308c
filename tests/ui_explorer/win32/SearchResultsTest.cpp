// The document container with its search result tabs, created in process
// over the fixture's FAT32 volume (mkfs.fat, filled by mcopy): a finished
// search opens a tab listing what `mdir -/ -b` lists, the tabs take the
// lowest free Window-menu ids, each tab's filter bar filters only its own
// rows, resets and data changes close tabs, and every handler's failure
// reaches the error path.
#include "app/CommandIds.h"
#include "framework/AppModule.h"
#include "framework/ExceptionBoundary.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "nodes/PropertyItem.h"
#include "nodes/SearchContext.h"
#include "tests/support/FakeEvents.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "ui/commands/SearchCommand.h"
#include "ui/explorer/win32/SDIContainer.h"
#include "ui/explorer/win32/SearchDetails.h"
#include "ui/explorer/win32/SearchResWindow.h"
#include "ui/shell/ErrorBox.h"

#include <algorithm>
#include <cctype>
#include <map>

using namespace explorertest;

namespace {

// Turns each hit the kernel reports into its node, as the processing
// dialog does during a search.
class HitRecorder : public kvtest::FakeEvents {
public:
    // The file is deleted here in either case. With options set its node is looked up first, as
    // the lookup needs the live object; without them the hit is dropped.
    void OnFileFound(File* file, const CKString&, const CKString&) override
    {
        if (options)
            options->FindResultFileNode(file, true);
        delete file;
    }
    void OnFolderFound(Folder* folder, const CKString&, const CKString&) override
    {
        if (options)
            options->FindResultFolderNode(folder, true);
        delete folder;
    }
    // Borrowed, not owned. Search sets it just before running the search and clears it right
    // after, so a later hit cannot reach a record that has been handed over or freed.
    CSearchOptions* options = nullptr;
};

// Copies each wchar_t into a char16_t, both 16 bits wide on Windows, so surrogate pairs survive,
// and then converts to UTF-8 for comparison with the tools' output.
std::string Narrow(const std::wstring& text)
{
    std::u16string wide(text.begin(), text.end());
    return kvtest::Utf8(wide.c_str());
}

std::string Lower(std::string s)
{
    // The parameter is unsigned because std::tolower is undefined for negative values, which a
    // plain char above 0x7F can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The last names of the lines of `mdir -/ -b` that end in the extension.
std::multiset<std::string> MdirFilesEndingIn(const std::string& ext)
{
    // A multiset, because the same file name may occur in several folders and each occurrence is a
    // hit of its own.
    std::multiset<std::string> names;
    std::istringstream in(kvtest::ReadFileBytes(Fixture("fat32-all.txt")));
    std::string line;
    while (std::getline(in, line)) {
        // A carriage return or padding left at the end would make the comparison with the
        // extension fail.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // Only the line is lowered, so ext must be passed in lower case. A line no longer than the
        // extension has no name before it and is skipped.
        if (line.size() <= ext.size() || Lower(line.substr(line.size() - ext.size())) != ext)
            continue;
        // "docs/alpha.txt" gives "alpha.txt". Without a slash rfind returns npos, and npos + 1
        // wraps to 0, which keeps the whole line.
        names.insert(line.substr(line.rfind('/') + 1));
    }
    return names;
}

// Asks the item's own Find first and then descends into its children in order, so where a name
// occurs more than once the first match on that path is returned. A null root gives null.
const CPropertyItem* Row(const CPropertyItem* root, const std::u16string& name)
{
    if (!root)
        return nullptr;
    if (const CPropertyItem* direct = root->Find(name))
        return direct;
    for (size_t i = 0; i < root->GetChildCount(); ++i)
        if (const CPropertyItem* below = Row(root->GetChild(i), name))
            return below;
    return nullptr;
}

std::string Value(const CSearchResWindow* view, const char16_t* name)
{
    const CPropertyItem* row = view ? Row(view->GetDetails(), name) : nullptr;
    return row ? kvtest::Utf8(row->value.c_str()) : std::string("<none>");
}

// Hosts the document container in a plain window. Search runs a search to its end on the test's
// own thread and hands the record over by message; the other helpers read back the tabs, rows and
// texts that came of it.
class SearchResultsTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        // Registered before any window is created, because WTL windows that add message filters or
        // idle handlers ask the module for the current thread's loop.
        g_Module.AddMessageLoop(&m_loop);
        m_data->GetEventsMonitor().AddListener(&m_hits);
        // The host is shown below because IsWindowVisible is true only when every parent is
        // visible too, and a test asks that of a tab's view.
        m_host.Create(L"STATIC", nullptr, nullptr, L"documents", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        ::SetWindowPos(m_host, nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    void TearDown() override
    {
        // One test destroys the container itself, hence the check.
        if (m_documents.IsWindow())
            m_documents.DestroyWindow();
        m_host.DestroyWindow();
        // m_hits dies with the fixture, so it has to leave the monitor first, and this must come
        // before the base TearDown because it goes through m_data.
        m_data->GetEventsMonitor().RemoveListener(&m_hits);
        g_Module.RemoveMessageLoop();
        ExplorerTest::TearDown();
    }
    void OpenContainer()
    {
        // The views alone at first, whether or not a help file lies beside
        // the tests.
        GetSettings().WriteInt(u"general", u"show_help", 0);
        ASSERT_NE(m_documents.Create(m_host, nullptr), nullptr);
        const CRect c = CWindow(m_host).GetClientRect();
        // Nothing in the plain host resizes its child, so the container is fitted to the client
        // area by hand.
        m_documents.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER);
    }
    // A finished search of the targets for the mask, announced as the
    // frame's search command announces it; true when a tab took it.
    bool Search(const std::vector<CNode*>& targets, const std::u16string& mask, bool existingOnly = true)
    {
        auto options = std::make_unique<CSearchOptions>(&m_data->GetEventsMonitor());
        for (CNode* t : targets)
            options->AddTarget(t);
        options->maskText = mask;
        options->existingOnly = existingOnly;
        m_hits.options = options.get();
        // Called directly and not on a thread of its own, so all hits are in the record when it
        // returns.
        EXPECT_EQ(CSearchOptions::SearchThreadProc(options.get()), 0u);
        m_hits.options = nullptr;
        GetAppMessenger().Send(WM_APP_SEARCH_DONE, kGroupDocuments, reinterpret_cast<WPARAM>(options.get()), 0);
        // Tells who owns the record after the send. If a tab took it, release() gives it up, as it
        // would otherwise be deleted twice; if not, the unique_ptr frees it at the end of this
        // function.
        const bool taken = options->IsTaken();
        if (taken)
            options.release();
        PumpFor(50);
        return taken;
    }
    // Matches the tab to its view by window handle, so nothing depends on tabs and owned views
    // being in the same order. Returns null for a tab that does not exist or a view of another
    // class.
    CSearchResWindow* View(int tab)
    {
        TabViewInfo info;
        if (!m_documents.GetViewInfo(tab, info))
            return nullptr;
        for (size_t i = 0; i < m_documents.GetOwnedViewCount(); ++i)
            if (m_documents.GetOwnedView(i)->m_hWnd == info.window)
                return dynamic_cast<CSearchResWindow*>(m_documents.GetOwnedView(i));
        return nullptr;
    }
    // Collects the ids in tab order, unsorted. GetViewInfo fails past the last tab, which ends the
    // loop.
    std::vector<uint32_t> Commands()
    {
        std::vector<uint32_t> ids;
        TabViewInfo info;
        for (int i = 0; m_documents.GetViewInfo(i, info); ++i)
            ids.push_back(info.command);
        return ids;
    }
    // The names of the rows once the list has taken them.
    std::multiset<std::string> RowNames(CSearchResWindow* view, size_t expected)
    {
        CSearchResultList& list = view->GetList();
        // Waits up to 30 seconds for sorting to end and the control to hold the expected number of
        // rows. A timeout is not reported here; the names present are returned and the caller's
        // comparison fails.
        PumpUntil([&] { return !list.IsSorting() && static_cast<size_t>(list.CListViewCtrl::GetItemCount()) == expected; },
                  30000);
        std::multiset<std::string> names;
        for (int row = 0; row < list.CListViewCtrl::GetItemCount(); ++row)
            if (CNode* n = CNodeListAdapter::NodeOf(list.NodeOfRow(row)))
                names.insert(kvtest::Utf8(n->GetName().c_str()));
        return names;
    }
    // Asks the control by message, so the text is what the list would display. The 300 characters
    // include the terminator, so longer text comes back cut to 299.
    std::wstring CellText(CSearchResWindow* view, int row, int column)
    {
        wchar_t text[300] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 300;
        view->GetList().SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    std::wstring HeaderText(CSearchResWindow* view, int column)
    {
        wchar_t text[100] = {};
        LVCOLUMNW c{};
        // For columns the mask does matter: without LVCF_TEXT the control would not fill the
        // buffer.
        c.mask = LVCF_TEXT;
        c.pszText = text;
        c.cchTextMax = 100;
        view->GetList().SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
        return text;
    }

    CMessageLoop m_loop;
    HitRecorder m_hits;
    CWindow m_host;
    CSDIContainer m_documents;
};

std::wstring ButtonText(HWND bar, UINT command)
{
    // TB_GETBUTTONTEXTW takes no buffer length, so a label has to fit in these 100 characters.
    wchar_t text[100] = {};
    ::SendMessageW(bar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(text));
    return text;
}

} // namespace

// The expected names come from the mdir listing and not from the program's own reading of the
// volume, so an error in that reading cannot confirm itself.
TEST_F(SearchResultsTest, ATxtSearchOpensATabListingWhatMdirLists)
{
    // No window yet: no tabs, nothing added.
    EXPECT_EQ(m_documents.GetViewCount(), -1);
    EXPECT_EQ(m_documents.GetActiveView(), -1);
    EXPECT_EQ(m_documents.FindView(m_host), -1);
    EXPECT_FALSE(m_documents.AddView(m_host, 5, 4130));
    OpenContainer();
    EXPECT_EQ(m_documents.GetViewCount(), 0);

    CNodeDrive* drive = Scanned('G');
    ASSERT_NE(drive, nullptr);
    const std::multiset<std::string> expected = MdirFilesEndingIn(".txt");
    // An empty or cut listing would make the comparisons below prove little, so a large number of
    // names is required first.
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_TRUE(Search({drive}, u"*.txt"));
    ASSERT_EQ(m_documents.GetViewCount(), 1);
    TabViewInfo info;
    ASSERT_TRUE(m_documents.GetViewInfo(0, info));
    // The caption carries the number of hits: 1200 of them would read "Search Results [1200
    // items]".
    EXPECT_EQ(Narrow(info.caption), "Search Results [" + std::to_string(expected.size()) + " items]");
    EXPECT_EQ(info.command, 4130u);
    EXPECT_EQ(info.image, CSearchResWindow::kTabImage);
    EXPECT_EQ(m_documents.GetActiveView(), 0);
    CSearchResWindow* view = View(0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsWindowVisible());
    // Compares contents and repeat counts, not order, so the list's sorting plays no part.
    EXPECT_EQ(RowNames(view, expected.size()), expected);

    // The hit's location after its name.
    EXPECT_EQ(HeaderText(view, 0), L"Name");
    EXPECT_EQ(HeaderText(view, 1), L"Location");
    // Starts as false, so the check also fails when no row is named alpha.txt.
    bool alphaInDocs = false;
    for (int row = 0; row < view->GetList().CListViewCtrl::GetItemCount(); ++row)
        if (CellText(view, row, 0) == L"alpha.txt")
            alphaInDocs = CellText(view, row, 1).find(L"docs") != std::wstring::npos;
    EXPECT_TRUE(alphaInDocs);
    // Its column set is kept with the others under [windows].
    m_data->GetListAdapter().SaveColumnLayout(GetSettings());
    EXPECT_EQ(Crudini("windows", "col_srch"), "1|1|0|1|1|0|1|1|0|0|0|");

    // The details sum up the criteria; the filter bar what it shows.
    EXPECT_EQ(Value(view, u"Files found total"), std::to_string(expected.size()));
    EXPECT_EQ(Value(view, u"Folders found"), "0");
    // The row shows the mask with a semicolon after it: "*.txt" becomes "*.txt;".
    EXPECT_EQ(Value(view, u"Criteria"), "*.txt;");
    EXPECT_EQ(Value(view, u"Existing Only"), "Yes");
    EXPECT_EQ(Value(view, u"Deleted Only"), "No");
    EXPECT_EQ(Value(view, u"Date Type"), "Accessed");
    EXPECT_EQ(Value(view, u"File Size Range"), "Any File Size");
    EXPECT_EQ(Value(view, u"Date Range"), "Any File Date");
    EXPECT_EQ(Value(view, u"File Attributes"), "All File Attributes");
    // With no filter applied, the displayed and total numbers must both equal the number of hits.
    const std::string count = std::to_string(expected.size());
    EXPECT_EQ(Narrow(view->GetFilterBar().GetInfoLabel().GetText()),
              "Filter: [ Among All Files and Folders ]  Displayed " + count + " of total " + count + " items.");

    // The tool bar: its labels, the marked-recover button hidden, details on.
    HWND bar = view->GetToolBar().Inner();
    EXPECT_EQ(ButtonText(bar, ID_SEARCH_BACK), L"Back");
    EXPECT_EQ(ButtonText(bar, ID_SEARCH_AGAIN), L"Search Again");
    EXPECT_EQ(ButtonText(bar, ID_SEARCH_INFORMATION), L"Information");
    EXPECT_EQ(ButtonText(bar, ID_SEARCH_CLOSE), L"Close");
    EXPECT_EQ(ButtonText(bar, ID_RECOVER), L"Recover");
    EXPECT_TRUE(::SendMessageW(bar, TB_ISBUTTONHIDDEN, ID_RECOVER_MARKED, 0));
    EXPECT_FALSE(::SendMessageW(bar, TB_ISBUTTONHIDDEN, ID_RECOVER, 0));
    EXPECT_TRUE(::SendMessageW(bar, TB_ISBUTTONCHECKED, ID_SEARCH_INFORMATION, 0));
    // The command is a toggle. The first one hides the details and leaves the splitter with its
    // top pane alone; the second brings both panes back.
    view->SendMessage(WM_COMMAND, ID_SEARCH_INFORMATION, 0);
    EXPECT_FALSE(view->AreDetailsShown());
    EXPECT_EQ(view->GetSplitter().GetSinglePaneMode(), SPLIT_PANE_TOP);
    view->SendMessage(WM_COMMAND, ID_SEARCH_INFORMATION, 0);
    EXPECT_EQ(view->GetSplitter().GetSinglePaneMode(), SPLIT_PANE_NONE);

    // "Back" asks the node views' group for the device view, "Recover"
    // the commands' group for the recovery of the selection.
    for (UINT command : {ID_SEARCH_BACK, ID_RECOVER}) {
        // Emptied for each command, so the count of 1 cannot include a message from the round
        // before.
        m_listener.heard.clear();
        view->SendMessage(WM_COMMAND, command, 0);
        ASSERT_EQ(m_listener.Count(WM_COMMAND), 1u) << command;
        // The high word of a WM_COMMAND's WPARAM holds the notification code, so only the low word
        // is compared with the id.
        EXPECT_EQ(LOWORD(m_listener.heard.back().w), command);
    }
    // A window that painted nothing would give a single colour.
    EXPECT_GT(kvtest::ScreenshotColours(m_host, kvtest::ScratchDir("search-results") + "/tab.png"), 1);

    // Destroyed, the container keeps whether the help pane was shown.
    m_documents.DestroyWindow();
    EXPECT_EQ(m_documents.GetOwnedViewCount(), 0u);
    EXPECT_EQ(Crudini("general", "show_help"), "0");
}

TEST_F(SearchResultsTest, TabsTakeTheLowestFreeIdAndCloseTheirOwnWindow)
{
    OpenContainer();
    CNodeDrive* drive = Scanned('G');
    ASSERT_NE(drive, nullptr);
    // Each search opens a tab of its own, even for the same target and mask.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Search({drive}, u"data.bin"));
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{4130, 4131, 4132}));

    // "Close" on the second tab: its window and record go, its id is free.
    HWND second = *View(1);
    View(1)->SendMessage(WM_COMMAND, ID_SEARCH_CLOSE, 0);
    // Pumps until the window is gone, so the test does not demand that it be destroyed before the
    // command returns.
    PumpUntil([&] { return !::IsWindow(second); });
    EXPECT_FALSE(::IsWindow(second));
    EXPECT_EQ(m_documents.GetOwnedViewCount(), 2u);
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{4130, 4132}));
    ASSERT_TRUE(Search({drive}, u"data.bin"));
    // 4131 is the lowest free id, but the new tab is added at the end, so the ids are not in
    // ascending order.
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{4130, 4132, 4131}));

    // Eleven opened: never past 4139, never one id twice.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Search({drive}, u"data.bin"));
    std::vector<uint32_t> ids = Commands();
    // Three tabs and eight more make eleven, while 4130 to 4139 gives room for ten, so ten must
    // remain.
    EXPECT_EQ(ids.size(), 10u);
    std::sort(ids.begin(), ids.end());
    // After sorting, equal ids would be neighbours, so finding no such pair proves them all
    // different.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_GE(ids.front(), 4130u);
    EXPECT_LE(ids.back(), 4139u);
    EXPECT_EQ(m_documents.GetOwnedViewCount(), 10u);
    // Ten different ids within 4130 to 4139 use up the whole range, so a tab with 4135 must exist.
    EXPECT_TRUE(m_documents.ActivateViewCommand(4135));
    TabViewInfo info;
    ASSERT_TRUE(m_documents.GetViewInfo(m_documents.GetActiveView(), info));
    EXPECT_EQ(info.command, 4135u);

    // The tab's own close button: the tab goes, and its window after it.
    HWND active = *View(m_documents.GetActiveView());
    m_documents.GetTabs().SendMessage(WM_COMMAND, CTabCloseButton::kId, 0);
    PumpUntil([&] { return !::IsWindow(active); });
    EXPECT_FALSE(::IsWindow(active));
    EXPECT_EQ(m_documents.GetViewCount(), 9);
    EXPECT_EQ(m_documents.GetOwnedViewCount(), 9u);

    // A search without hits opens nothing and is left to its sender.
    EXPECT_FALSE(Search({drive}, u"nothing-like-this.xyz"));
    EXPECT_EQ(m_documents.GetViewCount(), 9);

    // The data change: every tab and window goes.
    GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, reinterpret_cast<WPARAM>(m_data.get()), 0);
    PumpFor(50);
    EXPECT_EQ(m_documents.GetViewCount(), 0);
    EXPECT_EQ(m_documents.GetOwnedViewCount(), 0u);
}

TEST_F(SearchResultsTest, FilteringOneTabLeavesTheOther)
{
    OpenContainer();
    CNodeDrive* drive = Scanned('G');
    ASSERT_NE(drive, nullptr);
    CNode* docs = Child(drive, "docs");
    ASSERT_NE(docs, nullptr);
    const std::multiset<std::string> docsTxt = {"alpha.txt", "beta.txt"};
    // Two identical searches, so a filter or result list shared between tabs would show up as a
    // change in the second.
    ASSERT_TRUE(Search({docs}, u"*.txt"));
    ASSERT_TRUE(Search({docs}, u"*.txt"));
    CSearchResWindow* first = View(0);
    CSearchResWindow* second = View(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(RowNames(second, 2), docsTxt);

    // The first tab's bar filters by "alpha*".
    m_documents.ActivateViewAt(0);
    CFilterBar& bar = first->GetFilterBar();
    ::SetWindowTextW(bar.GetEdit(), L"alpha*");
    bar.SendMessage(WM_COMMAND, ID_FILTER_APPLY, 0);
    PumpFor(50);
    EXPECT_EQ(RowNames(first, 1), (std::multiset<std::string>{"alpha.txt"}));
    // The filter hides rows without dropping hits: "alpha*" matches one of the two names, and the
    // total stays at 2.
    EXPECT_EQ(Narrow(bar.GetInfoLabel().GetText()),
              "Filter: [ 'alpha*'; Among All Files and Folders ]  Displayed 1 of total 2 items.");
    // The second keeps its rows and its line.
    EXPECT_EQ(second->GetResults().GetFiltered().GetCount(), 2);
    EXPECT_EQ(RowNames(second, 2), docsTxt);
    EXPECT_EQ(Narrow(second->GetFilterBar().GetInfoLabel().GetText()),
              "Filter: [ Among All Files and Folders ]  Displayed 2 of total 2 items.");
}

TEST_F(SearchResultsTest, ResettingADriveSearchedInTwoFoldersClosesTheTab)
{
    OpenContainer();
    CNodeDrive* drive = Scanned('G');
    ASSERT_NE(drive, nullptr);
    CNode* docs = Child(drive, "docs");
    CNode* many = Child(drive, "many");
    ASSERT_TRUE(docs && many);
    ASSERT_TRUE(Search({docs, many}, u"*a*.txt"));
    // Each target has its own search context, so two folders give two.
    ASSERT_EQ(View(0)->GetRecord()->GetSearchContexts().size(), 2u);
    // Kept so that the window can be checked after its tab, and with it View(0), is gone.
    HWND wnd = *View(0);

    // A node elsewhere changes nothing.
    GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(Drive('F')), 0);
    PumpFor(50);
    EXPECT_EQ(m_documents.GetViewCount(), 1);

    // One folder read again: its target goes, the other stays.
    GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(docs), 0);
    PumpFor(100);
    ASSERT_EQ(m_documents.GetViewCount(), 1);
    EXPECT_EQ(View(0)->GetRecord()->GetSearchContexts().size(), 1u);
    // The results are now empty and the tab is still open: what keeps it is the target that
    // remains, not the number of hits.
    EXPECT_EQ(View(0)->GetResults().GetCount(), 0);

    // Search both again, then the drive: both its targets go, and the tab.
    ASSERT_TRUE(Search({docs, many}, u"*a*.txt"));
    ASSERT_EQ(m_documents.GetViewCount(), 2);
    HWND both = *View(1);
    // The drive holds both targets of the second tab and the one left in the first, so this single
    // message must close both tabs.
    GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(drive), 0);
    PumpFor(100);
    EXPECT_EQ(m_documents.GetViewCount(), 0);
    EXPECT_FALSE(::IsWindow(both));
    EXPECT_FALSE(::IsWindow(wnd));
    EXPECT_EQ(m_documents.GetOwnedViewCount(), 0u);
}

// A folder about to go is told of alone, not file by file: every hit
// below it leaves the results, the drive's other hits and the tab stay.
TEST_F(SearchResultsTest, ResettingAFolderDropsEveryHitBelowIt)
{
    OpenContainer();
    CNodeDrive* drive = Scanned('G');
    ASSERT_NE(drive, nullptr);
    CNode* docs = Child(drive, "docs");
    ASSERT_NE(docs, nullptr);
    ASSERT_TRUE(Search({drive}, u"*a*.txt"));
    CNodes& results = View(0)->GetResults();
    // Climbs the parent chain from the hit, so any depth below docs counts, and docs itself does
    // too.
    const auto below = [&](CNode* hit) {
        for (CNode* n = hit; n; n = n->GetParent())
            if (n == docs)
                return true;
        return false;
    };
    // Counted before the reset, as these hits have left the results afterwards.
    int32_t inDocs = 0;
    for (int32_t i = 0; i < results.GetCount(); ++i)
        inDocs += below(results.GetAt(i)) ? 1 : 0;
    const int32_t all = results.GetCount();
    // Some hits must lie in docs and some elsewhere; otherwise dropping nothing, or dropping
    // everything, could pass as correct.
    ASSERT_GT(inDocs, 0);
    ASSERT_LT(inDocs, all);

    GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(docs), 0);
    PumpFor(100);
    ASSERT_EQ(m_documents.GetViewCount(), 1);
    EXPECT_EQ(View(0)->GetResults().GetCount(), all - inDocs);
    for (int32_t i = 0; i < View(0)->GetResults().GetCount(); ++i)
        EXPECT_FALSE(below(View(0)->GetResults().GetAt(i)));
    // Each context keeps a list of hits of its own, so it must lose the same nodes as the combined
    // results.
    for (const auto& context : View(0)->GetRecord()->GetSearchContexts())
        for (int32_t i = 0; i < context->found.GetCount(); ++i)
            EXPECT_FALSE(below(context->found.GetAt(i)));
}

// Needs no window or volume: the text functions are called directly with masks and a record filled
// in by hand.
TEST(SearchDetailsText, CriteriaRowsNameWhatWasAskedFor)
{
    struct sAttributes {
        uint32_t mask;
        const char16_t* text;
    };
    // 0x23 is 0x01, 0x02 and 0x20, the Windows bits for read-only, hidden and archive. Each name
    // is followed by "; ", the last one too. All bits set gives a single phrase, and no bits give
    // an empty text.
    const sAttributes attributes[] = {
        {0xFFFFFFFFu, u"All File Attributes"},
        {0x23, u"Read Only; Hidden; Archive; "},
        {0x4810, u"Compressed; Encrypted; Directory; "},
        {0x600380, u"Temporary; Normal; Sparse; MFT; Resident; "},
        {0, u""},
    };
    for (const sAttributes& a : attributes)
        EXPECT_EQ(kvtest::Utf8(SearchAttributesText(a.mask).c_str()), kvtest::Utf8(a.text)) << a.mask;

    // No search is run with this record, so it gets no events monitor.
    CSearchOptions record(nullptr);
    EXPECT_EQ(kvtest::Utf8(SearchSizeRangeText(record).c_str()), "Any File Size");
    // With the lower end untouched, an upper end at the last second of 2999 still reads as no
    // limit.
    record.dateTo.Set(2999, 12, 31, 23, 59, 59);
    EXPECT_EQ(kvtest::Utf8(SearchDateRangeText(record).c_str()), "Any File Date");
    // A bounded range: both ends, the upper one padded to its column.
    record.minSize = 1024;
    const std::string sizes = kvtest::Utf8(SearchSizeRangeText(record).c_str());
    EXPECT_NE(sizes, "Any File Size");
    // 23 characters are 10 for the lower end, 3 for " - " and 10 for the upper end, which puts the
    // separator at position 10.
    EXPECT_EQ(sizes.size(), 23u) << sizes;
    EXPECT_EQ(sizes.substr(10, 3), " - ") << sizes;
    record.dateFrom.Set(2019, 1, 2, 3, 4, 5);
    record.dateTo.Set(2020, 5, 6, 7, 8, 9);
    // The month comes first and each part is padded with zeros: 2 January 2019 at 3:04:05 reads
    // "01/02/2019 03:04:05".
    EXPECT_EQ(kvtest::Utf8(SearchDateRangeText(record).c_str()), "01/02/2019 03:04:05 - 05/06/2020 07:08:09");
}

TEST_F(SearchResultsTest, EveryHandlerFailureReachesTheErrorPath)
{
    OpenContainer();
    CNodeDrive* drive = Scanned('G');
    ASSERT_NE(drive, nullptr);
    ASSERT_TRUE(Search({drive}, u"data.bin"));
    CSearchResWindow* view = View(0);
    ASSERT_NE(view, nullptr);
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    // Both helpers send straight to one window with a null LPARAM, so no other listener of the
    // messenger is involved.
    auto toView = [&](UINT msg, WPARAM w) { view->SendMessage(msg, w, 0); };
    auto toBox = [&](UINT msg, WPARAM w) { m_documents.SendMessage(msg, w, 0); };
    // The first member is the handler's name as the error path should report it, the second the
    // message that reaches that handler.
    const FaultCase cases[] = {
        {"CSearchResWindow::OnCommand", [&] { toView(WM_COMMAND, ID_SEARCH_INFORMATION); }},
        {"CSearchResWindow::OnSize", [&] { toView(WM_SIZE, 0); }},
        {"CSearchResWindow::OnShowWindow", [&] { toView(WM_SHOWWINDOW, 1); }},
        {"CSearchResWindow::OnApplyFilter", [&] { toView(WM_APP_APPLY_FILTER, 0); }},
        {"CSearchResWindow::OnNodeReset", [&] { toView(WM_APP_NODE_RESET, 0); }},
        {"CSearchResWindow::OnNodeChecked", [&] { toView(WM_APP_NODE_CHECKED, 0); }},
        {"CSDIContainer::OnSize", [&] { toBox(WM_SIZE, 0); }},
        {"CSDIContainer::OnCommand", [&] { toBox(WM_COMMAND, 0xE152); }},
        {"CSDIContainer::OnSearchDone", [&] { toBox(WM_APP_SEARCH_DONE, 0); }},
        {"CSDIContainer::OnDynamicHelp", [&] { toBox(WM_APP_DYNAMIC_HELP, 0); }},
        {"CSDIContainer::OnHelpTopic", [&] { toBox(WM_APP_HELP_TOPIC, 0); }},
        {"CSDIContainer::OnParentNotify", [&] { toBox(WM_PARENTNOTIFY, 1); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    // Restored before the last checks, which expect ordinary behaviour.
    framework::SetExceptionReporter(previous);
    // Still working: the details go off and on.
    toView(WM_COMMAND, ID_SEARCH_INFORMATION);
    // One command turns the details off only if they were still shown, so the toggle that was made
    // to fail above must have left them as they were.
    EXPECT_FALSE(view->AreDetailsShown());
    EXPECT_EQ(m_documents.GetViewCount(), 1);
}
