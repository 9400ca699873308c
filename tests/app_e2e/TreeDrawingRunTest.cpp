// How "My Computer" draws its tree and list through what a user does over a
// disk whose partition was deleted, read back from outside: after the
// disk's scan, the finding read and an image of the disk opened while its
// "Completed" box is up, the tree is not scrolled sideways and shows what a
// full repaint shows; a recovery's cleared marks show in the list as in the
// tree before its "Completed" box is closed; "Exclude" on a finding
// right-clicked while another row is selected leaves one row highlighted,
// the one the properties pane shows. Screenshots stay in the scratch folder.
#include "app/CommandIds.h"
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

// The window's pixels as the screen shows them, and again once the window
// has been told to paint all of itself: equal when nothing older than its
// last paint is left on the screen.
bool DrawnAsRepainted(HWND wnd, const std::string& path)
{
    RECT r{};
    ::GetWindowRect(wnd, &r);
    const std::string drawn = ScreenPixels(r, path + "-drawn.ppm");
    ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    ::Sleep(800);
    const std::string repainted = ScreenPixels(r, path + "-repainted.ppm");
    return !drawn.empty() && drawn == repainted;
}

// Where the tree's first row's label starts: further left once the tree is
// scrolled sideways (its scroll bar's position is not readable from
// another process under wine).
int FirstLabelLeft(const RemoteBuffer& remote, HWND tree)
{
    RECT r{};
    auto first = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    return first && remote.TreeItemRect(tree, first, r) ? static_cast<int>(r.left) : -1;
}

// The rows of the tree the control marks as selected.
std::vector<std::wstring> HighlightedRows(const RemoteBuffer& remote, HWND tree)
{
    std::vector<std::wstring> rows;
    for (const sTreeRow& row : TreeRows(remote, tree))
        if (::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(row.item), TVIS_SELECTED) & TVIS_SELECTED)
            rows.push_back(row.text);
    return rows;
}

// The list's row of that name selected alone and focused, then Space: its
// mark toggled as the key toggles it.
bool ToggleListRow(const RemoteBuffer& remote, HWND list, const std::wstring& name)
{
    int row = -1;
    if (!kvtest::WaitUntil([&] { return (row = ListRowOf(remote, list, name)) >= 0; }, 30000))
        return false;
    SelectListRow(remote, list, row);
    Press(list, VK_SPACE);
    ::Sleep(300);
    return true;
}

} // namespace

