// The built program over the demo disk and a disk whose partition was
// deleted, driven as a user drives it: each view shows what is selected
// now. "My Computer"'s list of drives takes in a device scan's finding as
// its tree does; a disk image opened while the devices are in front leaves
// the commands on the devices' selection, and "My Computer" then shows its
// own selection, in the status bar and its properties pane.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace e2e;

bool Lists(const RemoteBuffer& remote, HWND list, const std::wstring& name)
{
    return list && RowWithText(remote, list, name) >= 0;
}

} // namespace

TEST(PanesRun, EachViewShowsWhatIsSelectedNow)
{
    const std::string dir = ScratchWith("panes", {"demo-disk.img", "lost-disk.img"},
                                        "[general]\\r\\nclose_p=0\\r\\n[messages]\\r\\nmsg_di_create=512\\r\\n"
                                        "msg_di_open=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(kvtest::RunTool("printf '%s\\n' 'disk 0 demo-disk.img' 'volume K on=disk0 partition=1' "
                              "'volume L on=disk0 partition=2' 'disk 1 lost-disk.img' > " +
                              kvtest::ShellQuote(dir + "/panes.map")),
              0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/panes.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();

    // A raw image of the demo disk, opened later.
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    const std::string imageFile = dir + "/images/demo.img";
    ASSERT_TRUE(program.CreateRawImage(imageFile)) << program.Log();

    // "My Computer" with itself selected: its list of drives.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    HWND drives = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        drives = ShownList(explorer.window);
        return Lists(remote, drives, L"DEMO-FAT16 (K:)") && Lists(remote, drives, L"DEMO-FAT32 (L:)");
    })) << RowsOf(remote, drives);
    EXPECT_EQ(CaretText(remote, explorer.tree), L"My Computer");

    // The second disk's menu in the tree: Scan > "Deleted Partitions". The
    // finding joins the tree and, "My Computer" still selected, its list
    // of drives.
    HTREEITEM lost = WaitTreeItem(remote, explorer.tree, L"(81h)");
    ASSERT_NE(lost, nullptr) << TreeTexts(remote, explorer.tree);
    HWND menu = RightClickTreeItem(remote, program.ProcessId(), explorer.tree, lost);
    ASSERT_TRUE(ScanFromDeviceMenu(program, menu)) << program.Log();
    ASSERT_NE(WaitTreeItem(remote, explorer.tree, L"LOSTFAT32 0 [Excellent]", lost), nullptr)
        << TreeTexts(remote, explorer.tree);
    EXPECT_EQ(CaretText(remote, explorer.tree), L"My Computer");
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        drives = ShownList(explorer.window);
        return Lists(remote, drives, L"LOSTFAT32 0 [Excellent]") && Lists(remote, drives, L"DEMO-FAT16 (K:)");
    })) << RowsOf(remote, drives);
    Screenshot(program.Frame(), dir + "/drives-after-scan.png");

    // The devices with the demo disk selected; Disk Image > "Open...": the
    // image joins (its volume selected in "My Computer"'s tree, which is
    // out of sight). The commands still act on the disk the devices show
    // selected: Tools > "Hex Editor" opens it, as the title says.
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    const std::wstring disk = program.Rows().front().second;
    ASSERT_TRUE(program.Menu({L"Tools", L"Disk Image", L"Open..."}));
    HWND open = kvtest::WaitForWindow(L"#32770", L"Open Disk Image", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, imageFile));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    EXPECT_NE(program.Log().find("Disk Image has been successfully opened."), std::string::npos) << program.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return program.RowTexts().find("Image Hard Disk") != std::string::npos; }))
        << program.RowTexts();
    ::Sleep(1000); // whatever the opening announces has come
    ASSERT_TRUE(program.Menu({L"Tools", L"Hex Editor"}));
    const std::wstring editing = disk + L" - Quorvex HEX Editor";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(program.Frame()) == editing; }))
        << Narrow(kvtest::WindowText(program.Frame()));
    Screenshot(program.Frame(), dir + "/hex-editor.png");
    HWND windowMenu = OpenMainMenu(remote, program.ProcessId(), program.Frame(), L"Window");
    ASSERT_TRUE(windowMenu && PickInMenu(windowMenu, {L"1. My Computer", L"2. HEX Editor", L"", L"Close Window",
                                                      L"Close All Windows"},
                                         L"Close Window"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !Descendant(program.Frame(), L"KorvelisHexEditor"); }));

    // "My Computer" again: its own selection, the image's volume, in the
    // status bar and the properties pane; the second disk clicked: its
    // rows there.
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    const std::wstring caret = CaretText(remote, explorer.tree);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText().find(caret) != std::wstring::npos; }))
        << Narrow(caret) << " / " << Narrow(program.StatusText());
    lost = WaitTreeItem(remote, explorer.tree, L"(81h)");
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, lost));
    std::vector<std::wstring> properties;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        properties = PropertyRows(remote, explorer.window);
        return Holds(properties, L"Disk Geometry") && !Holds(properties, L"Logical Drive Capacity");
    }));
    EXPECT_NE(program.StatusText().find(L"81h"), std::wstring::npos) << Narrow(program.StatusText());
    Screenshot(program.Frame(), dir + "/disk-properties.png");

    // "My Computer" itself: the image's volumes are among its drives.
    HTREEITEM top = reinterpret_cast<HTREEITEM>(::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, top));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        drives = ShownList(explorer.window);
        return Lists(remote, drives, L"DEMO-FAT16") && Lists(remote, drives, L"LOSTFAT32 0 [Excellent]");
    })) << RowsOf(remote, drives);
    EXPECT_TRUE(program.Exit()) << program.Log();
}
