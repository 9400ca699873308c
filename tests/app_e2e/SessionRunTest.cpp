// The built program's session file over the demo disk, driven as a user
// drives it: "Save Session As..." (4080) into the program's own folder,
// which keeps the live log whole, and "Session..." (4079) after a restart.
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
