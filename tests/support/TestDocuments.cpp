// Every test program carries this: the program's documents folder, where
// the program under test puts backups, images, scan results, recovered
// files and sessions by default, is one of the test program's own
// (KV_DOCUMENTS, set where the test is registered): made empty before the
// first test, emptied after each test that left something in it, removed
// when the program ends with every test passed (kept with KV_KEEP_SCRATCH).
// So no test leaves a file in the user's documents, and none finds a file
// an earlier test or run left there.
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

// The folder as a Linux path; empty when the program runs without one, or
// with one outside the test data (that one is never emptied).
std::string DocumentsDir()
{
    const char* value = std::getenv("KV_DOCUMENTS");
    const char* data = std::getenv("KV_TESTDATA");
    if (!value || !*value || !data || !*data)
        return {};
    std::string dir = value;
#ifdef _WIN32
    // Z: is the Linux root under wine.
    if (dir.size() < 3 || (dir[0] != 'Z' && dir[0] != 'z') || dir[1] != ':')
        return {};
    dir.erase(0, 2);
    for (char& c : dir)
        if (c == '\\')
            c = '/';
#endif
    const size_t n = std::strlen(data);
    if (dir.compare(0, n, data) != 0 || dir.size() <= n + 1 || dir[n] != '/')
        return {};
    return dir;
}

bool HasEntries(const std::string& dir)
{
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((kvtest::NativePath(dir) + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool any = false;
    do {
        any = std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0;
    } while (!any && ::FindNextFileA(h, &found));
    ::FindClose(h);
    return any;
#else
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            any = true;
            break;
        }
    ::closedir(d);
    return any;
#endif
}

class DocumentsKeeper : public ::testing::EmptyTestEventListener {
public:
    explicit DocumentsKeeper(std::string dir) : m_dir(std::move(dir)) {}

private:
    void OnTestProgramStart(const ::testing::UnitTest&) override { Empty(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (HasEntries(m_dir))
            Empty();
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        const char* keep = std::getenv("KV_KEEP_SCRATCH");
        if (unit.Passed() && !(keep && *keep))
            Run("rm -rf " + kvtest::ShellQuote(m_dir));
    }
    // Removed by the shell: under wine a read-only file refuses deletion.
    void Empty()
    {
        const std::string q = kvtest::ShellQuote(m_dir);
        if (Run("chmod -R u+rwX " + q + " 2>/dev/null; rm -rf " + q + " && mkdir -p " + q) != 0)
            std::fprintf(stderr, "cannot make the documents folder %s empty\n", m_dir.c_str());
    }
    static int Run(const std::string& command)
    {
        try {
            return kvtest::RunTool(command);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return -1;
        }
    }
    std::string m_dir;
};

const bool g_documentsKept = [] {
    const std::string dir = DocumentsDir();
    if (dir.empty())
        return false;
    ::testing::UnitTest::GetInstance()->listeners().Append(new DocumentsKeeper(dir));
    return true;
}();

} // namespace
