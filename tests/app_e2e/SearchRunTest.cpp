// The built program over a disk whose FAT32 partition (filled by mcopy -s)
// was deleted from its table, driven as a user drives it: the device
// scanned for deleted partitions, the finding scanned in "My Computer"
// (its tool bar's "Scan"), then its menu's "Search..." with "*.txt" typed
// into the mask box. The processing dialog's count and the log's total
// must equal the .txt names mdir listed before the partition went, and the
// result tab the frame opens lists those names; "Back" shows "My Computer"
// again, the Window menu's entry the tab, and "Close" closes it. The status
// bar describes what the view in front has selected.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "ui/commands/CommandsResource.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using namespace e2e;

// The count of the events list's row of that name; empty when no row has it.
std::wstring EventCount(const RunningProgram& program, HWND processing, const std::wstring& name)
{
    const std::wstring events = L"Events";
    HWND list = Descendant(processing, WC_LISTVIEWW, nullptr, &events);
    if (!list)
        return L"";
    const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        if (program.Remote().ListItemText(list, row, 2) == name)
            return program.Remote().ListItemText(list, row, 3);
    return L"";
}

// The last names of the lines mdir printed.
std::multiset<std::wstring> MdirNames(const std::string& listing)
{
    std::multiset<std::wstring> names;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            names.insert(Wide(line.substr(line.rfind('/') + 1)));
    }
    return names;
}

// A tool bar button's label, read through the program's memory.
std::wstring ButtonText(const RunningProgram& program, HWND bar, UINT command)
{
    const wchar_t none[100] = {};
    program.Remote().Write(0, none, sizeof none);
    ::SendMessageW(bar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(program.Remote().At(0)));
    return program.Remote().ReadText(0, 99);
}

// The width of a text in the controls' font.
int GuiTextWidth(const std::wstring& text)
{
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    return static_cast<int>(size.cx);
}

} // namespace

