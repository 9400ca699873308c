/*
 * Runs dd and cp through the shell to read or copy images apart from the kernel's own code, and
 * turns Linux paths into program paths. A failed tool marks the test as failed, but the helpers
 * still return.
 */
#include "tests/support/ImageFiles.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace kvtest {

std::string DdSectors(const std::string& linuxPath, uint64_t first, uint64_t count, const std::string& scratchName)
{
    const std::string out = ScratchDir(scratchName) + "/sectors.bin";
    const std::string command = "dd if=" + ShellQuote(linuxPath) + " of=" + ShellQuote(out) + " bs=512 skip=" +
                                std::to_string(first) + " count=" + std::to_string(count) + " status=none";
    EXPECT_EQ(RunTool(command), 0) << command;
    return ReadFileBytes(out);
}

std::string ScratchCopyOf(const std::string& linuxPath, const std::string& scratchName)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    const size_t slash = linuxPath.rfind('/');
    const std::string copy = ScratchDir(scratchName) + "/" + linuxPath.substr(slash + 1);
    EXPECT_EQ(RunTool("cp --sparse=always " + ShellQuote(linuxPath) + " " + ShellQuote(copy)), 0);
    return copy;
}

CKString ProgramPath(const std::string& linuxPath)
{
#ifdef _WIN32
    return CKString(NativePathU16(linuxPath).c_str());
#else
    std::u16string p = u"Z:";
    for (char c : linuxPath)
        p += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return CKString(p.c_str());
#endif
}

} // namespace kvtest
