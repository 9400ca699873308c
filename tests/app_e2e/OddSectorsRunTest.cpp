// The built program over a disk of 520-byte sectors (an image sfdisk gave
// a table and mkfs.fat a FAT16 partition, offered by the device map in that
// size), a size its sector transfer does not take, driven as a user: the
// devices tree shows the disk alone, without partition rows, the log says
// why its table could not be read, its menu offers Properties alone and
// the tool bar's writing buttons stay greyed; in "My Computer" every
// command of the disk but its properties is greyed, and its menu's
// "Partition Table..." opens nothing. Nothing is written (the image's
// sha256 is what it was) and the program ends normally.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;

std::string Sha256(const std::string& path)
{
    std::string out;
    if (kvtest::RunTool("sha256sum " + kvtest::ShellQuote(path) + " | cut -d' ' -f1", &out) != 0)
        return "";
    return out.substr(0, out.find_first_of("\r\n"));
}

// Whether the bar's button with that text or tip can be pressed.
bool Enabled(const RemoteBuffer& remote, HWND bar, const std::wstring& text)
{
    const int command = ButtonWithText(remote, bar, text);
    EXPECT_GE(command, 0) << Narrow(text);
    return command >= 0 && ::SendMessageW(bar, TB_ISBUTTONENABLED, static_cast<WPARAM>(command), 0) != 0;
}

} // namespace

TEST(OddSectorsRun, ADiskOfASectorSizeTheProgramDoesNotTakeIsShownButNeverWritten)
{
    const std::string dir = ScratchWith("odd-sectors", {"odd-disk.img", "odd.map"}, "");
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/odd-disk.img";
    const std::string before = Sha256(image);
    ASSERT_FALSE(before.empty());

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/odd.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    // The disk alone: no partition row, not even one for the whole disk
    // (a moment given for rows that would come after the disk's).
    ::Sleep(1000);
    const auto rows = program.Rows();
    ASSERT_EQ(rows.size(), 1u) << program.RowTexts();
    EXPECT_EQ(rows.front().second, L"QKV Image Disk (80h)");
    // The log names what went wrong with its table.
    EXPECT_NE(program.Log().find("WRNG\tError (the data area passed to a system call is too small) reading sector 0 "
                                 "on 80h."),
              std::string::npos)
        << program.Log();
    // The view's tool bar offers nothing that writes.
    HWND view = Descendant(program.Frame(), L"KorvelisDeviceView");
    HWND bar = view ? Descendant(view, TOOLBARCLASSNAMEW) : nullptr;
    ASSERT_NE(bar, nullptr);
    for (const wchar_t* button : {L"Create", L"Delete", L"Format", L"Change Attributes"})
        EXPECT_FALSE(Enabled(remote, bar, button)) << Narrow(button);
    EXPECT_TRUE(Enabled(remote, bar, L"Properties"));
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/devices.png"), 3);

    // Its menu: "Properties" first, and Properties always ends the menu.
    ASSERT_TRUE(program.TreeMenu({L"Properties"}, L"Properties"));
    HWND sheet = program.WaitWindow(L"Properties for QKV Image Disk (80h)");
    ASSERT_NE(sheet, nullptr) << program.Log();
    EXPECT_GT(kvtest::ScreenshotColours(sheet, dir + "/properties.png"), 3);
    ASSERT_TRUE(CancelSheet(sheet));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(sheet); }));

    // "My Computer": the disk clicked, every command of its tool bar but
    // the properties greyed; its menu's "Partition Table..." opens nothing.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    HTREEITEM devices = WaitTreeItem(remote, explorer.tree, L"Data Storage Devices");
    HTREEITEM disk = devices ? reinterpret_cast<HTREEITEM>(::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                           reinterpret_cast<LPARAM>(devices)))
                             : nullptr;
    ASSERT_NE(disk, nullptr) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, disk));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Enabled(remote, explorer.bar, L"View Item properties"); }));
    for (const wchar_t* button : {L"Scan for Deleted Partitions", L"Low Level Scan for files by signature",
                                  L"Add Virtual Partition", L"Open selected item in HEX Editor", L"Create Disk Image"})
        EXPECT_FALSE(Enabled(remote, explorer.bar, button)) << Narrow(button);
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree,
                                 {L"Scan", L"", L"Create Raw Disk Image", L"Open in Hex Editor", L"Partition Table...",
                                  L"", L"Add Virtual Partition...", L"", L"Properties"},
                                 L"Partition Table..."));
    EXPECT_FALSE(kvtest::WaitUntil([&] { return TopWindowNow(program.ProcessId(), L"Partition Table") != nullptr; },
                                   3000));
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/my-computer.png"), 3);

    EXPECT_TRUE(program.Exit()) << program.Log();
    EXPECT_EQ(RunningProgram::Count(program.Log(), "xception"), 0u) << program.Log();
    EXPECT_NE(program.Log().find("Application closed normally."), std::string::npos) << program.Log();
    EXPECT_EQ(Sha256(image), before);
}
