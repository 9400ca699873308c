// Jobs of the built program as a user runs them over two disks and a volume
// of a device of its own, each in a processing dialog that stays open when
// its work ends: a device scan from the devices view, the found FAT32
// partition read in "My Computer", a folder of it recovered, a search of
// it (and the filter of its results), and a format. While each dialog is
// open and after it closed, the devices tree and "My Computer" list every
// device once, in its place, and each finding once, under its disk. At
// the end of each job the dialog shows its bars at their ends, 100% and
// "Processing N of N", and its completed state ("Processing completed",
// "Close"); its closing text never shows beside less. What was recovered
// is byte for byte what mcopy read, and the formatted volume passes
// fsck.fat. Screenshots of each completed dialog are kept in the scratch
// folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/RunningProgram.h"
#include "ui/commands/CommandsResource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// The devices of the map, as the trees name them, in their order.
const std::vector<std::wstring> kDevices = {L"QKV Image Disk (80h)", L"QKV Image Disk (81h)",
                                            L"QKV Image Volume (Virtual F:)"};
// The volumes the device scan finds on the first disk.
const std::vector<std::wstring> kFindings = {L"RECOVFAT32 0 [", L"RECOVNTFS 1 ["};

const MenuLayout kPartitionMenu = {L"Mark Partition as Active", L"", L"Change Drive Attributes...", L"Edit Boot...",
                                   L"Format...", L"", L"Delete Partition", L"", L"Properties"};

// A row of a tree with the labels of the rows above it, top first.
struct sPlace {
    std::wstring text;
    std::vector<std::wstring> above;
};

std::vector<sPlace> Places(const RemoteBuffer& remote, HWND tree)
{
    std::vector<sPlace> places;
    std::vector<std::wstring> above;
    for (const sTreeRow& row : TreeRows(remote, tree)) {
        above.resize(static_cast<size_t>(row.depth));
        places.push_back({row.text, above});
        above.push_back(row.text);
    }
    return places;
}

// The labels of the rows right below `above` (the top rows for none).
std::vector<std::wstring> RowsBelow(const std::vector<sPlace>& places, const std::vector<std::wstring>& above)
{
    std::vector<std::wstring> rows;
    for (const sPlace& place : places)
        if (place.above == above)
            rows.push_back(place.text);
    return rows;
}

// Each finding once below `devicesAt` (the rows above the devices), and
// there right below the first disk.
::testing::AssertionResult FindingsOnce(const std::vector<sPlace>& places, const std::vector<std::wstring>& devicesAt)
{
    std::vector<std::wstring> underFirst = devicesAt;
    underFirst.push_back(kDevices.front());
    for (const std::wstring& finding : kFindings) {
        int seen = 0;
        for (const sPlace& place : places) {
            if (place.text.rfind(finding, 0) != 0 || place.above.size() < devicesAt.size() ||
                !std::equal(devicesAt.begin(), devicesAt.end(), place.above.begin()))
                continue;
            ++seen;
            if (place.above != underFirst)
                return ::testing::AssertionFailure() << Narrow(place.text) << " below " << Narrow(place.above.back());
        }
        if (seen != 1)
            return ::testing::AssertionFailure() << Narrow(finding) << " listed " << seen << " times";
    }
    return ::testing::AssertionSuccess();
}

// What the views list: the devices tree's top rows are the map's devices,
// once each and in order, with each finding once, under its disk; "My
// Computer" (once opened) the same below "Data Storage Devices", beside
// "Scan Results" once, and its list of drives each drive once.
::testing::AssertionResult ListedOnce(const RunningProgram& program, const sExplorer& explorer, bool found)
{
    const RemoteBuffer& remote = program.Remote();
    const std::vector<sPlace> devices = Places(remote, program.Tree());
    ::testing::AssertionResult fault = ::testing::AssertionSuccess();
    if (RowsBelow(devices, {}) != kDevices)
        fault = ::testing::AssertionFailure() << "the devices tree's top rows";
    else if (found)
        fault = FindingsOnce(devices, {});
    if (!fault)
        return fault << " in the devices tree:\n" << TreeTexts(remote, program.Tree());
    if (!explorer.tree)
        return fault;
    const std::vector<sPlace> mine = Places(remote, explorer.tree);
    const std::vector<std::wstring> top = RowsBelow(mine, {L"My Computer"});
    const std::vector<std::wstring> expectedTop = found ? std::vector<std::wstring>{L"Data Storage Devices", L"Scan Results"}
                                                        : std::vector<std::wstring>{L"Data Storage Devices"};
    if (RowsBelow(mine, {}) != std::vector<std::wstring>{L"My Computer"} || top != expectedTop)
        fault = ::testing::AssertionFailure() << "the rows of My Computer";
    else if (RowsBelow(mine, {L"My Computer", L"Data Storage Devices"}) != kDevices)
        fault = ::testing::AssertionFailure() << "the devices of My Computer";
    else if (found)
        fault = FindingsOnce(mine, {L"My Computer", L"Data Storage Devices"});
    if (!fault)
        return fault << " in My Computer:\n" << TreeTexts(remote, explorer.tree);
    if (HWND welcome = Descendant(explorer.window, L"KorvelisWelcomeWindow")) {
        HWND drives = Descendant(welcome, WC_LISTVIEWW);
        const std::vector<std::wstring> names = drives ? ListNames(remote, drives) : std::vector<std::wstring>{};
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j)
                if (names[i] == names[j])
                    return ::testing::AssertionFailure() << Narrow(names[i]) << " twice among the drives: "
                                                         << RowsOf(remote, drives);
    }
    return fault;
}

