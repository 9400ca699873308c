// The search dialog in process under wine: its pages' controls, marks and
// Set Defaults, what "Search Now" stores, a one-day range picked with
// the date pickers searched over a mkfs.fat/mcopy volume, and a failing
// handler of each kind.
#include "app/Profile.h"
#include "kernel/api/CIRoot.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "nodes/SearchContext.h"
#include "tests/commands/windows/DialogTestEnv.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/SearchDlg.h"
#include "ui/shell/ErrorBox.h"
#include "framework/ExceptionBoundary.h"

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace dialogtest;

namespace {

// Gives the dialog up to 30 seconds to come up. Callers test the handle for null before they use
// it, so a dialog that doesn't open shows as a failure.
HWND WaitForSearch() { return kvtest::WaitForCaption(L"Search for Files and Folders", true, 30000); }

// A page of the dialog by its caption (with or without its mark).
HWND Page(HWND dialog, const std::wstring& title)
{
    // The pages are children of the tab control, not of the dialog itself, so the search goes down
    // two levels.
    HWND tabs = ::FindWindowExW(dialog, nullptr, L"KorvelisTabViews", nullptr);
    // The plain caption is tried first, then the marked one. A handle found either way stays good
    // when the mark comes or goes, so the tests look a page up once and keep it.
    for (const std::wstring& caption : {title, title + L" *"})
        if (HWND page = ::FindWindowExW(tabs, nullptr, L"#32770", caption.c_str()))
            return page;
    return nullptr;
}

// The tab captions, in order.
std::vector<std::wstring> Tabs(HWND dialog)
{
    std::vector<std::wstring> out;
    HWND tabs = ::FindWindowExW(dialog, nullptr, L"KorvelisTabViews", nullptr);
    // Without a tab control the count is 0 and the result is empty, which then fails the
    // comparison with the expected captions.
    const int count = tabs ? static_cast<int>(::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t buf[128] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = buf;
        // Counted in characters, terminator included, so it has to match the size of buf and not
        // its size in bytes.
        item.cchTextMax = 128;
        ::SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        out.push_back(buf);
    }
    return out;
}

// A screenshot of the window, not one colour.
void Screenshot(HWND wnd, const std::string& name)
{
    // A window that is blank or not yet painted has only a few colours, so more than 8 is taken as
    // proof that the controls were drawn. The path goes into the failure message.
    const std::string shot = kvtest::ScratchDir("search-shots") + "/" + name + ".png";
    EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 8) << shot;
}

// The message carries a bare pointer to st. That works because the dialog runs in the test's own
// process, and because a sent message is finished before st goes out of scope.
void SetPicker(HWND page, int id, WORD year, WORD month, WORD day, WORD hour)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    ::SendDlgItemMessageW(page, id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

// Reads one key of the "search" section with an outside tool, so the tests check what reached the
// settings file on disk and not what the settings object holds in memory. The key goes to the
// shell unquoted and must be a plain word.
std::string Crudini(const std::string& key)
{
    std::string out;
    // The settings file's wine path ("Z:\\...") as a Linux path.
    std::string path = Utf8FromU16(GetSettings().GetPath());
    // Wine maps Z: to the Linux root, so dropping the two characters and turning the slashes round
    // is enough: "Z:\\tmp\\a.ini" becomes "/tmp/a.ini".
    if (path.size() > 2 && path[1] == ':')
        path = path.substr(2);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (kvtest::RunTool("crudini --get " + kvtest::ShellQuote(path) +
                            " search " + key + " 2>/dev/null",
                        &out) != 0)
        return "<missing>";
    // The tool ends its output with a line break, which would make every comparison with the bare
    // value fail.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A string whose c_str() is null reads as empty here, so the null never reaches the conversion.
std::string Text(const CKString& s) { return s.c_str() ? Utf8FromU16(s.c_str()) : std::string(); }

// The date pickers' window class has to be registered before a dialog template that uses it is
// opened, because creating a dialog fails on an unknown control class. The fixture does this ahead
// of each test.
class SearchDialog : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
        ::InitCommonControlsEx(&icc);
    }
};

} // namespace

