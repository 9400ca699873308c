// Volumes the device map gives as devices of their own ("volume F
// file=IMAGE number=3") in the built program, driven as a user drives it:
// the log names each device once as the trees name it, through a device
// scan and its messages ("QKV Image Volume (Virtual F:)", never nested
// deeper at each step), a drive scan by the volume's name as the trees
// show it ("MAPNTFS (N:)"), and a low-level scan's report numbers its one
// partition 1; the device scan's entry under "Scan Results" lists what it
// found. Damaged scan results loaded onto N: fail with the reason in the
// message (the data cut short, a file that is no scan data, a result file
// without a drive's scan), shown over the processing dialog once that
// says it has ended ("Close", not "Stop"); the drive keeps its scan.
// Screenshots of the scan's list and of each failed load are kept in the
// scratch folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// A drive's menu in the explorer's tree, as the node builds it.
const MenuLayout kDriveMenu = {L"Scan", L"Recover", L"", L"Search...", L"Create Raw Disk Image", L"Open in Hex Editor",
                               L"", L"Active Table", L"Modify Boot Records", L"Create Virtual Copy", L"",
                               L"Save Scan Result", L"Load Scan Result", L"", L"Properties"};
// The drive scan dialog's low-level scan, as its button reads.
const std::wstring kLowLevelScan = L"Scan selected drive(s) for deleted Files by its templates (signature) and "
                                   L"deleted partitions that may exist in Logical Drive area.";

// The lines of the log that hold the text.
std::string LinesWith(const std::string& log, const std::string& text)
{
    std::string lines;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const size_t start = log.rfind('\n', at) + 1;
        lines += log.substr(start, log.find('\n', at) - start) + "\n";
    }
    return lines;
}

