// Volumes a device map gives as devices of their own ("volume X file=IMAGE
// number=N", on disks the map does not have) in the built program: "My
// Computer" lists them with the drives, each under its device "Virtual
// X:"; one opened from that list is read, its deleted file among its
// files, and that file recovered as it was written. The log names their
// devices by their letters, never by a letter's index. A screenshot of
// "My Computer" is kept in the scratch folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace e2e;

TEST(MapVolumeRun, VolumesOfDevicesOfTheirOwnAreScannedAndRecoveredFrom)
{
    const std::string dir = ScratchWith("map-volumes", {"mapvol-fat.img", "mapvol-ntfs.img", "mapvol.map"},
                                        "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/mapvol.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();

    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    // Both among the drives, each under its device.
    HWND drives = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        drives = ShownList(explorer.window);
        return drives && RowWithText(remote, drives, L"MAPFAT (F:)") >= 0 &&
               RowWithText(remote, drives, L"MAPNTFS (N:)") >= 0;
    })) << RowsOf(remote, drives);
    for (const wchar_t* name : {L"MAPFAT (F:)", L"MAPNTFS (N:)"})
        EXPECT_NE(WaitTreeItem(remote, explorer.tree, name), nullptr) << TreeTexts(remote, explorer.tree);
    for (const wchar_t* device : {L"(Virtual F:)", L"(Virtual N:)"})
        EXPECT_NE(WaitTreeItem(remote, explorer.tree, device), nullptr) << TreeTexts(remote, explorer.tree);
    ::Sleep(500);
    kvtest::ScreenshotColours(program.Frame(), dir + "/my-computer.png");

    // F: opened from the list and read: its files, the deleted one too.
    ASSERT_TRUE(ScanDriveFromList(program, explorer, L"MAPFAT (F:)")) << program.Log();
    HWND list = nullptr;
    int gone = -1;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        list = ShownList(explorer.window);
        if (!list || RowWithText(remote, list, L"PLAN.TXT") < 0)
            return false;
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            if (remote.ListItemText(list, row, 0).substr(1) == L"ONE.BIN")
                gone = row;
        return gone >= 0;
    })) << RowsOf(remote, list);
    ::Sleep(500);
    kvtest::ScreenshotColours(program.Frame(), dir + "/scanned.png");

    // The deleted file highlighted and recovered with the tool bar's
    // "Recover": the bytes written before mdel removed it.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    remote.Write(0, &item, sizeof item);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(gone), reinterpret_cast<LPARAM>(remote.At(0)));
    const std::string out = dir + "/recovered";
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)), 0);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return ButtonWithText(remote, explorer.bar, L"Recover highlighted Files and Folders") >= 0; }));
    ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Recover highlighted Files and Folders"));
    HWND dialog = program.WaitWindow(L"Files and Folders Recovery - ");
    ASSERT_NE(dialog, nullptr) << program.Log();
    ASSERT_TRUE(AcceptRecoveryTo(dialog, out));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    const std::map<std::string, std::string> got = FilesBelow(out);
    ASSERT_EQ(got.size(), 1u) << program.Log();
    std::string sum = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "mapvol-gone.sha1"));
    sum = sum.substr(0, sum.find('\n'));
    EXPECT_EQ(got.begin()->second, sum) << got.begin()->first;

    // The log names the devices by their letters.
    const std::string log = program.Log();
    EXPECT_NE(log.find("Analyzing device Virtual F:"), std::string::npos) << log;
    EXPECT_NE(log.find("Analyzing device Virtual N:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Virtual 5"), std::string::npos) << log;
    EXPECT_EQ(log.find("Virtual 13"), std::string::npos) << log;

    EXPECT_TRUE(program.Exit()) << program.Log();
}