TEST_F(SearchDialog, PagesMarksAndDefaults)
{
    CSearchOptions options(Monitor());
    // 0x21 is read-only (0x01) plus archive (0x20). Hidden (0x02) is left out, so the test also
    // sees a box that must stay clear.
    options.attributeMask = 0x21;
    INT_PTR result = 0;
    // The dialog call returns only when the dialog has ended, so the second callable works on the
    // open window and has to close it. The result is read after both are through.
    WithDriver([&] { result = ShowSearchDialog(data.get(), &options); },
               [&] {
                   HWND wnd = WaitForSearch();
                   ASSERT_NE(wnd, nullptr);
                   EXPECT_EQ(ItemText(wnd, IDC_SRC_MASK), L"*.*");
                   EXPECT_TRUE(Enabled(wnd, IDC_SRC_BROWSE)) << "no target disables nothing";
                   // The attribute mask came in: its page is marked.
                   EXPECT_EQ(Tabs(wnd), (std::vector<std::wstring>{L"General Criteria", L"Date Criteria",
                                                                    L"Size Criteria", L"File Attributes Criteria *"}));
                   HWND attributes = Page(wnd, L"File Attributes Criteria");
                   ASSERT_NE(attributes, nullptr);
                   EXPECT_TRUE(IsChecked(attributes, IDC_SRC_ATTR_SELECTED));
                   EXPECT_TRUE(IsChecked(attributes, IDC_SRC_ATTR_READ_ONLY));
                   EXPECT_TRUE(IsChecked(attributes, IDC_SRC_ATTR_ARCHIVE));
                   EXPECT_FALSE(IsChecked(attributes, IDC_SRC_ATTR_HIDDEN));
                   // Clear but enabled: the bit is not in the mask, yet the user can still tick
                   // it. With "all" chosen, further down, the boxes are disabled instead.
                   EXPECT_TRUE(Enabled(attributes, IDC_SRC_ATTR_HIDDEN));

                   HWND general = Page(wnd, L"General Criteria");
                   ASSERT_NE(general, nullptr);
                   EXPECT_TRUE(IsChecked(general, IDC_SRC_RECURSIVE));
                   // Pressing both in turn shows that they exclude each other: the second press
                   // must clear the first box.
                   Press(general, IDC_SRC_EXISTING_ONLY);
                   Press(general, IDC_SRC_DELETED_ONLY);
                   EXPECT_TRUE(IsChecked(general, IDC_SRC_DELETED_ONLY));
                   EXPECT_FALSE(IsChecked(general, IDC_SRC_EXISTING_ONLY));
                   HWND date = Page(wnd, L"Date Criteria");
                   HWND size = Page(wnd, L"Size Criteria");
                   ASSERT_NE(date, nullptr);
                   ASSERT_NE(size, nullptr);
                   EXPECT_FALSE(Enabled(date, IDC_SRC_DATE_FROM));
                   Press(date, IDC_SRC_DATE_RANGE);
                   EXPECT_TRUE(Enabled(date, IDC_SRC_DATE_FROM));
                   EXPECT_TRUE(Enabled(date, IDC_SRC_DATE_TO));
                   EXPECT_FALSE(Enabled(size, IDC_SRC_SIZE_FROM));
                   Press(size, IDC_SRC_SIZE_RANGE);
                   EXPECT_TRUE(Enabled(size, IDC_SRC_SIZE_FROM));
                   EXPECT_EQ(Tabs(wnd), (std::vector<std::wstring>{L"General Criteria *", L"Date Criteria *",
                                                                    L"Size Criteria *", L"File Attributes Criteria *"}));
                   Screenshot(wnd, "search-marked");

                   // Set Defaults: every page back, the marks gone.
                   Press(wnd, IDC_SRC_DEFAULTS);
                   // The attributes page loses its mark too, although it opened with one. Set
                   // Defaults goes back to the dialog's own defaults, not to the values it was
                   // opened with.
                   EXPECT_EQ(Tabs(wnd), (std::vector<std::wstring>{L"General Criteria", L"Date Criteria",
                                                                    L"Size Criteria", L"File Attributes Criteria"}));
                   EXPECT_TRUE(IsChecked(general, IDC_SRC_RECURSIVE));
                   EXPECT_FALSE(IsChecked(general, IDC_SRC_DELETED_ONLY));
                   EXPECT_TRUE(IsChecked(date, IDC_SRC_DATE_ANY));
                   EXPECT_FALSE(Enabled(date, IDC_SRC_DATE_FROM));
                   EXPECT_TRUE(IsChecked(size, IDC_SRC_SIZE_ANY));
                   EXPECT_TRUE(IsChecked(attributes, IDC_SRC_ATTR_ALL));
                   EXPECT_FALSE(IsChecked(attributes, IDC_SRC_ATTR_READ_ONLY));
                   EXPECT_FALSE(Enabled(attributes, IDC_SRC_ATTR_READ_ONLY));
                   ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                   // The cancel was posted, not sent, so the window is still there for a moment.
                   // Waiting for it to go keeps the driver from finishing early.
                   EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(wnd); }, 30000));
               });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(options.attributeMask, 0x21u); // Cancel stores nothing
    // No driver runs for this call, so without an option set it has to return by itself; a dialog
    // left open here would block the test.
    EXPECT_EQ(ShowSearchDialog(data.get(), nullptr), IDCANCEL);
}