TEST(TreeDrawingRun, TheExplorerTreeAndListDrawWhatTheNodesHold)
{
    // Completion notices of the image's creation and of the scans are not
    // shown; those of the recovery and of the image's opening are.
    const std::string dir =
        ScratchWith("tree-drawing", {"lost-disk.img", "lost.map"},
                    "[general]\\r\\nclose_p=0\\r\\n[messages]\\r\\nmsg_di_create=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();

    // A raw image of the disk, opened later.
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    const std::string imageFile = dir + "/images/lost.img";
    ASSERT_TRUE(program.CreateRawImage(imageFile)) << program.Log();
    EXPECT_NE(program.Log().find("Disk Image creation has been completed"), std::string::npos) << program.Log();

    // The disk's scan, then "My Computer" with the finding read; its
    // processing dialog is told to close itself from then on.
    ASSERT_TRUE(program.FindDeletedPartitions()) << program.Log();
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    HTREEITEM found = WaitTreeItem(remote, explorer.tree, L"LOSTFAT32");
    ASSERT_NE(found, nullptr) << TreeTexts(remote, explorer.tree);
    const int labelLeft = FirstLabelLeft(remote, explorer.tree);
    ASSERT_GT(labelLeft, 0);
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, found));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(remote, explorer.bar, L"Default scan") >= 0; }));
    ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Default scan"));
    HWND processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    ASSERT_TRUE(kvtest::ClickDialogButton(processing, L"Close this dialog when execution completes"));
    RunningProgram::CloseProcessing(processing);

    // A file of the folder DOCS checked in the list (the folder's row in the
    // tree then partly checked), then "Recover": while its "Completed" box
    // is up, the list and the tree both show the marks cleared, as a full
    // repaint draws them.
    HTREEITEM docs = WaitTreeItem(remote, explorer.tree, L"DOCS", found);
    ASSERT_NE(docs, nullptr) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, docs));
    // The list is made when a node's entries are first shown.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (explorer.list = Descendant(explorer.window, L"KorvelisExplorerList")); }));
    ASSERT_TRUE(ToggleListRow(remote, explorer.list, L"DATA.BIN")) << TreeTexts(remote, explorer.tree);
    ::Sleep(500);
    Screenshot(program.Frame(), dir + "/checked.png");
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return ButtonWithText(remote, explorer.bar, L"Recover selected (marked) Files and Folders") == ID_RECOVER_MARKED;
    }));
    ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Recover selected (marked) Files and Folders"));
    HWND recover = program.WaitWindow(L"Files and Folders Recovery - ");
    ASSERT_NE(recover, nullptr) << program.Log();
    const std::string out = dir + "/recovered";
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)), 0);
    ASSERT_TRUE(AcceptRecoveryTo(recover, out));
    HWND completed = kvtest::WaitForWindow(L"#32770", L"Completed", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(completed, nullptr) << program.Log();
    ::Sleep(800);
    // The screen as it is (nothing repainted for the picture), then each pane.
    kvtest::ScreenshotColours(program.Frame(), dir + "/recovered-box.png");
    EXPECT_TRUE(DrawnAsRepainted(explorer.list, dir + "/list-after-recovery"))
        << "see " << dir << "/list-after-recovery-drawn.ppm";
    EXPECT_TRUE(DrawnAsRepainted(explorer.tree, dir + "/tree-after-recovery"))
        << "see " << dir << "/tree-after-recovery-drawn.ppm";
    ASSERT_TRUE(program.Answer(L"Completed", L"OK"));

    // Disk Image > "Open...": the image joins as a disk. While the box that
    // says so is up and after it, the tree is not scrolled sideways and is
    // drawn as a full repaint draws it.
    ASSERT_TRUE(program.Menu({L"Tools", L"Disk Image", L"Open..."}));
    HWND open = kvtest::WaitForWindow(L"#32770", L"Open Disk Image", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, imageFile));
    completed = kvtest::WaitForWindow(L"#32770", L"Completed", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(completed, nullptr) << program.Log();
    EXPECT_NE(program.Log().find("Disk Image has been successfully opened."), std::string::npos) << program.Log();
    ::Sleep(800);
    kvtest::ScreenshotColours(program.Frame(), dir + "/image-opened-box.png");
    EXPECT_EQ(FirstLabelLeft(remote, explorer.tree), labelLeft) << "scrolled sideways";
    EXPECT_TRUE(DrawnAsRepainted(explorer.tree, dir + "/tree-image-box"))
        << "see " << dir << "/tree-image-box-drawn.ppm";
    ASSERT_TRUE(program.Answer(L"Completed", L"OK"));
    ::Sleep(800);
    EXPECT_EQ(FirstLabelLeft(remote, explorer.tree), labelLeft) << "scrolled sideways";
    EXPECT_TRUE(DrawnAsRepainted(explorer.tree, dir + "/tree-image")) << "see " << dir << "/tree-image-drawn.ppm";
    Screenshot(program.Frame(), dir + "/image-opened.png");

    // "Data Storage Devices" clicked, the finding right-clicked and
    // excluded: one row stays highlighted, the tree's caret, and the
    // properties pane shows that row's node, not the excluded volume's.
    HTREEITEM devices = WaitTreeItem(remote, explorer.tree, L"Data Storage Devices");
    ASSERT_NE(devices, nullptr) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, devices));
    found = WaitTreeItem(remote, explorer.tree, L"LOSTFAT32");
    ASSERT_NE(found, nullptr) << TreeTexts(remote, explorer.tree);
    HWND menu = RightClickTreeItem(remote, program.ProcessId(), explorer.tree, found);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(PickInMenu(menu, kFindingMenu, L"Exclude"));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return WaitTreeItem(remote, explorer.tree, L"LOSTFAT32", nullptr, 0) == nullptr;
    })) << TreeTexts(remote, explorer.tree);
    ::Sleep(1000);
    HTREEITEM caret = Caret(explorer.tree);
    ASSERT_NE(caret, nullptr);
    const std::wstring caretText = remote.TreeItemText(explorer.tree, caret);
    EXPECT_EQ(HighlightedRows(remote, explorer.tree), std::vector<std::wstring>{caretText})
        << TreeTexts(remote, explorer.tree);
    std::vector<std::wstring> properties;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        properties = PropertyRows(remote, explorer.window);
        return !properties.empty() && !Holds(properties, L"Logical Drive Capacity");
    })) << "the properties pane shows the excluded volume; the caret is on " << Narrow(caretText);
    EXPECT_EQ(FirstLabelLeft(remote, explorer.tree), labelLeft) << "scrolled sideways";
    EXPECT_TRUE(DrawnAsRepainted(explorer.tree, dir + "/tree-excluded")) << "see " << dir << "/tree-excluded-drawn.ppm";
    Screenshot(program.Frame(), dir + "/excluded.png");

    // "My Computer" itself: its properties name the network as the system
    // reports it (a picture of them is kept).
    HTREEITEM top = reinterpret_cast<HTREEITEM>(::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, top));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Holds(PropertyRows(remote, explorer.window), L"Internet"); }));
    Screenshot(program.Frame(), dir + "/my-computer-properties.png");

    EXPECT_TRUE(program.Exit()) << program.Log();
}
