// Times and attributes written by the OS wrappers, read back through the
// listing, OsGetFileTime and the Linux tools. All CKDateTime values of the
// wrappers are local time; these tests also run in a zone away from UTC.
#include "kernel/os/OsFiles.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;
using ostest::ToolNumber;

namespace {

CKDateTime Date(int y, int m, int d, int hh, int mm, int ss)
{
    CKDateTime t;
    t.Set(static_cast<uint16_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d), static_cast<uint8_t>(hh),
          static_cast<uint8_t>(mm), static_cast<uint8_t>(ss));
    return t;
}

std::string Text(const CKDateTime& t)
{
    char b[32];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return b;
}

// The UTC seconds the system stores for a local date-time.
long long StoredSeconds(const CKDateTime& local)
{
    return ostest::UtcSeconds(local.year, local.month, local.day, local.hour, local.minute, local.second) -
           ostest::LocalOffsetSeconds();
}

long long Mtime(const std::string& linuxPath) { return ToolNumber("stat -c %Y " + Quote(linuxPath)); }
long long Atime(const std::string& linuxPath) { return ToolNumber("stat -c %X " + Quote(linuxPath)); }

bool FindInListing(const CKString& folder, const std::u16string& name, sOsFindRecord& found)
{
    sOsFindRecord r;
    OsHandle search = OsFindFirstFile(folder, r);
    if (!search)
        return false;
    bool hit = false;
    do {
        if (std::u16string(r.name.c_str()) == name) {
            found = r;
            hit = true;
        }
    } while (!hit && OsFindNextFile(search, r));
    OsFindClose(search);
    return hit;
}

// Writes a file with the given local times and checks that every reader
// sees them again: the listing, OsGetFileTime and stat.
void CheckRoundTrip(const Scratch& s, const std::string& name, const CKDateTime& accessed, const CKDateTime& modified)
{
    SCOPED_TRACE("offset " + std::to_string(ostest::LocalOffsetSeconds()) + " s, modified " + Text(modified));
    ASSERT_EQ(OsCreateFile(s.Path(name), 0), 0);
    OsHandle h = nullptr;
    ASSERT_EQ(OsOpenFile(s.Path(name), false, h), 0);
    ASSERT_EQ(OsWriteFile(h, 4, "data"), 0);
    ASSERT_EQ(OsCloseFileSetTimes(h, s.Path(name), 0x20, modified, accessed, modified), 0);

    EXPECT_EQ(Mtime(s.Linux(name)), StoredSeconds(modified));
    EXPECT_EQ(Atime(s.Linux(name)), StoredSeconds(accessed));

    sOsFindRecord r;
    ASSERT_TRUE(FindInListing(s.Path(""), std::u16string(name.begin(), name.end()), r));
    EXPECT_EQ(Text(r.modified), Text(modified));
    EXPECT_EQ(Text(r.accessed), Text(accessed));
    EXPECT_EQ(r.size, 4u);

    CKDateTime got;
    ASSERT_EQ(OsOpenFile(s.Path(name), true, h), 0);
    EXPECT_EQ(OsGetFileTime(h, got), 0);
    EXPECT_EQ(OsCloseFile(h), 0);
    EXPECT_EQ(Text(got), Text(modified));
}

} // namespace

