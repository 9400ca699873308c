// The test harness itself: fixture data is reachable and the Linux tools
// can be run, natively and under wine.
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

TEST(Harness, FixtureImageIsReadable)
{
    std::string img = kvtest::ReadFileBytes(kvtest::FixtureDir("harness") + "/floppy.img");
    ASSERT_EQ(img.size(), 1440u * 1024u);
    EXPECT_EQ(static_cast<uint8_t>(img[510]), 0x55);
    EXPECT_EQ(static_cast<uint8_t>(img[511]), 0xAA);
}

TEST(Harness, RunsLinuxToolsAndSeesTheirResult)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype -i " + kvtest::FixtureDir("harness") + "/floppy.img ::HELLO.TXT", &out), 0);
    EXPECT_EQ(out, "hello\r\n");
    EXPECT_EQ(kvtest::RunTool("exit 7"), 7);
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + kvtest::FixtureDir("harness") + "/floppy.img"), 0);
}

TEST(Harness, ScratchFoldersAreFreshAndWritable)
{
    std::string dir = kvtest::ScratchDir("harness");
    EXPECT_EQ(kvtest::RunTool("test -d " + dir + " && test -z \"$(ls -A " + dir + ")\""), 0);
    EXPECT_EQ(kvtest::RunTool("echo abc > " + dir + "/f"), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(dir + "/f"), "abc\n");
}

// A child run of this program reports the scratch folder it made to the
// file KV_SCRATCH_REPORT names. Disabled: these run only as that child.
namespace {

void ReportScratch()
{
    const char* report = std::getenv("KV_SCRATCH_REPORT");
    ASSERT_NE(report, nullptr);
    const std::string dir = kvtest::ScratchDir("harness-child");
    ASSERT_EQ(kvtest::RunTool("echo x > " + kvtest::ShellQuote(dir + "/f") + " && printf %s " + kvtest::ShellQuote(dir) +
                              " > " + kvtest::ShellQuote(report)),
              0);
}

// Runs this program again with a filter; its exit status.
int RunSelf(const std::string& filter, const std::string& report, bool keep)
{
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string args = " --gtest_also_run_disabled_tests --gtest_filter=" + filter;
    std::wstring cmd = L"\"" + std::wstring(self) + L"\"" + std::wstring(args.begin(), args.end());
    SetEnvironmentVariableA("KV_SCRATCH_REPORT", report.c_str()); // a Linux path: the child's shell writes it
    SetEnvironmentVariableA("KV_KEEP_SCRATCH", keep ? "1" : nullptr);
    // The child's own report of its failing test stays out of this log.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = nul;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    SetEnvironmentVariableA("KV_SCRATCH_REPORT", nullptr);
    SetEnvironmentVariableA("KV_KEEP_SCRATCH", nullptr);
    if (!started)
        return -1;
    WaitForSingleObject(pi.hProcess, 5 * 60 * 1000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
#else
    // The child's KV_KEEP_SCRATCH is the case's, never one this run inherited.
    const std::string cmd = std::string(keep ? "env KV_KEEP_SCRATCH=1 " : "env -u KV_KEEP_SCRATCH ") +
                            "KV_SCRATCH_REPORT=" + kvtest::ShellQuote(report) +
                            " /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=" +
                            filter + " > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace

TEST(ScratchChild, DISABLED_Passes) { ReportScratch(); }

TEST(ScratchChild, DISABLED_Fails)
{
    ReportScratch();
    ADD_FAILURE() << "fails on purpose";
}

// A passing program removes its scratch folders, a failing one keeps them
// for inspection, and KV_KEEP_SCRATCH keeps those of a passing one.
TEST(Harness, ScratchFoldersGoWhenTheProgramPasses)
{
    const std::string report = kvtest::ScratchDir("harness-report") + "/dir";
    struct Case {
        const char* filter;
        bool keep;
        int exitCode;
        bool remains;
    } cases[] = {
        {"ScratchChild.DISABLED_Passes", false, 0, false},
        {"ScratchChild.DISABLED_Fails", false, 1, true},
        {"ScratchChild.DISABLED_Passes", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.keep ? " kept" : ""));
        kvtest::RunTool("rm -f " + kvtest::ShellQuote(report));
        EXPECT_EQ(RunSelf(c.filter, report, c.keep), c.exitCode);
        const std::string dir = kvtest::ReadFileBytes(report);
        ASSERT_FALSE(dir.empty()) << "the child reported no folder";
        EXPECT_EQ(kvtest::RunTool("test -f " + kvtest::ShellQuote(dir + "/f")) == 0, c.remains);
        kvtest::RunTool("rm -rf " + kvtest::ShellQuote(dir));
    }
}
