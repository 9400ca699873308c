// The entries of "Scan Results" in the built program over the disk whose
// partition was deleted, driven as a user drives them: a device scan's
// entry lists the partition it found (the disk's row of it, which opens
// from there), live and after its session is opened in a new start. With
// a second scan of the disk, removing the first keeps the disk's entry and
// the finding on the disk, now the second scan's; removing the last takes
// the disk's entry and "Scan Results" with it, and F5 then has no results
// to ask about. Screenshots of the listed scans are kept in the scratch
// folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

// The menu of a finished device scan's entry, as the node builds it.
const MenuLayout kScanMenu = {L"Save Scan Result", L"", L"Remove Scan Result", L"", L"Properties"};
const std::wstring kFinding = L"LOSTFAT32";
const std::wstring kDisk = L"QKV Image Disk (80h)";

// The row of the shown list whose name starts with the finding's label.
int FindingRow(const RemoteBuffer& remote, HWND list)
{
    const std::vector<std::wstring> names = ListNames(remote, list);
    for (size_t row = 0; row < names.size(); ++row)
        if (names[row].rfind(kFinding, 0) == 0)
            return static_cast<int>(row);
    return -1;
}

// The scan entry of the explorer's tree clicked (the first, or the one
// whose label is given) and its list waited for until it lists the
// finding; the list, or null.
HWND ListedFinding(const RunningProgram& program, const sExplorer& explorer, const std::wstring& scan = L"Disk Scan [")
{
    const RemoteBuffer& remote = program.Remote();
    HTREEITEM item = WaitTreeItem(remote, explorer.tree, scan);
    if (!item || !ClickTreeItem(remote, explorer.tree, item))
        return nullptr;
    HWND list = nullptr;
    kvtest::WaitUntil([&] {
        list = Descendant(explorer.window, L"KorvelisExplorerList");
        return list && FindingRow(remote, list) >= 0;
    });
    return list && FindingRow(remote, list) >= 0 ? list : nullptr;
}

// The labels of the tree's disk scan entries.
std::vector<std::wstring> ScanEntries(const RemoteBuffer& remote, HWND tree)
{
    std::vector<std::wstring> scans;
    for (const sTreeRow& row : TreeRows(remote, tree))
        if (row.text.rfind(L"Disk Scan [", 0) == 0)
            scans.push_back(row.text);
    return scans;
}

bool HasRow(const RemoteBuffer& remote, HWND tree, const std::wstring& part)
{
    for (const sTreeRow& row : TreeRows(remote, tree))
        if (row.text.find(part) != std::wstring::npos)
            return true;
    return false;
}

// The selected entry's "Remove Scan Result"; true once its label is gone
// from the tree.
bool RemoveEntry(const RunningProgram& program, const sExplorer& explorer, const std::wstring& scan)
{
    const RemoteBuffer& remote = program.Remote();
    HTREEITEM item = WaitTreeItem(remote, explorer.tree, scan);
    if (!item || !ClickTreeItem(remote, explorer.tree, item) ||
        !ExplorerTreeMenu(program, explorer.tree, kScanMenu, L"Remove Scan Result"))
        return false;
    return kvtest::WaitUntil([&] { return !HasRow(remote, explorer.tree, scan); });
}

size_t Inits(const RunningProgram& program)
{
    return RunningProgram::Count(program.Log(), "\t OK\tInitialization complete.\r\n");
}

} // namespace