TEST_F(SearchDialog, BrowseIsOffWhenTheFirstTargetIsTheFilesFoundBySignature)
{
    // The contexts are handed plain pointers to these two locals. They are declared ahead of the
    // option sets and so outlive them in both cases.
    CNodeOrphans found(nullptr, kAllFileSignatureBits, nullptr, nullptr);
    CNodeFolder folder(nullptr, nullptr);
    struct sCase {
        const char* name;
        std::vector<CNode*> targets;
        bool browse;
    };
    // Both cases use the same two nodes and differ only in their order, so a different button
    // state can come only from which target is first.
    const sCase cases[] = {
        {"found files first", {&found, &folder}, false},
        {"a folder first", {&folder, &found}, true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSearchOptions options(Monitor());
        for (CNode* node : c.targets) {
            auto context = std::make_unique<SearchContext>();
            context->SetNode(node);
            options.AddSearchContext(std::move(context));
        }
        // Starts as the opposite of what is expected, so a driver that stops before reading the
        // button fails the comparison below instead of passing by luck.
        bool browse = !c.browse;
        WithDriver([&] { ShowSearchDialog(data.get(), &options); },
                   [&] {
                       HWND wnd = WaitForSearch();
                       ASSERT_NE(wnd, nullptr);
                       browse = Enabled(wnd, IDC_SRC_BROWSE);
                       ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                       EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(wnd); }, 30000));
                   });
        EXPECT_EQ(browse, c.browse);
    }
}

