// The built program's scan results over the demo disk, driven as a user
// drives them: a virtual partition laid over the FAT32 partition (L:), its
// low-level drive scan with autosave into the program's folder leaving a
// ".scaninfo" with its ".scan" companion; after a restart "Scan Result..."
// (4128) loads them ("Disk Scan has been loaded successfully as '...'"),
// "Save Session As..." (4080) saves the session, and a start with "load_s"
// set loads that session and the disk scan in it again. The disk image
// must come out unchanged.
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/RunningProgram.h"
#include "ui/partitions/PartDialogsResource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The names in a host folder that end so.
std::set<std::string> NamesEnding(const std::string& folder, const std::string& end)
{
    std::set<std::string> names;
    std::string out;
    kvtest::RunTool("ls -1 " + kvtest::ShellQuote(folder), &out);
    size_t at = 0;
    for (size_t stop; (stop = out.find('\n', at)) != std::string::npos; at = stop + 1) {
        const std::string name = out.substr(at, stop - at);
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            names.insert(name);
    }
    return names;
}

std::set<std::wstring> Labels(const RunningProgram& program)
{
    std::set<std::wstring> labels;
    for (const auto& row : program.Rows())
        labels.insert(row.second);
    return labels;
}

// 4025 on the selected virtual partition: the drive scan dialog, quick or
// low level, autosave on (the settings give the folder), OK, processing.
bool ScanSelected(RunningProgram& program, bool lowLevel)
{
    program.Command(ID_SCAN);
    HWND dialog = program.WaitWindow(L"Scan Logical Drive - ");
    if (!dialog)
        return false;
    Click(dialog, lowLevel ? IDC_SDR_LOW : IDC_SDR_QUICK);
    HWND autosave = ::GetDlgItem(dialog, IDC_SDR_AUTOSAVE);
    if (::SendMessageW(autosave, BM_GETCHECK, 0, 0) != BST_CHECKED)
        Click(dialog, IDC_SDR_AUTOSAVE);
    if (!kvtest::WaitUntil([&] { return ::SendMessageW(autosave, BM_GETCHECK, 0, 0) == BST_CHECKED; }))
        return false;
    Click(dialog, IDOK);
    HWND processing = program.WaitProcessingCompleted();
    if (!processing)
        return false;
    RunningProgram::CloseProcessing(processing);
    return true;
}

} // namespace

TEST(ScanResultsRun, AnAutosavedDiskScanLoadsAfterARestartAndWithTheSession)
{
    const std::string dir = ScratchWith("scan-results", {"demo-disk.img", "demo.map"}, "");
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/demo-disk.img";
    const std::string before = Sha1(image);
    {
        // The user's saved choices: processing dialogs stay open, drive scans
        // save their results into the program's folder, the session boxes
        // are not shown.
        std::ofstream ini(kvtest::NativePath(dir + "/kv_settings.ini"), std::ios::binary);
        ini << "[general]\r\nclose_p=0\r\n[scan_drive]\r\nautosave=1\r\nrespath=" << kvtest::NativePath(dir)
            << "\r\n[messages]\r\nmsg_sesssion=512\r\nmsg_load_sesssion=512\r\n";
        ASSERT_TRUE(ini.good());
    }
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
        ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
        const std::set<std::wstring> rowsBefore = Labels(program);
        // 4044: a virtual FAT32 partition where L: lies (sfdisk's start and size).
        program.Command(ID_ADD_VIRTUAL_PARTITION);
        HWND add = program.WaitWindow(L"Add Virtual Partition");
        ASSERT_NE(add, nullptr) << program.Log();
        HWND fs = ::GetDlgItem(add, IDC_VP_FILE_SYSTEM);
        ::SendMessageW(fs, CB_SETCURSEL, 2, 0);
        ::SendMessageW(add, WM_COMMAND, MAKEWPARAM(IDC_VP_FILE_SYSTEM, CBN_SELCHANGE), reinterpret_cast<LPARAM>(fs));
        ::SendMessageW(::GetDlgItem(add, IDC_VP_FIRST), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"51200"));
        ::SendMessageW(::GetDlgItem(add, IDC_VP_COUNT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"79872"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(add, IDOK)) != FALSE; }));
        Click(add, IDOK);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(add); }));
        std::wstring added;
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            for (const std::wstring& label : Labels(program))
                if (!rowsBefore.count(label))
                    added = label;
            return !added.empty();
        })) << program.RowTexts();
        ASSERT_TRUE(program.Select(added)) << program.RowTexts();
        ASSERT_TRUE(ScanSelected(program, true)) << program.Log();
        EXPECT_TRUE(program.Exit()) << program.Log();
    }
    const std::set<std::string> infos = NamesEnding(dir, ".scaninfo");
    ASSERT_EQ(infos.size(), 1u) << kvtest::ReadFileBytes(dir + "/applog.txt");
    const std::string info = *infos.begin();
    const std::string companion = info.substr(0, info.size() - 4);
    EXPECT_EQ(NamesEnding(dir, ".scan"), std::set<std::string>{companion});
    const std::string loaded =
        "Disk Scan has been loaded successfully as '" + kvtest::NativePath(dir + "/" + companion) + "'.";

    const std::string session = dir + "/session.rvx";
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
        program.Command(ID_LOAD_SCAN_RESULT_ROOT);
        HWND open = kvtest::WaitForWindow(L"#32770", L"Load Scan Result", kvtest::kWindowTimeoutMs,
                                          program.ProcessId());
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, dir + "/" + info));
        HWND processing = program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr) << program.Log();
        RunningProgram::CloseProcessing(processing);
        EXPECT_EQ(RunningProgram::Count(program.Log(), loaded), 1u) << program.Log();

        EXPECT_TRUE(program.SaveSession(session)) << program.Log();
        EXPECT_TRUE(program.Exit()) << program.Log();
    }

    // The next start loads the last session by itself.
    ASSERT_EQ(kvtest::RunTool("crudini --set " + kvtest::ShellQuote(dir + "/kv_settings.ini") + " general load_s 1"), 0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return program.Log().find("Application Session info has been loaded successfully from '" +
                                  kvtest::NativePath(session) + "'.") != std::string::npos;
    })) << program.Log();
    // The session carries a companion of its own, beside it.
    const std::string anyLoaded = "Disk Scan has been loaded successfully as '" + kvtest::NativePath(dir) + "\\";
    EXPECT_EQ(RunningProgram::Count(program.Log(), anyLoaded), 2u) << program.Log();
    // The devices are shown again once the session is in.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.RowTexts().find("Primary FAT32") != std::string::npos; }))
        << program.RowTexts();
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/loaded.png"), 1);
    EXPECT_TRUE(program.Exit()) << program.Log();
    EXPECT_EQ(Sha1(image), before);
}