TEST(ScanEntriesRun, AScanEntryListsWhatItFoundAndNoEmptyEntryIsLeft)
{
    const std::string dir = ScratchWith("scan-entries", {"lost-disk.img", "lost.map"},
                                        "[general]\\r\\nclose_p=0\\r\\n[messages]\\r\\nmsg_sesssion=512\\r\\n"
                                        "msg_load_sesssion=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string session = dir + "/found.rvx";
    {
        // The disk's scan for deleted partitions: its entry lists the
        // finding the disk shows.
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
        ASSERT_TRUE(program.FindDeletedPartitions()) << program.RowTexts() << program.Log();
        sExplorer explorer;
        ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
        HWND list = ListedFinding(program, explorer);
        EXPECT_NE(list, nullptr) << TreeTexts(program.Remote(), explorer.tree);
        ::Sleep(300);
        Screenshot(program.Frame(), dir + "/listed.png");
        ASSERT_TRUE(program.SaveSession(session)) << program.Log();
        ASSERT_TRUE(program.Exit()) << program.Log();
    }

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();
    HWND open = program.OpenSessionDialog();
    ASSERT_TRUE(open && RunningProgram::AnswerFileDialog(open, session)) << program.Log();
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    // Opened from the session, the entry lists the finding too; the row
    // opens the disk's finding, which is read as it opens.
    HWND list = ListedFinding(program, explorer);
    ASSERT_NE(list, nullptr) << TreeTexts(remote, explorer.tree);
    ::Sleep(300);
    Screenshot(program.Frame(), dir + "/listed-after-load.png");
    ASSERT_TRUE(DoubleClickRow(remote, list, FindingRow(remote, list)));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return CaretText(remote, explorer.tree).rfind(kFinding, 0) == 0; }))
        << Narrow(CaretText(remote, explorer.tree));
    EXPECT_EQ(ParentsOf(remote, explorer.tree, kFinding), std::vector<std::wstring>{kDisk})
        << TreeTexts(remote, explorer.tree);
    const std::vector<std::wstring> loaded = ScanEntries(remote, explorer.tree);
    ASSERT_EQ(loaded.size(), 1u) << TreeTexts(remote, explorer.tree);

    // A second scan of the disk, not saved: two entries under the disk's.
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
    ASSERT_TRUE(program.FindDeletedPartitions()) << program.RowTexts() << program.Log();
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    std::vector<std::wstring> scans;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (scans = ScanEntries(remote, explorer.tree)).size() == 2; }))
        << TreeTexts(remote, explorer.tree);
    const std::wstring fresh = scans[0] == loaded[0] ? scans[1] : scans[0];

    // The loaded one removed: the disk's entry stays with the new scan,
    // which lists the finding the disk still shows.
    ASSERT_TRUE(RemoveEntry(program, explorer, loaded[0])) << TreeTexts(remote, explorer.tree);
    EXPECT_EQ(ScanEntries(remote, explorer.tree), std::vector<std::wstring>{fresh});
    EXPECT_TRUE(HasRow(remote, explorer.tree, kDisk + L" Scan Results")) << TreeTexts(remote, explorer.tree);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return ParentsOf(remote, explorer.tree, kFinding) == std::vector<std::wstring>{kDisk}; }))
        << TreeTexts(remote, explorer.tree);
    EXPECT_NE(ListedFinding(program, explorer, fresh), nullptr) << TreeTexts(remote, explorer.tree);

    // The last one removed: nothing is left of "Scan Results".
    ASSERT_TRUE(RemoveEntry(program, explorer, fresh)) << TreeTexts(remote, explorer.tree);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !HasRow(remote, explorer.tree, L"Scan Results"); }))
        << TreeTexts(remote, explorer.tree);
    ::Sleep(300);
    Screenshot(program.Frame(), dir + "/all-removed.png");

    // F5: nothing to save, nothing asked; the devices are read again.
    const size_t inits = Inits(program);
    ::PostMessageW(program.Frame(), WM_KEYDOWN, VK_F5, 0);
    ::PostMessageW(program.Frame(), WM_KEYUP, VK_F5, 0);
    bool asked = false;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        if (HWND box = kvtest::FindWindowNow(L"#32770", L"Refresh", program.ProcessId())) {
            asked = true;
            kvtest::ClickDialogButton(box, L"No");
        }
        return Inits(program) == inits + 1;
    })) << program.Log();
    EXPECT_FALSE(asked) << "F5 asked to save results that were all removed";
    EXPECT_TRUE(program.Exit()) << program.Log();
}