TEST_F(SearchDialog, SearchNowStoresTheCriteria)
{
    // The history has to be in the settings before the dialog opens, since the mask's list is
    // filled from it: search1 is "m11", up to search10 which is "m20".
    CSection section(&GetSettings(), u"search");
    section.WriteInt(u"size", 10);
    for (int n = 1; n <= 10; ++n)
        section.WriteString(u"search" + U16FromAscii(std::to_string(n)), U16FromAscii("m" + std::to_string(n + 10)));
    CSearchOptions options(Monitor());
    INT_PTR result = 0;
    WithDriver([&] { result = ShowSearchDialog(data.get(), &options); },
               [&] {
                   HWND wnd = WaitForSearch();
                   ASSERT_NE(wnd, nullptr);
                   EXPECT_EQ(::SendDlgItemMessageW(wnd, IDC_SRC_MASK, CB_GETCOUNT, 0, 0), 10);
                   SetText(wnd, IDC_SRC_MASK, L"*.txt");
                   HWND general = Page(wnd, L"General Criteria");
                   HWND date = Page(wnd, L"Date Criteria");
                   HWND size = Page(wnd, L"Size Criteria");
                   ASSERT_TRUE(general && date && size);
                   Press(general, IDC_SRC_EXISTING_ONLY);
                   ::SendDlgItemMessageW(date, IDC_SRC_DATE_TYPE, CB_SETCURSEL, 2, 0);
                   Press(date, IDC_SRC_DATE_RANGE);
                   // The pickers hold a time of day: the range takes whole days.
                   SetPicker(date, IDC_SRC_DATE_FROM, 2021, 6, 15, 10);
                   // Both ends are the same day at 10:00, the smallest range the pages can give.
                   // Each is expected back as 06/15/2021 00:00:00, with the hour dropped.
                   SetPicker(date, IDC_SRC_DATE_TO, 2021, 6, 15, 10);
                   Press(size, IDC_SRC_SIZE_RANGE);
                   // Twenty nines are more than a signed 64-bit number can hold (about 9.2 *
                   // 10^18), so a plain conversion would overflow. The empty upper field tests the
                   // other end and gives 0.
                   SetText(size, IDC_SRC_SIZE_FROM, L"99999999999999999999");
                   SetText(size, IDC_SRC_SIZE_TO, L"");
                   Screenshot(wnd, "search-now");
                   ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                   EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(wnd); }, 30000));
               });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(options.maskText, u"*.txt");
    EXPECT_TRUE(options.existingOnly);
    // The zero-based index of the chosen entry. CB_SETCURSEL sends no CBN_SELCHANGE, so the dialog
    // can't depend on that notification to learn the choice.
    EXPECT_EQ(options.dateType, 2);
    EXPECT_EQ(Text(options.dateFrom.ToText()), "06/15/2021 00:00:00");
    EXPECT_EQ(Text(options.dateTo.ToText()), "06/15/2021 00:00:00");
    EXPECT_EQ(options.minSize, CSearchOptions::kNoSizeLimit); // held at no limit, never negative
    EXPECT_EQ(options.maxSize, 0);
    // The new text on top, ten of the eleven written.
    EXPECT_EQ(Crudini("search1"), "*.txt");
    // Each old entry moves down one place: "m11" goes from search1 to search2 and "m19" from
    // search9 to search10, while "m20" falls off the end.
    EXPECT_EQ(Crudini("search2"), "m11");
    EXPECT_EQ(Crudini("search10"), "m19");
    EXPECT_EQ(Crudini("existonly"), "1");
}