// A job's run as its dialog showed it, looked at throughout: every
// percentage its bar's own; the job's closing text (starting so) never
// beside less than 100%; at the end the bar at its end and 100% (and the
// counter's text, where given), "Processing completed" and "Close".
::testing::AssertionResult EndedDone(HWND dialog, const std::vector<RunningProgram::sProgressLook>& looks,
                                     const std::wstring& closing, const std::wstring& counter = {})
{
    if (!dialog || looks.empty())
        return ::testing::AssertionFailure() << "no dialog that completed";
    if (::testing::AssertionResult follows = RunningProgram::PercentFollowsBar(looks); !follows)
        return follows;
    std::string seen;
    for (const RunningProgram::sProgressLook& look : looks)
        seen += "\n  " + Narrow(look.percent) + " at " + std::to_string(look.position) + " of " +
                std::to_string(look.lower) + ".." + std::to_string(look.upper) + ", \"" + Narrow(look.counter) +
                "\", \"" + Narrow(look.title.substr(0, 60)) + "\"";
    bool closed = false;
    for (const RunningProgram::sProgressLook& look : looks)
        if (look.title.rfind(closing, 0) == 0) {
            closed = true;
            if (look.percent != L"100%")
                return ::testing::AssertionFailure() << "the closing text beside " << Narrow(look.percent) << seen;
        }
    const RunningProgram::sProgressLook& last = looks.back();
    if (!closed || last.percent != L"100%" || last.position != last.upper || (!counter.empty() && last.counter != counter))
        return ::testing::AssertionFailure() << "the end as seen:" << seen;
    if (kvtest::WindowText(dialog) != L"Processing completed" || ItemText(dialog, IDC_PROC_STOP) != L"Close")
        return ::testing::AssertionFailure() << "\"" << Narrow(kvtest::WindowText(dialog)) << "\" with \""
                                             << Narrow(ItemText(dialog, IDC_PROC_STOP)) << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(RunningJobRun, ListsStayWholeAndFinishedJobsEndAtTheirEnd)
{
    const std::string dir =
        ScratchWith("running-job", {"recovery-disk.img", "demo-disk.img", "mapvol-fat.img"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(kvtest::RunTool("printf 'disk 0 recovery-disk.img\\ndisk 1 demo-disk.img\\nvolume F file=mapvol-fat.img "
                              "number=3\\n' > " +
                              kvtest::ShellQuote(dir + "/jobs.map")),
              0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/jobs.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();
    sExplorer explorer;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ListedOnce(program, explorer, false); }))
        << ListedOnce(program, explorer, false);
    std::vector<RunningProgram::sProgressLook> looks;
    // The completed dialog: what the views list while it is open and once
    // it closed; a picture of it.
    const auto closeChecked = [&](HWND processing, const std::string& shot) {
        EXPECT_TRUE(ListedOnce(program, explorer, true)) << "while the dialog is open";
        e2e::Screenshot(processing, dir + "/" + shot + ".png");
        RunningProgram::CloseProcessing(processing);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ListedOnce(program, explorer, true); }))
            << ListedOnce(program, explorer, true) << " once the dialog closed";
    };

    // 1. The first disk's free space in the devices view: "Scan for
    // Deleted Partitions" with the scan's defaults.
    ASSERT_TRUE(program.SelectItem(program.Rows()[1].first)) << program.RowTexts();
    ASSERT_TRUE(program.TreeMenu(kFreeSpaceMenu, L"Scan for Deleted Partitions"));
    HWND scan = program.WaitWindow(L"Disk Scan of ");
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan"));
    HWND processing = program.WaitProcessingCompletedLooking(looks);
    EXPECT_TRUE(EndedDone(processing, looks, L"Device 'QKV Image Disk (80h)' scan has been completed."));
    ASSERT_NE(processing, nullptr) << program.Log();
    closeChecked(processing, "device-scan");

    // 2. The finished scan shows "My Computer": the found FAT32 partition
    // read through its file system (its tool bar's "Scan").
    const std::wstring myComputer = L"My Computer";
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        explorer.window = Descendant(program.Frame(), L"KorvelisExplorerWindow", nullptr, &myComputer);
        return explorer.window != nullptr;
    })) << program.Log();
    explorer.tree = Descendant(explorer.window, L"KorvelisExplorerTreeCtrl");
    explorer.bar = Descendant(explorer.window, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    ASSERT_TRUE(explorer.tree && explorer.bar);
    HTREEITEM fat = WaitTreeItem(remote, explorer.tree, L"RECOVFAT32");
    ASSERT_TRUE(fat && ClickTreeItem(remote, explorer.tree, fat)) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(remote, explorer.bar, L"Default scan") >= 0; }));
    ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Default scan"));
    looks.clear();
    processing = program.WaitProcessingCompletedLooking(looks);
    EXPECT_TRUE(EndedDone(processing, looks, L"Logical Drive scan has been completed."));
    ASSERT_NE(processing, nullptr) << program.Log();
    closeChecked(processing, "drive-scan");

    // 3. Its folder DOCS checked in the tree (Space) and recovered with the
    // tool bar's "Recover": its four files, counted to the last.
    HTREEITEM docs = WaitTreeItem(remote, explorer.tree, L"DOCS", WaitTreeItem(remote, explorer.tree, L"RECOVFAT32"));
    ASSERT_TRUE(docs && ClickTreeItem(remote, explorer.tree, docs)) << TreeTexts(remote, explorer.tree);
    Press(explorer.tree, VK_SPACE);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return ButtonWithText(remote, explorer.bar, L"Recover selected (marked) Files and Folders") >= 0; }));
    ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Recover selected (marked) Files and Folders"));
    const std::string out = dir + "/recovered";
    ASSERT_TRUE(program.StartRecoveryTo(out)) << program.Log();
    looks.clear();
    processing = program.WaitProcessingCompletedLooking(looks);
    EXPECT_TRUE(EndedDone(processing, looks, L"Recovery process completed.", L"Processing 4 of 4"));
    ASSERT_NE(processing, nullptr) << program.Log();
    closeChecked(processing, "recovery");
    const std::map<std::string, std::string> sums = FixtureSha1s("recovery-fat.sha1");
    std::map<std::string, std::string> expected;
    for (const auto& [path, sha] : sums)
        if (path.rfind("DOCS/", 0) == 0)
            expected[path] = sha;
    EXPECT_EQ(FilesBelow(out), expected);

    // 4. The partition's "Search..." for "*.txt", then the default filter
    // of its results, each in a dialog of its own.
    fat = WaitTreeItem(remote, explorer.tree, L"RECOVFAT32");
    ASSERT_TRUE(fat && ClickTreeItem(remote, explorer.tree, fat));
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, kFindingMenu, L"Search..."));
    ASSERT_TRUE(program.SearchFor(L"*.txt")) << program.Log();
    looks.clear();
    processing = program.WaitProcessingCompletedLooking(looks);
    EXPECT_TRUE(EndedDone(processing, looks, L"Search has been completed."));
    ASSERT_NE(processing, nullptr) << program.Log();
    closeChecked(processing, "search");
    looks.clear();
    processing = program.WaitProcessingCompletedLooking(looks);
    EXPECT_TRUE(EndedDone(processing, looks, L"Filtering has been completed."));
    ASSERT_NE(processing, nullptr) << program.Log();
    closeChecked(processing, "search-filter");

    // 5. The devices view: the second disk's FAT16 partition formatted.
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
    ASSERT_TRUE(program.Select(L"Primary FAT16")) << program.RowTexts();
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Format..."));
    HWND format = program.WaitWindow(L"Format");
    ASSERT_TRUE(format && kvtest::ClickDialogButton(format, L"OK"));
    ASSERT_TRUE(program.Answer(L"Format Volume", L"Yes")) << program.Log();
    looks.clear();
    processing = program.WaitProcessingCompletedLooking(looks);
    EXPECT_TRUE(EndedDone(processing, looks, L"Partition has been formatted successfully"));
    ASSERT_NE(processing, nullptr) << program.Log();
    closeChecked(processing, "format");
    std::string fsck;
    EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(dir + "/demo-disk.img") + " of=" +
                                  kvtest::ShellQuote(dir + "/k.img") +
                                  " bs=512 skip=2048 count=49152 status=none && fsck.fat -n " +
                                  kvtest::ShellQuote(dir + "/k.img"),
                              &fsck),
              0)
        << fsck;

    EXPECT_TRUE(program.Exit()) << program.Log();
}
