#include "tests/support/TestEnv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace kvtest {
namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string("environment variable not set: ") + name);
    return v;
}

int ProcessId()
{
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

// What a machine whose disk is full does to a run: no tool can write its
// output, so screenshots stay empty and tools seem to hang or fail. Said
// beside the failure it causes.
constexpr unsigned long long kFullBelow = 64ull << 20;

unsigned long long FreeBytes(const std::string& linuxPath)
{
#ifdef _WIN32
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExA((NativePath(linuxPath) + "\\").c_str(), &free, nullptr, nullptr))
        return ~0ull;
    return free.QuadPart;
#else
    struct statvfs s {};
    if (statvfs(linuxPath.c_str(), &s) != 0)
        return ~0ull;
    return static_cast<unsigned long long>(s.f_bavail) * s.f_frsize;
#endif
}

std::string FullDisk(const std::string& linuxPath)
{
    const unsigned long long free = FreeBytes(linuxPath);
    if (free >= kFullBelow)
        return {};
    return "the disk holding " + linuxPath + " is full (" + std::to_string(free >> 10) + " KiB free)";
}

bool WriteText(const std::string& linuxPath, const std::string& text)
{
    std::ofstream f(NativePath(linuxPath), std::ios::binary);
    f << text;
    return static_cast<bool>(f);
}

// Scratch folders of a program whose tests all passed are removed when it
// ends: a full run would otherwise leave gigabytes of disk images behind.
// A failed program keeps them for inspection, and so does every program
// when KV_KEEP_SCRATCH is set. Removed by the shell, not by the program:
// under wine a file with the read-only attribute refuses deletion.
struct ScratchList {
    std::mutex lock;
    std::vector<std::string> dirs;
};

ScratchList& Scratch()
{
    static ScratchList* list = new ScratchList; // outlives the listeners
    return *list;
}

class ScratchCleaner : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        if (!unit.Passed())
            return;
        const char* keep = std::getenv("KV_KEEP_SCRATCH");
        if (keep && *keep)
            return;
        std::vector<std::string> dirs;
        {
            std::lock_guard<std::mutex> guard(Scratch().lock);
            dirs.swap(Scratch().dirs);
        }
        if (dirs.empty())
            return;
        std::string quoted;
        for (const std::string& d : dirs)
            quoted += " " + ShellQuote(d);
        try {
            RunTool("chmod -R u+rwX" + quoted + " 2>/dev/null; rm -rf" + quoted);
        } catch (const std::exception&) {
            // The run has passed; leftovers only cost disk.
        }
    }
};

const bool g_cleanerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
    return true;
}();

} // namespace

std::string DiskFull(const std::string& linuxPath)
{
    return FullDisk(linuxPath);
}

std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string FixtureDir(const std::string& fixture)
{
    return Env("KV_TESTDATA") + "/" + fixture;
}

std::string FixtureFile(const std::string& fixture, const std::string& name)
{
    const std::string dir = FixtureDir(fixture);
    return name.empty() ? dir : dir + "/" + name;
}

std::string NativePath(const std::string& linuxPath)
{
#ifdef _WIN32
    if (linuxPath.empty() || linuxPath[0] != '/')
        return linuxPath;
    std::string p = "Z:" + linuxPath;
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
#else
    return linuxPath;
#endif
}

std::u16string NativePathU16(const std::string& linuxPath)
{
    // Test paths are ASCII.
    std::string n = NativePath(linuxPath);
    return std::u16string(n.begin(), n.end());
}

std::string ScratchDir(const std::string& name)
{
    static int counter = 0;
    std::string base = Env("KV_TESTDATA") + "/scratch";
    std::string dir = base + "/" + name + "-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter);
    if (RunTool("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir)) != 0)
        throw std::runtime_error("cannot make scratch folder " + dir);
    std::lock_guard<std::mutex> guard(Scratch().lock);
    Scratch().dirs.push_back(dir);
    return dir;
}

int RunTool(const std::string& shellCommand, std::string* output)
{
    // The command goes through a script file, so no quoting layer of the
    // Windows command line stands between the test and the shell. Under
    // wine the started Linux process cannot be waited for, so the script
    // leaves its exit status in a file that appears only when it is done.
    static int counter = 0;
    std::string base = Env("KV_TESTDATA") + "/scratch";
    std::string stem = base + "/tool-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter);
    std::string script = stem + ".sh", out = stem + ".out", status = stem + ".status";
    std::string body = "cd " + ShellQuote(base) + " || exit 1\n(\n" + shellCommand + "\n) > " + ShellQuote(out) +
                       " 2>&1\necho $? > " + ShellQuote(status + ".tmp") + "\nmv " + ShellQuote(status + ".tmp") + " " +
                       ShellQuote(status) + "\n";

#ifdef _WIN32
    CreateDirectoryA(NativePath(Env("KV_TESTDATA")).c_str(), nullptr);
    CreateDirectoryA(NativePath(base).c_str(), nullptr);
    if (!WriteText(script, body))
        throw std::runtime_error("cannot write " + script + " " + FullDisk(base));
    std::wstring cmd = L"Z:\\bin\\sh " + std::wstring(script.begin(), script.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        throw std::runtime_error("cannot start /bin/sh");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::string code;
    int waits = 0;
    while ((code = ReadFileBytes(status)).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("tool did not finish: " + shellCommand);
        // A full disk leaves the status file unwritten: no waiting for it.
        if (++waits % 50 == 0)
            if (const std::string full = FullDisk(base); !full.empty())
                throw std::runtime_error(full + ": " + shellCommand);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
#else
    std::system(("mkdir -p " + ShellQuote(base)).c_str());
    if (!WriteText(script, body))
        throw std::runtime_error("cannot write " + script + " " + FullDisk(base));
    std::system(("sh " + ShellQuote(script)).c_str());
    std::string code = ReadFileBytes(status);
#endif
    if (code.empty() || code != "0\n")
        if (const std::string full = FullDisk(base); !full.empty())
            std::fprintf(stderr, "kvtest: %s, a tool failed: %s\n", full.c_str(), shellCommand.c_str());
    if (output)
        *output = ReadFileBytes(out);
    std::remove(NativePath(script).c_str());
    std::remove(NativePath(out).c_str());
    std::remove(NativePath(status).c_str());
    return code.empty() ? -1 : std::atoi(code.c_str());
}

std::string ReadFileBytes(const std::string& linuxPath)
{
    // One sized read: the byte-compare tests read whole disk images.
    std::ifstream f(NativePath(linuxPath), std::ios::binary | std::ios::ate);
    if (!f)
        return {};
    const std::streamoff size = f.tellg();
    if (size <= 0)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    f.seekg(0);
    f.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(f.gcount()));
    return bytes;
}

} // namespace kvtest