// An exception thrown on purpose in each handler reaches the error path
// (the log names it); the dialog goes on and is cancelled, or, when it
// fails to start, is not shown; nothing reaches the option set. Every wait
// is bounded: a dialog that shows when it should not is cancelled by its
// watcher, and the test fails instead of waiting.
TEST_F(SearchDialog, AnExceptionInAnyHandlerReachesTheErrorPath)
{
    CSearchOptions options(Monitor());
    // A value that no page would produce by itself; finding it unchanged at the end shows that
    // none of the cases stored anything.
    options.maskText = u"kept";
    const framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    // Any box the error path shows is answered and kept.
    std::atomic<bool> done{false};
    // Written only by the thread below and read only after it is joined, so it needs no lock.
    std::vector<std::wstring> shown;
    // A message box is modal and would hold up the run, so a thread of its own looks for one every
    // 20 ms and presses OK. The test must reach the join at the end: destroying a thread that is
    // still joinable terminates the process.
    std::thread boxes([&] {
        while (!done) {
            for (const wchar_t* caption : {L"Warning", L"Error"})
                if (HWND box = kvtest::FindWindowNow(L"#32770", caption)) {
                    const std::vector<std::wstring> labels = kvtest::ChildTexts(box, L"KorvelisLabel");
                    shown.push_back(std::wstring(caption) + L": " + (labels.empty() ? L"" : labels.front()));
                    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(ID_MB_OK, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(::GetDlgItem(box, ID_MB_OK)));
                }
            ::Sleep(20);
        }
    });
    // Both helpers post instead of sending, so the handler runs from the dialog's own message loop
    // and the driver doesn't wait inside it.
    auto command = [](int id) { return [id](HWND wnd) { ::PostMessageW(wnd, WM_COMMAND, id, 0); }; };
    auto click = [](int id) { return [id](HWND wnd) { ::PostMessageW(::GetDlgItem(wnd, id), BM_CLICK, 0, 0); }; };
    struct sCase {
        const char* handler;
        std::function<void(HWND)> trigger; // none: the dialog fails to start
    };
    // Each name is used twice: it selects where the fault is thrown and is then looked for in the
    // log, so it must match the name the handler reports.
    const sCase cases[] = {
        {"CSearchView::OnInitDialog", nullptr},
        {"CSearchPage::OnInitDialog", nullptr},
        {"CSearchView::OnSetFocus", [](HWND wnd) { ::PostMessageW(wnd, WM_SETFOCUS, 0, 0); }},
        {"CSearchPage::OnCommand",
         [](HWND wnd) { ::PostMessageW(::GetDlgItem(Page(wnd, L"General Criteria"), IDC_SRC_MATCH_CASE), BM_CLICK, 0, 0); }},
        {"CSearchView::OnDefaults", click(IDC_SRC_DEFAULTS)},
        {"CSearchView::OnSearchNow", command(IDOK)},
        {"CSearchView::OnCancel", command(IDCANCEL)},
        {"CSearchView::OnBrowse", click(IDC_SRC_BROWSE)},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.handler);
        INT_PTR result = 0;
        {
            InjectFaults faults({c.handler});
            std::atomic<bool> ended{false};
            WithDriver(
                [&] {
                    result = ShowSearchDialog(data.get(), &options);
                    ended = true;
                },
                [&] {
                    if (c.trigger) {
                        HWND wnd = WaitForSearch();
                        // Not an ASSERT: returning here would skip the clean-up below, which
                        // clears the faults and cancels the dialog.
                        EXPECT_NE(wnd, nullptr);
                        if (wnd)
                            c.trigger(wnd);
                        // The trigger was only posted. Clearing the faults before the handler has
                        // run would let it succeed and the case would test nothing.
                        EXPECT_TRUE(kvtest::WaitUntil([] { return InjectFaults::Thrown() >= 1; }, 30000));
                    } else {
                        // Not shown: the run ends by itself.
                        EXPECT_TRUE(kvtest::WaitUntil([&] { return ended.load(); }, 30000));
                    }
                    // Must come before the cancelling: with the fault still set for
                    // CSearchView::OnCancel, each IDCANCEL would throw again and the dialog would
                    // not close.
                    InjectFaults::Set({});
                    // Whatever still shows is cancelled, until the run has ended.
                    kvtest::WaitUntil(
                        [&] {
                            if (HWND open = kvtest::FindWindowNow(L"#32770", L"Search for Files and Folders"))
                                ::PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
                            return ended.load();
                        },
                        30000);
                });
            EXPECT_GE(InjectFaults::Thrown().load(), 1);
        }
        // The same for all the cases: a Search Now that throws must not end the dialog with IDOK,
        // and a dialog that fails to start also reports a cancel.
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_NE(LogText().find(std::string("injected in ") + c.handler), std::string::npos);
    }
    done = true;
    // The join makes the list of boxes complete and safe to read. Of the eight cases only the page
    // that fails to start may have added an entry.
    boxes.join();
    // A page that fails to start fails the dialog's start, an error; the
    // other failures are the handlers' own and only logged.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Error: Unable to create a criteria page."}));
    // Puts back the reporter that was set before the test, so later tests don't run with this one.
    framework::SetExceptionReporter(previous);
    EXPECT_EQ(options.maskText, u"kept");
    EXPECT_TRUE(options.GetSearchContexts().empty());
}