TEST(SearchRun, TxtMaskOnAScannedFoundPartitionCountsWhatMdirListed)
{
    std::string expected = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "search-txt.count"));
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    ASSERT_FALSE(expected.empty());
    ASSERT_NE(expected, "0");

    // The processing dialog stays open when its work ends.
    const std::string dir =
        ScratchWith("search-run", {"search-disk.img", "search.map"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/search.map")) << program.Log();

    // The deleted partition found by the device scan; View > "My
    // Computer": the finding picked in its tree and its file system read.
    sExplorer explorer;
    ASSERT_TRUE(ScanFindingInMyComputer(program, explorer, L"SEARCHFAT")) << program.RowTexts() << program.Log();

    // Its menu's "Search...": "*.txt" typed into the mask box, Search Now.
    HTREEITEM finding = WaitTreeItem(program.Remote(), explorer.tree, L"SEARCHFAT");
    ASSERT_NE(finding, nullptr) << TreeTexts(program.Remote(), explorer.tree);
    ASSERT_TRUE(ClickTreeItem(program.Remote(), explorer.tree, finding));
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, kFindingMenu, L"Search..."));
    HWND search = program.WaitWindow(L"Search for Files and Folders");
    ASSERT_NE(search, nullptr) << program.Log();
    // The finding has no letter: the target is named as the trees name it,
    // never by the kernel's volume number.
    EXPECT_EQ(ItemText(search, IDC_SRC_TARGETS), L"SEARCHFAT 0; ") << Narrow(ItemText(search, IDC_SRC_TARGETS));
    HWND combo = ::GetDlgItem(search, IDC_SRC_MASK);
    HWND mask = combo ? ::FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
    ASSERT_NE(mask, nullptr);
    RunningProgram::Type(mask, L"*.txt");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(mask) == L"*.txt"; }))
        << Narrow(kvtest::WindowText(mask));
    EXPECT_GT(kvtest::ScreenshotColours(search, dir + "/search.png"), 1);
    ASSERT_TRUE(kvtest::ClickDialogButton(search, L"Search Now"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(search); }));

    HWND processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    ASSERT_TRUE(kvtest::ClickDialogButton(processing, L"Details >>"));
    std::wstring found;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        found = EventCount(program, processing, L"Total files and folders found");
        return !found.empty();
    })) << program.Log();
    EXPECT_EQ(Narrow(found), expected);
    EXPECT_GT(kvtest::ScreenshotColours(processing, dir + "/processing.png"), 1);
    EXPECT_NE(program.Log().find("[Total " + expected + " items found]"), std::string::npos) << program.Log();
    RunningProgram::CloseProcessing(processing);

    // The result tab: its rows are mdir's names. Its default filter runs in
    // a processing dialog of its own, which stays open too.
    program.CloseNextProcessing(processing);
    const std::wstring caption = L"Search Results [" + Wide(expected) + L" items]";
    HWND results = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        results = Descendant(program.Frame(), L"KorvelisSearchResults", nullptr, &caption);
        return results != nullptr;
    })) << program.Log();
    HWND list = Descendant(results, L"KorvelisExplorerList");
    ASSERT_NE(list, nullptr);
    const std::multiset<std::wstring> names =
        MdirNames(kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "search-txt.names")));
    std::multiset<std::wstring> rows;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        rows.clear();
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            rows.insert(program.Remote().ListItemText(list, row, 0));
        return rows == names;
    }));
    EXPECT_EQ(rows, names);
    HWND bar = Descendant(results, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ButtonText(program, bar, ID_SEARCH_BACK), L"Back");
    EXPECT_EQ(ButtonText(program, bar, ID_SEARCH_CLOSE), L"Close");
    const std::wstring filterBy = L"Filter by:";
    // The label is drawn over the tool bar and stays drawn when the bar is
    // erased and painted again (as when a window over it goes away).
    HWND filterLabel = Descendant(results, L"KorvelisLabel", nullptr, &filterBy);
    ASSERT_NE(filterLabel, nullptr);
    const auto labelInk = [&](const std::string& name) {
        return WindowInk(filterLabel, ::GetSysColor(COLOR_BTNTEXT), dir + "/" + name + ".ppm");
    };
    EXPECT_TRUE(kvtest::WaitUntil([&] { return labelInk("filter-by") >= 20; })) << labelInk("filter-by");
    ::RedrawWindow(::GetParent(filterLabel), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW);
    EXPECT_GE(labelInk("filter-by-repainted"), 20) << "see " << dir << "/filter-by-repainted.ppm";
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/results.png"), 1);
    // Its tab holds the caption whole beside its image and close button.
    HWND tabs = ::GetParent(results); // the container's tab strip
    ASSERT_NE(tabs, nullptr);
    RECT tab{};
    ASSERT_TRUE(program.Remote().TabRect(tabs, static_cast<int>(::SendMessageW(tabs, TCM_GETCURSEL, 0, 0)), tab));
    EXPECT_GE(tab.right - tab.left, GuiTextWidth(caption) + 16 + 18) << Narrow(caption);
    kvtest::ScreenshotColours(tabs, dir + "/results-tab.png");

    // A hit selected: the status bar describes it, not the node "My
    // Computer" showed before.
    const std::wstring hit = program.Remote().ListItemText(list, 0, 0);
    SelectListRow(program.Remote(), list, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText().find(L"'" + hit + L"'") != std::wstring::npos; }))
        << Narrow(hit) << " / " << Narrow(program.StatusText());

    // "Back": "My Computer", and its selection in the status bar; the
    // Window menu's entry of the results: the tab again, and its hit.
    ASSERT_TRUE(ClickButton(program.Remote(), bar, L"Back"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindowVisible(results) && ::IsWindowVisible(explorer.window); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText().find(L"SEARCHFAT") != std::wstring::npos; }))
        << Narrow(program.StatusText());
    const MenuLayout windowMenu = {L"1. My Computer", L"2. " + caption, L"", L"Close Window", L"Close All Windows"};
    HWND menu = OpenMainMenu(program.Remote(), program.ProcessId(), program.Frame(), L"Window");
    ASSERT_TRUE(menu && PickInMenu(menu, windowMenu, L"2. " + caption));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(results) && !::IsWindowVisible(explorer.window); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText().find(L"'" + hit + L"'") != std::wstring::npos; }))
        << Narrow(hit) << " / " << Narrow(program.StatusText());

    // "Close": the tab and its window go, "My Computer" shows again.
    ASSERT_TRUE(ClickButton(program.Remote(), bar, L"Close"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(results); })) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(explorer.window); }));
    EXPECT_TRUE(program.Exit()) << program.Log();
}
