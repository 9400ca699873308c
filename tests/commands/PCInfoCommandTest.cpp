// The hardware information file through its command over sfdisk/mkfs.fat
// disks: the file xmllint accepts, the folder made for it, the offer to
// open it, the log line, and the runs that must fail or keep their path.
#include "app/Platform.h"
#include "tests/commands/CommandDisksEnv.h"
#include "tests/support/ImageFiles.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/PCInfoCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

using commandtest::U8;

namespace {

// Each test builds a CPCInfoOptions on the fixture's monitor, gives it a path and runs it, either
// on its own thread or by calling the thread procedure directly. The fixture swaps in two hooks:
// one hands the command whatever g_kernel points at, the other collects the offered paths in
// g_offered. Outcomes are then read from the visualiser, the log, the message boxes and outside
// tools that look at the disk.
std::u16string Program(const std::string& linuxPath) { return kvtest::ProgramPath(linuxPath).c_str(); }

Root* g_kernel = nullptr;
std::vector<std::u16string> g_offered;

class PCInfoCommand : public commandtest::CommandDisks {
protected:
    void SetUp() override
    {
        // Must run first, because the next step borrows the kernel pointer that the base fixture
        // owns.
        CommandDisks::SetUp();
        g_kernel = kernel.get();
        g_offered.clear();
        // The lambda reads g_kernel at call time, so a test can change or null the kernel after
        // set-up.
        m_previousSource = SetKernelSource([] { return g_kernel; });
        m_previousOffer = CPCInfoOptions::SetReviewOffer([](const std::u16string& path) { g_offered.push_back(path); });
    }
    void TearDown() override
    {
        // Both hooks go back before the base fixture is torn down, so no later test meets this
        // one's lambdas.
        SetKernelSource(m_previousSource);
        CPCInfoOptions::SetReviewOffer(m_previousOffer);
        g_kernel = nullptr;
        CommandDisks::TearDown();
    }
    bool Logged(const std::string& text)
    {
        // The whole line has to match, including its leading "6|".
        const auto lines = log.Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

private:
    KernelSource m_previousSource = nullptr;
    CPCInfoOptions::ReviewOffer m_previousOffer = nullptr;
};

TEST_F(PCInfoCommand, WritesAFileXmllintAcceptsIntoAFolderMadeForIt)
{
    CPCInfoOptions options(&monitor);
    // The test creates neither "new" nor "deeper", so the run has to make both levels.
    const std::string file = dir + "/new/deeper/hddinfo.xml";
    options.path = Program(file);
    const platform::ThreadHandle thread = options.Start();
    ASSERT_NE(thread, nullptr);
    // A second command's path does not reach the run that has started.
    options.path = Program(dir + "/second.xml");
    // Everything checked below is produced by the thread, so the wait has to come before the first
    // check.
    ASSERT_TRUE(platform::WaitThread(thread, platform::kWaitForever));
    platform::CloseThread(thread);

    std::string out;
    EXPECT_EQ(kvtest::RunTool("xmllint --noout " + kvtest::ShellQuote(file), &out), 0) << out;
    ASSERT_EQ(kvtest::RunTool("xmllint --xpath 'name(/*)' " + kvtest::ShellQuote(file), &out), 0) << out;
    // Cuts trailing line ends: in "hardware_info\n" the last other character is at index 12, so 13
    // characters stay. Empty output gives npos + 1 = 0 and stays empty.
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), "hardware_info");
    EXPECT_NE(kvtest::RunTool("test -e " + kvtest::ShellQuote(dir + "/second.xml")), 0);
    // Exactly one offer, carrying the path the run began with.
    EXPECT_EQ(g_offered, (std::vector<std::u16string>{Program(file)}));
    EXPECT_TRUE(Logged("6|Info file '" + U8(Program(file)) + "' has been saved successfully!"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(visualiser.Has("Message 6 Hardware Info file has been created!"));
    EXPECT_EQ(visualiser.Lines().back(), "Finish '' ''");

    // The report names the file and when the run began.
    std::u16string text;
    // The path still names second.xml from above.
    options.path = Program(file);
    options.Describe(text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(U8(text).rfind("PC Hardware Info:\n   Destination File Name:     ", 0), 0u) << U8(text);
    EXPECT_NE(U8(text).find(U8(options.path) + "\n"), std::string::npos);
    EXPECT_NE(U8(text).find("   Created at:                "), std::string::npos);
    EXPECT_NE(options.creationTime, 0);
}

TEST_F(PCInfoCommand, FailuresAreShownAndLeaveNoSuccessBehind)
{
    const struct {
        const char* name;
        bool kernel;
        std::string path;
        const char* shown;
    } cases[] = {
        {"kernel closed", false, "/ok.xml", "Unable to get the machine system information."},
        {"export refused", true, "/is-a-folder", "Failed to save '"},
    };
    // A folder already standing at the destination makes the save fail although the kernel is
    // there.
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(dir + "/is-a-folder")), 0);
    for (const auto& c : cases) {
        g_kernel = c.kernel ? kernel.get() : nullptr;
        g_offered.clear();
        user.Clear();
        visualiser.Clear();
        CPCInfoOptions options(&monitor);
        options.path = Program(dir + c.path);
        // Called on the test's own thread, so its result can be compared directly.
        EXPECT_EQ(CPCInfoOptions::SavePcInfoThreadProc(&options), 2u) << c.name;
        const auto boxes = user.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(U8(boxes[0].text).find(c.shown), std::string::npos) << c.name << ": " << U8(boxes[0].text);
        EXPECT_TRUE(g_offered.empty()) << c.name;
        EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''") << c.name;
        // The log is not cleared between rows, which is harmless here because no row may log a
        // success.
        for (const auto& line : log.Lines())
            EXPECT_EQ(line.find("has been saved successfully"), std::string::npos) << c.name;
    }
    EXPECT_EQ(kvtest::RunTool("test -e " + kvtest::ShellQuote(dir + "/ok.xml")), 1);
}

} // namespace