// The whole entry of the log that starts at `at`, its continuation lines
// too (each entry's first line starts with its time, " HH:").
std::string EntryAt(const std::string& log, size_t at)
{
    size_t end = log.find("\r\n", at);
    while (end != std::string::npos && end + 3 < log.size() && !(log[end + 2] == ' ' && std::isdigit(
                                                                   static_cast<unsigned char>(log[end + 3]))))
        end = log.find("\r\n", end + 2);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

TEST(MappedNamesRun, MappedVolumesAreNamedOnceAndAFailedLoadSaysWhy)
{
    const std::string dir = ScratchWith("mapped-names", {"mapvol-fat.img", "mapvol-ntfs.img"},
                                        "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(kvtest::RunTool("printf 'volume F file=mapvol-fat.img number=3\\nvolume N file=mapvol-ntfs.img "
                              "number=4\\n' > " +
                              kvtest::ShellQuote(dir + "/names.map")),
              0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/names.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();

    // The device F: stands for scanned for deleted partitions from its menu:
    // the log names it as the tree does, once.
    HTREEITEM device = WaitTreeItem(remote, explorer.tree, L"QKV Image Volume (Virtual F:)");
    ASSERT_TRUE(device && ClickTreeItem(remote, explorer.tree, device)) << TreeTexts(remote, explorer.tree);
    kvtest::ParkPointer();
    ::PostMessageW(explorer.tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(explorer.tree), -1);
    ASSERT_TRUE(ScanFromDeviceMenu(program, WaitMenuWindow(program.ProcessId()))) << program.Log();
    std::string log = program.Log();
    EXPECT_NE(log.find("Device 'QKV Image Volume (Virtual F:)' scan has been completed."), std::string::npos) << log;
    EXPECT_NE(log.find("Analyzing volume MAPFAT (F:) on QKV Image Volume (Virtual F:)\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("(QKV Image Volume ("), std::string::npos) << LinesWith(log, "(QKV Image Volume (");

    // Its entry under "Scan Results" lists what it found: the volume F:,
    // which the table holds.
    HTREEITEM scan = WaitTreeItem(remote, explorer.tree, L"Disk Scan [");
    ASSERT_TRUE(scan && ClickTreeItem(remote, explorer.tree, scan)) << TreeTexts(remote, explorer.tree);
    HWND list = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        list = ShownList(explorer.window);
        return list && RowWithText(remote, list, L"MAPFAT (F:)") >= 0;
    })) << RowsOf(remote, list);
    ::Sleep(500);
    Screenshot(program.Frame(), dir + "/disk-scan-list.png");

    // N: read from the list of drives: the scan is named as the tree
    // names the volume, never by its letter alone.
    HTREEITEM top = WaitTreeItem(remote, explorer.tree, L"My Computer");
    ASSERT_TRUE(top && ClickTreeItem(remote, explorer.tree, top));
    ASSERT_TRUE(ScanDriveFromList(program, explorer, L"MAPNTFS (N:)")) << program.Log();
    log = program.Log();
    EXPECT_NE(log.find("Drive scan started on MAPNTFS (N:)\r\n"), std::string::npos) << LinesWith(log, "Drive scan");
    EXPECT_EQ(log.find("Drive scan started on N:"), std::string::npos) << LinesWith(log, "Drive scan");

    // Its scan saved from its menu.
    HTREEITEM ntfs = WaitTreeItem(remote, explorer.tree, L"MAPNTFS (N:)");
    ASSERT_TRUE(ntfs && ClickTreeItem(remote, explorer.tree, ntfs)) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, kDriveMenu, L"Save Scan Result"));
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Scan Result", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_TRUE(save && RunningProgram::AnswerFileDialog(save, dir + "/ntfs.scaninfo")) << program.Log();
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    std::string companion;
    ASSERT_EQ(kvtest::RunTool("crudini --get " + kvtest::ShellQuote(dir + "/ntfs.scaninfo") + " drive file", &companion),
              0);
    companion = dir + "/" + companion.substr(0, companion.find('\n'));

    // Its low-level scan: the report counts one partition and numbers it 1.
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, kDriveMenu, L"Scan"));
    HWND dialog = program.WaitWindow(L"Scan Logical Drive - MAPNTFS (N:)");
    ASSERT_TRUE(dialog && kvtest::ClickDialogButton(dialog, kLowLevelScan));
    ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Scan!"));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    log = program.Log();
    const size_t report = log.rfind("Scan report:");
    ASSERT_NE(report, std::string::npos) << log;
    const std::string lines = EntryAt(log, report);
    EXPECT_NE(lines.find("Partitions Detected: 1; "), std::string::npos) << lines;
    EXPECT_NE(lines.find("    1) Name: MAPNTFS 0 (N) ["), std::string::npos) << lines;
    EXPECT_EQ(lines.find("    2) "), std::string::npos) << lines;

    // Damaged results loaded from N:'s menu: each says why, once the
    // processing dialog shows it has ended.
    ASSERT_EQ(kvtest::RunTool("cd " + kvtest::ShellQuote(dir) + " && head -c $(($(stat -c %s " +
                              kvtest::ShellQuote(companion) + ") / 2)) " + kvtest::ShellQuote(companion) +
                              " > cut.scan && sed 's/^file=.*/file=cut.scan/' ntfs.scaninfo > cut.scaninfo && "
                              "printf 'no scan data here\\n' > text.scan && "
                              "sed 's/^file=.*/file=text.scan/' ntfs.scaninfo > text.scaninfo && "
                              "printf '[scans]\\r\\ndate=01/01/2026 10:00:00\\r\\n' > none.scaninfo"),
              0);
    struct sLoad {
        const char* file;
        bool asked; // the drive's scan is asked about before it is replaced
        std::string reason;
    };
    const std::vector<sLoad> loads = {
        {"cut.scaninfo", true,
         "Unable to load Logical Drive Scan.\nThe scan data in '" + kvtest::NativePath(dir + "/cut.scan") +
             "' is damaged: the saved scan of this drive cannot be read."},
        {"text.scaninfo", false,
         "Unable to load Logical Drive Scan.\nThe file '" + kvtest::NativePath(dir + "/text.scan") +
             "' is not the scan data of a drive."},
        {"none.scaninfo", false,
         "Unable to load Logical Drive Scan - invalid file.\nThe file '" + kvtest::NativePath(dir + "/none.scaninfo") +
             "' holds no scan of a drive."},
    };
    for (const sLoad& load : loads) {
        SCOPED_TRACE(load.file);
        ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, kDriveMenu, L"Load Scan Result"));
        ASSERT_TRUE(program.Answer(L"Open Scan Result", L"No"));
        HWND open = kvtest::WaitForWindow(L"#32770", L"Load Scan Result", kvtest::kWindowTimeoutMs, program.ProcessId());
        ASSERT_TRUE(open && RunningProgram::AnswerFileDialog(open, dir + "/" + load.file));
        if (load.asked) {
            ASSERT_TRUE(program.Answer(L"Loading Drive Scan Result", L"Yes"));
        }
        const std::wstring text = program.BoxText(L"Error");
        kvtest::ScreenshotColours(program.Frame(), dir + "/" + load.file + "-failed.png");
        EXPECT_NE(text.find(Wide(load.reason)), std::wstring::npos) << Narrow(text);
        HWND processing = TopWindowNow(program.ProcessId(), L"Processing");
        ASSERT_NE(processing, nullptr);
        EXPECT_EQ(kvtest::WindowText(processing), L"Processing completed");
        EXPECT_EQ(kvtest::ShownText(ItemText(processing, IDC_PROC_STOP)), L"Close");
        ASSERT_TRUE(program.Answer(L"Error", L"OK"));
        ASSERT_TRUE(program.FinishProcessing()) << program.Log();
        EXPECT_NE(program.Log().find(load.reason.substr(load.reason.find('\n') + 1)), std::string::npos) << program.Log();
    }
    // The drive shows its files as before.
    EXPECT_EQ(CaretText(remote, explorer.tree), L"MAPNTFS (N:)");
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        list = Descendant(explorer.window, L"KorvelisExplorerList");
        return list && RowWithText(remote, list, L"NOTE.TXT") >= 0;
    })) << RowsOf(remote, list);
    EXPECT_TRUE(program.Exit()) << program.Log();
}
