// The built program over a disk whose FAT32 partition (filled by mcopy -s)
// was deleted from its table, driven as a user drives it: the device
// scanned for deleted partitions, the finding scanned (4025), then "Search"
// (4008) on it with "*.txt" typed into the mask box. The processing
// dialog's count and the log's total must equal the .txt names mdir listed
// before the partition went, and the result tab the frame opens lists
// those names; "Back" (4116) shows "My Computer" again, the Window menu's
// entry the tab, and "Close" (4122) closes it.
#include "tests/app_e2e/RunningProgram.h"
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
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();

    // The deleted partition found by the device scan.
    ASSERT_TRUE(program.FindDeletedPartitions()) << program.Log();

    // The finding picked in the devices tree and its file system read.
    ASSERT_TRUE(program.Select(L"SEARCHFAT")) << program.RowTexts();
    program.Command(ID_SCAN);
    HWND processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    RunningProgram::CloseProcessing(processing);

    // Search on it: "*.txt" typed into the mask box, Search Now.
    ASSERT_TRUE(program.Select(L"SEARCHFAT")) << program.RowTexts();
    program.Command(ID_SEARCH);
    HWND search = program.WaitWindow(L"Search for Files and Folders");
    ASSERT_NE(search, nullptr) << program.Log();
    // The finding has no letter: the target reads as the kernel's drive name.
    EXPECT_EQ(ItemText(search, IDC_SRC_TARGETS), L"1:; ") << Narrow(ItemText(search, IDC_SRC_TARGETS));
    HWND combo = ::GetDlgItem(search, IDC_SRC_MASK);
    HWND mask = combo ? ::FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
    ASSERT_NE(mask, nullptr);
    RunningProgram::Type(mask, L"*.txt");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(mask) == L"*.txt"; }))
        << Narrow(kvtest::WindowText(mask));
    EXPECT_GT(kvtest::ScreenshotColours(search, dir + "/search.png"), 1);
    Click(search, IDOK);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(search); }));

    processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    Click(processing, IDC_PROC_DETAILS);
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
    EXPECT_NE(Descendant(results, L"KorvelisLabel", nullptr, &filterBy), nullptr);
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/results.png"), 1);

    // "Back": "My Computer", which the device scan opened when it ended;
    // the Window menu's entry of the results: the tab again.
    const std::wstring myComputer = L"My Computer";
    HWND explorer = Descendant(program.Frame(), L"KorvelisExplorerWindow", nullptr, &myComputer);
    ::PostMessageW(results, WM_COMMAND, ID_SEARCH_BACK, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        explorer = explorer ? explorer : Descendant(program.Frame(), L"KorvelisExplorerWindow", nullptr, &myComputer);
        return !::IsWindowVisible(results) && explorer && ::IsWindowVisible(explorer);
    }));
    program.Command(ID_WINDOW_FIRST);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(results) && !::IsWindowVisible(explorer); }));

    // "Close": the tab and its window go, "My Computer" shows again.
    ::PostMessageW(results, WM_COMMAND, ID_SEARCH_CLOSE, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(results); })) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(explorer); }));
    EXPECT_TRUE(program.Exit()) << program.Log();
}
