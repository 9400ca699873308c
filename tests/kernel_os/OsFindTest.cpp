// Folder listings through the OS wrappers.
#include "kernel/os/OsFiles.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <map>

using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

std::map<std::u16string, sOsFindRecord> List(const CKString& folder)
{
    std::map<std::u16string, sOsFindRecord> items;
    sOsFindRecord r;
    OsHandle search = OsFindFirstFile(folder, r);
    if (!search)
        return items;
    do
        items[r.name.c_str()] = r;
    while (OsFindNextFile(search, r));
    OsFindClose(search);
    return items;
}

} // namespace

TEST(OsFind, ListsEveryItemWithItsFacts)
{
    Scratch s("os-find");
    Tool("cd " + Quote(s.Linux("")) +
         " && printf 12345 > data.bin && printf x > .profile && mkdir sub && printf yy > ro.txt && chmod a-w ro.txt"
         " && touch -d '2010-05-06 07:08:10 UTC' data.bin");

    // With and without the closing backslash.
    for (const CKString& folder : {s.Path(""), CKString((s.Native("") + u"\\").c_str())}) {
        std::map<std::u16string, sOsFindRecord> items = List(folder);
        ASSERT_EQ(items.count(u"data.bin"), 1u);
        ASSERT_EQ(items.count(u".profile"), 1u);
        ASSERT_EQ(items.count(u"sub"), 1u);
        ASSERT_EQ(items.count(u"ro.txt"), 1u);
        // "." and ".." of a folder below the drive's top, and nothing else.
        EXPECT_EQ(items.size(), 6u);

        const sOsFindRecord& data = items[u"data.bin"];
        EXPECT_EQ(data.size, 5u);
        EXPECT_EQ(data.attributes & 0x17u, 0u);
        // The listing gives local time; the file was stamped in UTC.
        const long long local = ostest::UtcSeconds(2010, 5, 6, 7, 8, 10) + ostest::LocalOffsetSeconds();
        const long long listed = ostest::UtcSeconds(data.modified.year, data.modified.month, data.modified.day,
                                                    data.modified.hour, data.modified.minute, data.modified.second);
        EXPECT_EQ(listed, local);

        EXPECT_EQ(items[u".profile"].attributes & 0x2u, 0x2u); // a dot name is hidden
        EXPECT_EQ(items[u"sub"].attributes & 0x10u, 0x10u);
        EXPECT_EQ(items[u"sub"].size, 0u);
        EXPECT_EQ(items[u"ro.txt"].attributes & 0x1u, 0x1u); // no write permission: read-only
    }
}

TEST(OsFind, MissingFolderStartsNoListing)
{
    Scratch s("os-find-missing");
    sOsFindRecord r;
    EXPECT_EQ(OsFindFirstFile(s.Path("nothing"), r), nullptr);
    Tool("printf x > " + Quote(s.Linux("file")));
    EXPECT_EQ(OsFindFirstFile(s.Path("file"), r), nullptr);
    OsFindClose(nullptr);
}

TEST(OsFind, NamesBeyondAscii)
{
    Scratch s("os-find-utf");
    const std::u16string name = u"\u00c4rger \u20ac \U0001F600.txt";
    // Created through the system, seen by Linux under its UTF-8 name.
    ASSERT_EQ(OsCreateFile(CKString((s.Native("") + u"\\" + name).c_str()), 3), 0);
    EXPECT_EQ(Tool("ls " + Quote(s.Linux(""))), "\xc3\x84rger \xe2\x82\xac \xf0\x9f\x98\x80.txt");
    std::map<std::u16string, sOsFindRecord> items = List(s.Path(""));
    ASSERT_EQ(items.count(name), 1u);
    EXPECT_EQ(items[name].size, 3u);
}
