// The built program, started as a user starts it: from a folder of its own,
// so that its settings file and log land there. It opens the kernel (over
// an empty device map) and names the system wine pretends to be.
#include "app/Profile.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <windows.h>

namespace {

// Runs the built program and checks it from outside, by its exit code, log, settings file and
// windows. RunProgram does one whole run and fills a ProgramRun, and the tests then compare that
// result with expected log lines, saved settings or what Wine's own cmd prints. The version test
// sets its registry entries before the start and keeps them until both programs have run. The
// settings file is read only once the program has been closed, since closing is part of what is
// tested.
std::wstring Wide(const std::string& s)
{
    // Each byte becomes one wide character with no code page applied, so only ASCII text comes
    // through unchanged.
    return std::wstring(s.begin(), s.end());
}

struct ProgramRun {
    std::string dir;
    std::string log;
    // Starts as a failure: a run that stops before the program is started still fails the tests'
    // check for 0.
    DWORD exitCode = 1;
    RECT shown{};
};

// Starts the program copied to dir under the name, waits until its log says
// "Ready", closes it and collects the log.
void RunProgram(const std::string& dir, const std::string& exeName, ProgramRun& run,
                const std::function<void(HWND, const PROCESS_INFORMATION&)>& whileReady = nullptr)
{
    run.dir = dir;
    std::string map = dir + "/empty.map";
    {
        FILE* f = std::fopen(kvtest::NativePath(map).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("# no devices\n", f);
        std::fclose(f);
    }
    PROCESS_INFORMATION pi{};
    // Failing here leaves only RunProgram; the calling test goes on with an empty log and exit
    // code 1.
    ASSERT_TRUE(e2e::StartProgram(dir, kvtest::NativePath(map), pi, exeName));

    HWND main = e2e::WaitForFrame(pi.dwProcessId);
    EXPECT_NE(main, nullptr) << "the main window did not appear";
    // The log is read afresh on each try while the program is still writing it. The tab and line
    // end around "Ready" keep a longer message containing that word from matching.
    bool ready = kvtest::WaitUntil([&] {
        return kvtest::ReadFileBytes(dir + "/applog.txt").find("\tReady\r\n") != std::string::npos;
    });
    EXPECT_TRUE(ready) << kvtest::ReadFileBytes(dir + "/applog.txt");
    if (main && ready && whileReady)
        whileReady(main, pi);
    // The rectangle has to be taken before WM_CLOSE, as the window is gone afterwards. It is what
    // the saved position and size are compared with.
    if (main) {
        ::GetWindowRect(main, &run.shown);
        ::PostMessageW(main, WM_CLOSE, 0, 0);
    }
    // A program still running after the wait fails here, and its exit code then reads as
    // STILL_ACTIVE (259), not 0.
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    ::GetExitCodeProcess(pi.hProcess, &run.exitCode);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // Read again after the exit, because the closing line is written after "Ready".
    run.log = kvtest::ReadFileBytes(dir + "/applog.txt");
}

// Positions of the lines in the log, in the order given; npos for a missing one.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const auto& line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << line << "\n" << log;
        // The next search starts behind this match, so one piece of log text cannot satisfy two
        // entries. Other lines may stand between the expected ones.
        at = found + line.size();
    }
}

TEST(Program, StartsInitialisesAndClosesNormally)
{
    ProgramRun run;
    RunProgram(kvtest::ScratchDir("program"), "korvelis.exe", run);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectInOrder(run.log, {
                               " Session starts at: ",
                               "\t DBG\tApplication starts\r\n",
                               "\t \tUser is member of Administrators group.\r\n", // wine runs it as administrator
                               "\t \tStarting initialization...\r\n",
                               "\t \tOpening recovery kernel ...\r\n",
                               "\t \t... opening recovery kernel complete.\r\n",
                               "\t \tReading Data Storage Info...\r\n",
                               "\t DBG\tSystem Information:\r\n",
                               "   Operating System:",
                               "   Processor type:",
                               "\t \t... reading Data Storage Info complete.\r\n",
                               "\t OK\tInitialization complete.\r\n",
                               "\t OK\tReady\r\n",
                               "\t DBG\tApplication closed normally.\r\n",
                           });

    CProfile settings(kvtest::NativePathU16(run.dir + "/kv_settings.ini"));
    // The defaults are values no real window has, so a key missing from the file fails the
    // comparison.
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"x", -99999), run.shown.left);
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"y", -99999), run.shown.top);
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"w", -1), run.shown.right - run.shown.left);
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"h", -1), run.shown.bottom - run.shown.top);
    // A rectangle left at zeros has width 0 and fails here, even if the settings held zeros too.
    EXPECT_GT(run.shown.right - run.shown.left, 100);
}

// Wine's per-program Windows version (HKCU\Software\Wine\AppDefaults\NAME).
class WineVersion {
public:
    WineVersion(const std::wstring& exeName, const std::wstring& version)
        : m_key(L"Software\\Wine\\AppDefaults\\" + exeName)
    {
        HKEY key = nullptr;
        // The value's size is in bytes and counts the closing null: "win7" is (4 + 1) * 2 = 10.
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                             static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
    }
    // Removes the whole key of that program name, with anything else stored under it.
    ~WineVersion() { ::RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str()); }

private:
    std::wstring m_key;
};