TEST(OsTimes, WrittenTimesAreListedUnchanged)
{
    Scratch s("os-roundtrip");
    // One date in winter, one in summer.
    CheckRoundTrip(s, "winter.bin", Date(2020, 2, 29, 10, 20, 30), Date(2021, 1, 4, 5, 6, 8));
    CheckRoundTrip(s, "summer.bin", Date(2019, 7, 1, 0, 0, 0), Date(2022, 8, 31, 23, 59, 58));

    const char* tz = std::getenv("TZ");
    if (tz && std::string(tz).rfind("CET", 0) == 0) {
        // The zone run must really be away from UTC, or it proves nothing.
        const long long offset = ostest::LocalOffsetSeconds();
        EXPECT_TRUE(offset == 3600 || offset == 7200) << offset;
    }
#ifndef _WIN32
    // On the host the zone can change inside the run as well: a zone east of
    // UTC by a half hour, without daylight saving time.
    std::string saved = tz ? tz : "";
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
    EXPECT_EQ(ostest::LocalOffsetSeconds(), 5 * 3600 + 1800);
    CheckRoundTrip(s, "india.bin", Date(2020, 2, 29, 10, 20, 30), Date(2021, 1, 4, 5, 6, 8));
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

TEST(OsTimes, CloseAppliesTimesAndAttributesButNotHidden)
{
    Scratch s("os-close-attrs");
    const CKDateTime modified = Date(2021, 3, 4, 5, 6, 8);
    ASSERT_EQ(OsCreateFile(s.Path("f.bin"), 0), 0);
    OsHandle h = nullptr;
    ASSERT_EQ(OsOpenFile(s.Path("f.bin"), false, h), 0);
    ASSERT_EQ(OsWriteFile(h, 3, "abc"), 0);
    ASSERT_EQ(OsCloseFileSetTimes(h, s.Path("f.bin"), 0x1 | 0x2 | 0x4 | 0x20, modified, modified, modified), 0);

    // Linux sees the time and a file nobody may write.
    EXPECT_EQ(Mtime(s.Linux("f.bin")), StoredSeconds(modified));
    EXPECT_EQ(Tool("stat -c %A " + Quote(s.Linux("f.bin"))).find('w'), std::string::npos);
    EXPECT_EQ(Tool("ls " + Quote(s.Linux(""))), "f.bin");

    // The system sees read-only and system, not hidden.
    const DWORD a = GetFileAttributesW(AsWide(s.Native("f.bin").c_str()));
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    sOsFindRecord r;
    ASSERT_TRUE(FindInListing(s.Path(""), u"f.bin", r));
    EXPECT_EQ(r.attributes & 0x7u, 0x5u);
    EXPECT_EQ(Text(r.modified), Text(modified));

    // Read-only holds: the file can no longer be deleted or, on Windows and
    // on the host, opened for writing (wine lets a root user open it).
    EXPECT_EQ(OsDeleteFile(s.Path("f.bin")), 5);
#ifndef _WIN32
    EXPECT_EQ(OsOpenFile(s.Path("f.bin"), false, h), 5);
#endif
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("f.bin")), "abc");
}

TEST(OsTimes, TimesThatCannotBeConvertedAreLeftAsTheyWere)
{
    Scratch s("os-bad-times");
    const CKDateTime accessed = Date(2015, 6, 7, 8, 9, 10);
    const CKDateTime bad[] = {
        Date(1979, 12, 31, 23, 59, 58), // before DOS dates
        Date(2108, 1, 1, 0, 0, 0),      // after them
        Date(2020, 13, 1, 0, 0, 0),     // no such month
        Date(2021, 2, 29, 0, 0, 0),     // no such day
        Date(2020, 4, 31, 12, 0, 0),    // no such day
        Date(2020, 4, 1, 24, 0, 0),     // no such hour
        Date(2020, 4, 1, 12, 60, 0),    // no such minute
        Date(0, 1, 1, 0, 0, 0),         // the empty value
    };
    const long long before = ostest::UtcSeconds(2001, 2, 3, 4, 5, 6);
    int n = 0;
    for (const CKDateTime& t : bad) {
        SCOPED_TRACE(Text(t));
        std::string name = std::to_string(n++);
        name.insert(0, 1, 'f');
        Tool("printf x > " + Quote(s.Linux(name)) + " && touch -m -d @" + std::to_string(before) + " " +
             Quote(s.Linux(name)));
        OsHandle h = nullptr;
        ASSERT_EQ(OsOpenFile(s.Path(name), false, h), 0);
        EXPECT_EQ(OsCloseFileSetTimes(h, s.Path(name), 0x20, t, accessed, t), 0);
        EXPECT_EQ(Mtime(s.Linux(name)), before);
        EXPECT_EQ(Atime(s.Linux(name)), StoredSeconds(accessed));
    }
}

TEST(OsTimes, FolderIsCreatedWithItsTimes)
{
    Scratch s("os-folder");
    const CKDateTime modified = Date(2012, 12, 12, 12, 12, 12);
    const CKDateTime accessed = Date(2013, 1, 2, 3, 4, 6);
    ASSERT_EQ(OsCreateFolder(s.Path("made"), modified, accessed, modified), 0);
    EXPECT_EQ(Tool("test -d " + Quote(s.Linux("made")) + " && echo yes"), "yes");
    EXPECT_EQ(Mtime(s.Linux("made")), StoredSeconds(modified));
    sOsFindRecord r;
    ASSERT_TRUE(FindInListing(s.Path(""), u"made", r));
    EXPECT_EQ(Text(r.modified), Text(modified));
    EXPECT_EQ(r.attributes & 0x10u, 0x10u);

    // A bad time leaves that time alone but still makes the folder.
    ASSERT_EQ(OsCreateFolder(s.Path("made2"), Date(1970, 1, 1, 0, 0, 0), accessed, Date(2020, 2, 30, 0, 0, 0)), 0);
    EXPECT_EQ(Tool("test -d " + Quote(s.Linux("made2")) + " && echo yes"), "yes");

    EXPECT_EQ(OsCreateFolder(s.Path("made"), modified, modified, modified), 183);
    EXPECT_EQ(OsCreateFolder(s.Path("nodir/sub"), modified, modified, modified), 3);
}
