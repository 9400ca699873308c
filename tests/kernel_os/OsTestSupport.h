#pragma once
// What the OS-layer tests share: a scratch folder seen both as a Linux path
// (for the Linux tools) and as the path the program opens, and small
// helpers around kvtest::RunTool.
#include "kernel/base/CKString.h"
#include "kernel/os/Win32Api.h"
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace ostest {

// A fresh scratch folder. On the host build it is reached through drive
// letter Q:, which also exercises the letter-to-folder table; under wine
// through wine's Z: drive. Q: is shared by all tests of the program (they
// run one after the other).
class Scratch {
public:
    explicit Scratch(const std::string& name) : linux_(kvtest::ScratchDir(name))
    {
#ifdef _WIN32
        base_ = kvtest::NativePathU16(linux_);
#else
        // Q: is the folder above, so the scratch folder is an ordinary one
        // (listed with "." and ".." like under wine), not a drive's top.
        const size_t cut = linux_.find_last_of('/');
        PosixSetDriveFolder(u'Q', linux_.substr(0, cut).c_str());
        const std::string leaf = linux_.substr(cut + 1);
        base_ = u"Q:\\" + std::u16string(leaf.begin(), leaf.end());
#endif
    }

    // Linux path of a relative name ("a/b").
    std::string Linux(const std::string& rel) const { return rel.empty() ? linux_ : linux_ + "/" + rel; }

    // The program's path of a relative name, with backslashes.
    std::u16string Native(const std::string& rel) const
    {
        std::u16string p = base_;
        if (!rel.empty()) {
            p += u'\\';
            for (char c : rel)
                p += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
        }
        return p;
    }
    CKString Path(const std::string& rel) const { return CKString(Native(rel).c_str()); }

private:
    std::string linux_;
    std::u16string base_;
};

inline std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

// Runs a Linux tool and returns its output without the final newline.
inline std::string Tool(const std::string& command)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool(command, &out), 0) << command << "\n" << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline long long ToolNumber(const std::string& command) { return std::atoll(Tool(command).c_str()); }

inline bool LinuxExists(const std::string& linuxPath) { return kvtest::RunTool("test -e " + Quote(linuxPath)) == 0; }

// Seconds since 1970 of a calendar date taken as UTC.
inline long long UtcSeconds(int y, int m, int d, int hh, int mm, int ss)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe - 719468;
    return ((days * 24 + hh) * 60 + mm) * 60 + ss;
}

// The system's current offset of local time from UTC, in seconds, as its
// own FileTimeToLocalFileTime applies it.
inline long long LocalOffsetSeconds()
{
    FILETIME utc{}, local{};
    utc.dwHighDateTime = 0x01D00000; // some day in 2014; the offset is today's anyway
    if (!FileTimeToLocalFileTime(&utc, &local))
        return 0;
    const long long u = static_cast<long long>((static_cast<unsigned long long>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime);
    const long long l = static_cast<long long>((static_cast<unsigned long long>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
    return (l - u) / 10000000;
}

} // namespace ostest