// What "cmd /c ver" prints under the same setting (a copy of cmd under its own name).
std::string VerOutput(const std::string& dir, const std::string& exeName)
{
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    // Wine looks the setting up by the executable's file name, so cmd needs a copy under the name
    // the setting was made for.
    std::string copy = kvtest::NativePath(dir + "/" + exeName);
    if (!::CopyFileW((std::wstring(system) + L"\\cmd.exe").c_str(), Wide(copy).c_str(), FALSE))
        return "";
    // TRUE makes both pipe ends inheritable; the read end is then taken out again, so the child
    // gets only the write end.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return "";
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + Wide(copy) + L"\" /c ver";
    // Handle inheritance must be on for the child to write to the pipe. Our own write end is
    // closed straight after, or the read loop would never see the end of the output.
    BOOL ok = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    std::string out;
    if (ok) {
        char buf[256];
        DWORD n = 0;
        // Reading comes before waiting for the exit: a child blocked on a full pipe would never
        // end. ReadFile fails once the last write end is closed, which ends the loop.
        while (::ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0)
            out.append(buf, n);
        ::WaitForSingleObject(pi.hProcess, 20000);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(readEnd);
    return out;
}

std::string ReportValue(const std::string& log, const std::string& field)
{
    size_t at = log.find(field);
    if (at == std::string::npos)
        return "";
    size_t end = log.find("\r\n", at);
    // With "   Build:  7601" at position 100, the line ends at 115, so 115 - 100 - 9 = 6
    // characters are taken and the leading spaces dropped, giving "7601". Without a line end, the
    // rest of the log is taken.
    std::string value = log.substr(at + field.size(), end - at - field.size());
    size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first);
}

TEST(Program, NamesTheWindowsVersionWineReports)
{
    const struct {
        const char* wine;
        const char* name;
    } versions[] = {{"win7", "Windows 7"},
                    {"win81", "Windows NT 6.3"},
                    {"win10", "Windows NT 10.0"},
                    {"win2008", "Windows Server 2008"},
                    {"winxp64", "Windows 2003"}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.wine);
        std::string dir = kvtest::ScratchDir(std::string("version-") + v.wine);
        // The registry key is per user, not per folder, so the process id keeps test processes
        // running at the same time from changing each other's setting.
        std::string exeName = "korvelis_" + std::string(v.wine) + "_" + std::to_string(::GetCurrentProcessId()) + ".exe";
        std::string verName = "kvver_" + std::string(v.wine) + "_" + std::to_string(::GetCurrentProcessId()) + ".exe";
        // Both settings last until the end of this pass of the loop, also when a check leaves the
        // test early.
        WineVersion program(Wide(exeName), Wide(v.wine));
        WineVersion ver(Wide(verName), Wide(v.wine));
        ProgramRun run;
        RunProgram(dir, exeName, run);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(ReportValue(run.log, "   Operating System:"), v.name) << run.log;
        // "Microsoft Windows 6.3.9600": the build is the last number.
        std::string out = VerOutput(dir, verName);
        size_t dot = out.find_last_of('.');
        ASSERT_NE(dot, std::string::npos) << out;
        std::string build = out.substr(dot + 1);
        // For "6.3.9600" followed by a line end, the text after the last dot is "9600\r\n";
        // dropping trailing non-digits leaves "9600".
        while (!build.empty() && !isdigit(static_cast<unsigned char>(build.back())))
            build.pop_back();
        EXPECT_EQ(ReportValue(run.log, "   Build:"), build);
    }
}

} // namespace

TEST(Program, OpensAboutAndPreferencesFromItsCommands)
{
    ProgramRun run;
    bool about = false, preferences = false;
    // A failed ASSERT in this lambda leaves only the lambda. RunProgram still closes the program,
    // and the flags tell afterwards which window was reached.
    RunProgram(kvtest::ScratchDir("program-dialogs"), "korvelis.exe", run, [&](HWND main, const PROCESS_INFORMATION& pi) {
        const DWORD pid = pi.dwProcessId;
        e2e::RemoteBuffer remote(pi.hProcess);
        ASSERT_TRUE(remote.Valid());
        ASSERT_TRUE(e2e::PickMainMenu(KORVELIS_EXE, remote, pid, main, {L"Help", L"About Quorvex Korvelis..."}));
        if (HWND box = kvtest::WaitForWindow(L"#32770", L"About 'Quorvex Korvelis'", kvtest::kWindowTimeoutMs, pid)) {
            about = true;
            EXPECT_TRUE(kvtest::ClickDialogButton(box, L"OK"));
            // The next menu is picked once the box is gone or the wait has run out.
            kvtest::WaitUntil([&] { return !::IsWindow(box); });
        }
        ASSERT_TRUE(e2e::PickMainMenu(KORVELIS_EXE, remote, pid, main, {L"Tools", L"Preferences..."}));
        if (HWND sheet = kvtest::WaitForWindow(L"#32770", L"Preferences", kvtest::kWindowTimeoutMs, pid)) {
            preferences = true;
            EXPECT_TRUE(kvtest::ClickDialogButton(sheet, L"OK"));
            kvtest::WaitUntil([&] { return !::IsWindow(sheet); });
        }
    });
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(about);
    EXPECT_TRUE(preferences);
    // OK wrote the opened page's keys.
    CProfile settings(kvtest::NativePathU16(run.dir + "/kv_settings.ini"));
    EXPECT_EQ(settings.GetInt(u"general", u"save_s", -1), 1);
    // Getting the default back shows that this key was not written.
    EXPECT_EQ(settings.GetString(u"recovery", u"path", u"<none>"), u"<none>");
}
