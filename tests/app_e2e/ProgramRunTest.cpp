// The built program, started as a user starts it: from a folder of its own,
// so that its settings file and log land there.
#include "app/Profile.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(Program, StartsShowsItsWindowAndClosesNormally)
{
    std::string dir = kvtest::ScratchDir("program");
    std::string exe = kvtest::NativePath(dir + "/korvelis.exe");
    ASSERT_TRUE(::CopyFileA(kvtest::NativePath(KORVELIS_EXE).c_str(), exe.c_str(), FALSE));

    std::wstring cmd = L"\"" + std::wstring(exe.begin(), exe.end()) + L"\"";
    std::string native = kvtest::NativePath(dir);
    std::wstring folder(native.begin(), native.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi));

    HWND main = kvtest::WaitForWindow(L"KorvelisMainWindow", L"Quorvex Korvelis 1.4.005", kvtest::kWindowTimeoutMs,
                                      pi.dwProcessId);
    ASSERT_NE(main, nullptr) << "the main window did not appear";
    RECT shown;
    ::GetWindowRect(main, &shown);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);

    std::string log = kvtest::ReadFileBytes(dir + "/applog.txt");
    size_t session = log.find(" Session starts at: ");
    size_t starts = log.find("\t DBG\tApplication starts\r\n");
    size_t admin = log.find("\t \tUser is member of Administrators group.\r\n"); // wine runs it as administrator
    size_t closed = log.find("\t DBG\tApplication closed normally.\r\n");
    ASSERT_NE(session, std::string::npos) << log;
    ASSERT_NE(starts, std::string::npos) << log;
    ASSERT_NE(admin, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(session, starts);
    EXPECT_LT(starts, admin);
    EXPECT_LT(admin, closed);

    CProfile settings(kvtest::NativePathU16(dir + "/kv_settings.ini"));
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"x", -99999), shown.left);
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"y", -99999), shown.top);
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"w", -1), shown.right - shown.left);
    EXPECT_EQ(settings.GetInt(u"wnd_main", u"h", -1), shown.bottom - shown.top);
    EXPECT_GT(shown.right - shown.left, 100);
}

} // namespace
