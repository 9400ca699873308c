#pragma once
// Starting the built program (or a test-only program) as a user does: a copy
// of it in a folder of its own (its settings file and log land there), its
// devices from a device map.
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <windows.h>

#include <string>

namespace e2e {

// Copies the executable `source` into dir under exeName and starts it there
// with the device map `map` (a native path) and the arguments; false when
// the copy or the start fails.
inline bool StartExecutable(const std::string& source, const std::string& dir, const std::string& map,
                            PROCESS_INFORMATION& pi, const std::string& exeName, const std::wstring& arguments = L"")
{
    const std::string exe = kvtest::NativePath(dir + "/" + exeName);
    if (!::CopyFileA(kvtest::NativePath(source).c_str(), exe.c_str(), FALSE))
        return false;
    const std::wstring wideMap(map.begin(), map.end());
    ::SetEnvironmentVariableW(L"KV_DEVICE_MAP", wideMap.c_str());
    std::wstring cmd = L"\"" + std::wstring(exe.begin(), exe.end()) + L"\"";
    if (!arguments.empty())
        cmd += L" " + arguments;
    const std::string native = kvtest::NativePath(dir);
    const std::wstring folder(native.begin(), native.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const BOOL started =
        ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi);
    ::SetEnvironmentVariableW(L"KV_DEVICE_MAP", nullptr);
    return started != FALSE;
}

#ifdef KORVELIS_EXE
// The built program, copied into dir under exeName and started there with
// the device map `map` (a native path); false when the copy or the start fails.
inline bool StartProgram(const std::string& dir, const std::string& map, PROCESS_INFORMATION& pi,
                         const std::string& exeName = "korvelis.exe")
{
    return StartExecutable(KORVELIS_EXE, dir, map, pi, exeName);
}
#endif

// A failed check must not leave the program running.
struct ProgramStopper {
    HANDLE process;
    ~ProgramStopper()
    {
        if (process && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process, 99);
    }
};

// The program's main frame; null when it does not appear in time.
inline HWND WaitForFrame(DWORD processId)
{
    return kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005", kvtest::kWindowTimeoutMs,
                                 processId);
}

} // namespace e2e
