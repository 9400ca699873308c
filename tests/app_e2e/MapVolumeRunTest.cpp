// Volumes a device map gives as devices of their own ("volume X file=IMAGE
// number=N", on disks the map does not have) in the built program: "My
// Computer" lists them with the drives, each under its device "Virtual
// X:"; one opened from that list is read, its deleted file among its
// files, and that file recovered as it was written. Its scan saved from
// its menu under a name typed with ".scan" is a ".scaninfo" file with a
// companion of its own, which loads back; a companion cut short fails to
// load with the reason shown, and the drive keeps its scan, as it does
// when a file that is no session is opened as one. The log names
// their devices by their letters, never by a letter's index. Screenshots
// of "My Computer" and of the failed load's message are kept in the
// scratch folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace e2e;

namespace {

// A drive's menu in the explorer's tree, as the node builds it.
const MenuLayout kDriveMenu = {L"Scan", L"Recover", L"", L"Search...", L"Create Raw Disk Image", L"Open in Hex Editor",
                               L"", L"Active Table", L"Modify Boot Records", L"Create Virtual Copy", L"",
                               L"Save Scan Result", L"Load Scan Result", L"", L"Properties"};

} // namespace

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

    // F:'s scan saved from its menu in the tree ("Save Scan Result") under
    // a name typed with ".scan": a ".scaninfo" file that names a companion
    // of its own, the drive scan data.
    HTREEITEM fat = WaitTreeItem(remote, explorer.tree, L"MAPFAT (F:)");
    ASSERT_TRUE(fat && ClickTreeItem(remote, explorer.tree, fat)) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, kDriveMenu, L"Save Scan Result"));
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Scan Result", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_TRUE(save && RunningProgram::AnswerFileDialog(save, dir + "/delfat.scan")) << program.Log();
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    const std::string info = dir + "/delfat.scan.scaninfo", companion = dir + "/delfat.scan.scan";
    std::string named, magic;
    kvtest::RunTool("crudini --get " + kvtest::ShellQuote(info) + " drive file", &named);
    EXPECT_EQ(named, "delfat.scan.scan\n") << kvtest::ReadFileBytes(info);
    kvtest::RunTool("head -c 4 " + kvtest::ShellQuote(companion) + " | od -An -tx1", &magic);
    EXPECT_EQ(magic, " af 07 0a 08\n");
    EXPECT_EQ(kvtest::RunTool("test -e " + kvtest::ShellQuote(dir + "/delfat.scan")), 1);

    // Its "Load Scan Result": the session is not saved first (No), the
    // file picked, and the drive's scan replaced (Yes).
    auto load = [&](const std::string& file) {
        if (!ExplorerTreeMenu(program, explorer.tree, kDriveMenu, L"Load Scan Result") ||
            !program.Answer(L"Open Scan Result", L"No"))
            return false;
        HWND open = kvtest::WaitForWindow(L"#32770", L"Load Scan Result", kvtest::kWindowTimeoutMs, program.ProcessId());
        return open && RunningProgram::AnswerFileDialog(open, dir + "/" + file) &&
               program.Answer(L"Loading Drive Scan Result", L"Yes");
    };
    // The drive's files shown, the deleted one among them.
    auto scannedRows = [&] {
        return kvtest::WaitUntil([&] {
            list = ShownList(explorer.window);
            if (!list || RowWithText(remote, list, L"PLAN.TXT") < 0)
                return false;
            for (const std::wstring& name : ListNames(remote, list))
                if (name.size() > 1 && name.substr(1) == L"ONE.BIN")
                    return true;
            return false;
        });
    };
    // Loaded again, the scan is back.
    ASSERT_TRUE(load("delfat.scan.scaninfo")) << program.Log();
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    EXPECT_NE(program.Log().find("Drive Scan has been loaded from '" + kvtest::NativePath(info) + "'."),
              std::string::npos)
        << program.Log();
    EXPECT_TRUE(scannedRows()) << RowsOf(remote, list);

    // A file cut short: Yes to the question, then the reason; the drive
    // keeps its scan and shows its files.
    ASSERT_EQ(kvtest::RunTool("head -c $(($(stat -c %s " + kvtest::ShellQuote(companion) + ") / 2)) " +
                              kvtest::ShellQuote(companion) + " > " +
                              kvtest::ShellQuote(dir + "/cut.scan") + " && sed 's/^file=.*/file=cut.scan/' " +
                              kvtest::ShellQuote(info) + " > " + kvtest::ShellQuote(dir + "/cut.scaninfo")),
              0);
    ASSERT_TRUE(load("cut.scaninfo")) << program.Log();
    const std::wstring reason = program.BoxText(L"Error", dir + "/load-failed.png");
    EXPECT_NE(reason.find(L"Unable to load Logical Drive Scan."), std::wstring::npos) << Narrow(reason);
    ASSERT_TRUE(program.Answer(L"Error", L"OK"));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    EXPECT_TRUE(scannedRows()) << RowsOf(remote, list);
    ::Sleep(500);
    kvtest::ScreenshotColours(program.Frame(), dir + "/after-failed-load.png");

    // A file that is no session opened as one (File > Open > "Session..."):
    // the reason, and the scan shown stays.
    HWND session = program.OpenSessionDialog();
    ASSERT_TRUE(session && RunningProgram::AnswerFileDialog(session, dir + "/cut.scan")) << program.Log();
    const std::wstring refused = program.BoxText(L"Error");
    EXPECT_NE(refused.find(L"Unable to load Application Session from '" + Wide(kvtest::NativePath(dir + "/cut.scan")) +
                           L"' - invalid file format."),
              std::wstring::npos)
        << Narrow(refused);
    ASSERT_TRUE(program.Answer(L"Error", L"OK"));
    EXPECT_TRUE(scannedRows()) << RowsOf(remote, list);
    EXPECT_EQ(CaretText(remote, explorer.tree), L"MAPFAT (F:)");

    // The log names the devices by their letters.
    const std::string log = program.Log();
    EXPECT_NE(log.find("Analyzing device Virtual F:"), std::string::npos) << log;
    EXPECT_NE(log.find("Analyzing device Virtual N:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Virtual 5"), std::string::npos) << log;
    EXPECT_EQ(log.find("Virtual 13"), std::string::npos) << log;

    EXPECT_TRUE(program.Exit()) << program.Log();
}
