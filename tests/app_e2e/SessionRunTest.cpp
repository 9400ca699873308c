// The built program's session file over the demo disk, driven as a user
// drives it: "Save Session As..." (4080) into the program's own folder,
// which keeps the live log whole, and "Session..." (4079) after a restart;
// over the disk whose partition was deleted, the found partition's folders
// in "My Computer"'s tree after the session is opened.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e;

TEST(SessionRun, ASessionSavedInTheProgramFolderLoadsAfterARestart)
{
    const std::string dir = ScratchWith("session-run", {"demo-disk.img", "demo.map"},
                                        "[messages]\\r\\nmsg_sesssion=512\\r\\nmsg_load_sesssion=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string session = dir + "/session.rvx";
    size_t logLines = 0;
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
        // 4080: the session saved beside the program and its live log.
        EXPECT_TRUE(program.SaveSession(session)) << program.Log();
        logLines = RunningProgram::Count(program.Log(), "\r\n");
        EXPECT_TRUE(program.Exit()) << program.Log();
    }
    // The log copy took a free name: the program's own log kept its lines.
    std::string copy, hardware;
    ASSERT_EQ(kvtest::RunTool("crudini --get " + kvtest::ShellQuote(session) + " session path_log", &copy), 0);
    copy = copy.substr(0, copy.find_last_not_of("\r\n") + 1);
    EXPECT_NE(copy, "applog.txt");
    EXPECT_FALSE(kvtest::ReadFileBytes(dir + "/" + copy).empty()) << copy;
    EXPECT_GE(RunningProgram::Count(kvtest::ReadFileBytes(dir + "/applog.txt"), "\r\n"), logLines);
    ASSERT_EQ(kvtest::RunTool("crudini --get " + kvtest::ShellQuote(session) + " session path_hdi", &hardware), 0);
    hardware = hardware.substr(0, hardware.find_last_not_of("\r\n") + 1);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("xmllint --noout " + kvtest::ShellQuote(dir + "/" + hardware) + " 2>&1", &out), 0)
        << hardware << ": " << out;

    // A new start loads it by "Session..." (4079).
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    HWND open = program.OpenSessionDialog();
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, session));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return program.Log().find("Application Session info has been loaded successfully from '" +
                                  kvtest::NativePath(session) + "'.") != std::string::npos;
    })) << program.Log();
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/loaded.png"), 1);
    EXPECT_TRUE(program.Exit()) << program.Log();
}

// Two copies of the disk whose partition was deleted, as disks 80h and
// 85h: the second one's scan for deleted partitions is listed under its
// own scan results in "My Computer", and the first has none. The folders
// of the found partition whose files were read come back in "My
// Computer"'s tree after the session is opened in a new start, as the read
// left them: the folder, never a file (the files are the list's); the scan
// is listed as before.
TEST(SessionRun, AFoundPartitionsTreeHoldsItsFoldersOnlyAfterTheSessionIsOpened)
{
    const std::string dir = ScratchWith("session-tree", {"lost-disk.img"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(kvtest::RunTool("cd " + kvtest::ShellQuote(dir) +
                              " && cp --sparse=always lost-disk.img lost-copy.img && printf 'disk 0 lost-disk.img\\n"
                              "disk 5 lost-copy.img\\n' > two.map"),
              0);
    const std::string session = dir + "/found.rvx";
    const std::wstring finding = L"LOSTFAT32";
    // The disk scans "Scan Results" lists under a disk's own scan results.
    const auto listed = [&](const RunningProgram& program, HWND tree, const std::wstring& disk) {
        std::vector<std::wstring> scans;
        for (const sTreeRow& row : TreeRows(program.Remote(), tree))
            if (row.text.rfind(L"Disk Scan [", 0) == 0) {
                auto parent = reinterpret_cast<HTREEITEM>(
                    ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(row.item)));
                const std::wstring above = parent ? program.Remote().TreeItemText(tree, parent) : L"";
                if (above.find(L"(" + disk + L")") != std::wstring::npos &&
                    above.find(L" Scan Results") != std::wstring::npos)
                    scans.push_back(row.text);
            }
        return scans;
    };
    // The labels below the finding's item of the tree, depth first, with
    // their depth ("  DOCS").
    const auto below = [&](const RunningProgram& program, HWND tree) {
        std::string all;
        for (const sTreeRow& row : RowsBelowFinding(program.Remote(), tree, finding))
            all += std::string(static_cast<size_t>(row.depth) * 2, ' ') + Narrow(row.text) + "\n";
        return all;
    };
    std::string read;
    std::vector<std::wstring> scans;
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/two.map")) << program.Log();
        sExplorer explorer;
        ASSERT_TRUE(program.FindDeletedPartitions(L"(85h)")) << program.RowTexts() << program.Log();
        ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return (scans = listed(program, explorer.tree, L"85h")).size() == 1; }))
            << TreeTexts(program.Remote(), explorer.tree);
        EXPECT_TRUE(listed(program, explorer.tree, L"80h").empty()) << TreeTexts(program.Remote(), explorer.tree);
        ASSERT_TRUE(ScanInExplorer(program, explorer, finding)) << program.Log();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return (read = below(program, explorer.tree)) == "DOCS\n"; }))
            << read << TreeTexts(program.Remote(), explorer.tree);
        // The listed scan clicked: the disk's finding stays where it is.
        HTREEITEM listedScan = WaitTreeItem(program.Remote(), explorer.tree, L"Disk Scan [");
        ASSERT_TRUE(listedScan && ClickTreeItem(program.Remote(), explorer.tree, listedScan));
        EXPECT_EQ(ParentsOf(program.Remote(), explorer.tree, finding),
                  std::vector<std::wstring>{L"QKV Image Disk (85h)"})
            << TreeTexts(program.Remote(), explorer.tree);
        ::Sleep(300);
        Screenshot(program.Frame(), dir + "/scan-listed.png");
        ASSERT_TRUE(program.SaveSession(session)) << program.Log();
        ASSERT_TRUE(program.Exit()) << program.Log();
    }

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/two.map")) << program.Log();
    HWND open = program.OpenSessionDialog();
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, session));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    std::string shown;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return (shown = below(program, explorer.tree)) == read; }))
        << shown << TreeTexts(program.Remote(), explorer.tree);
    EXPECT_EQ(listed(program, explorer.tree, L"85h"), scans) << TreeTexts(program.Remote(), explorer.tree);
    EXPECT_TRUE(listed(program, explorer.tree, L"80h").empty()) << TreeTexts(program.Remote(), explorer.tree);
    // The finding opened: its files are in the list.
    HTREEITEM item = WaitTreeItem(program.Remote(), explorer.tree, L"DOCS");
    ASSERT_NE(item, nullptr) << TreeTexts(program.Remote(), explorer.tree);
    ASSERT_TRUE(ClickTreeItem(program.Remote(), explorer.tree, item));
    HWND list = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        list = ShownList(explorer.window);
        return list && RowWithText(program.Remote(), list, L"PLAN.TXT") >= 0 &&
               RowWithText(program.Remote(), list, L"DATA.BIN") >= 0;
    })) << (list ? RowsOf(program.Remote(), list) : std::string("no list"));
    EXPECT_EQ(below(program, explorer.tree), read);
    ::Sleep(300);
    Screenshot(program.Frame(), dir + "/loaded-tree.png");
    EXPECT_TRUE(program.Exit()) << program.Log();
}
