// The kernel file object over operating-system paths: path rules, lines,
// creation, times and the free file functions.
#include "kernel/volumes/CKFile.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <string>

using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

// Takes the length from the string itself, so a zero character inside it would still count in a
// comparison.
std::u16string U16(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

// Narrows each UTF-16 unit to one char, which is right only while the text is ASCII, as the digits
// and separators of a date are. The local keeps the buffer alive while both pointers into it are
// used.
std::string Utf8Time(const CKDateTime& t)
{
    const CKString text = t.ToText();
    return std::string(text.c_str(), text.c_str() + text.GetLength());
}

} // namespace

TEST(File, PathRules)
{
    struct Case {
        const char16_t* path;
        bool os;
        // One string serves as the expected value of both outputs. A result of false does not mean
        // empty forms: "c:x" comes back as it was given, while "ab" leaves both empty.
        const char16_t* form;
    } cases[] = {
        {u"c:\\x.txt", true, u"C:\\x.txt"},
        {u"D:\\dir\\f", true, u"D:\\dir\\f"},
        {u"\\\\server\\share\\f", true, u"\\\\server\\share\\f"},
        {u"1:\\dir\\f", false, u"1:\\dir\\f"}, // a kernel path; no kernel drive is listed here
        {u"c:x", false, u"c:x"},
        {u"ab", false, u""},
    };
    for (const Case& c : cases) {
        CKString kernelForm, osForm;
        EXPECT_EQ(CKFile::ResolvePath(c.path, kernelForm, osForm), c.os) << std::string(c.path, c.path + 4).size();
        EXPECT_EQ(U16(kernelForm), c.form);
        EXPECT_EQ(U16(osForm), c.form);
    }
    // Kernel paths without a kernel drive name nothing.
    CKFile f;
    // The code depends on how the file is opened: 2 with true, 15 with false.
    EXPECT_EQ(f.Open(u"1:\\dir\\f", true), 2);
    EXPECT_EQ(f.Open(u"1:\\dir\\f", false), 15);
    EXPECT_EQ(f.Create(u"1:\\dir\\f"), 15);
    EXPECT_FALSE(FileExists(u"1:\\dir\\f"));
    EXPECT_EQ(RemoveFile(u"1:\\dir\\f"), 15);
}

TEST(File, ReadLineCases)
{
    Scratch s("file-lines");
    struct Case {
        // The shell's printf decodes the escapes, so "\\351" becomes the byte 0xE9. A percent sign
        // or a single quote in a row would break the command.
        const char* bytes; // printf format
        // What successive ReadLine calls on one open file give. Text not ended by CR LF is still
        // returned, but with 38, so a caller must use the line before stopping.
        std::vector<std::pair<std::string, uint16_t>> lines;
    } cases[] = {
        {"ab\\r\\ncd", {{"ab", 0}, {"cd", 38}}},
        {"ab\\r\\n", {{"ab", 0}, {"", 38}}},
        {"", {{"", 38}}},
        {"a\\nb\\r\\n", {{"a\nb", 0}}},           // a lone LF stays in the line
        {"a\\rb\\r\\r\\n", {{"a\rb\r", 0}}},      // so does a lone CR
        {"t\\tab\\351\\377\\r\\n", {{"t\tab\xE9\xFF", 0}}},
        {"ok\\r\\nb\\001d\\r\\n", {{"ok", 0}, {"b", 13}}}, // a control byte
        {"z\\000", {{"z", 13}}},
    };
    for (const Case& c : cases) {
        Tool(std::string("printf '") + c.bytes + "' > " + Quote(s.Linux("lines.txt")));
        CKFile f;
        ASSERT_EQ(f.Open(s.Path("lines.txt"), true), 0);
        // Makes only as many calls as the row lists, so a row ending in 0 does not check the end
        // of the file.
        for (const auto& expected : c.lines) {
            CKString line;
            EXPECT_EQ(f.ReadLine(line), expected.second) << c.bytes;
            std::string got;
            for (uint32_t i = 0; i < line.GetLength(); ++i)
                got += static_cast<char>(line[i]);
            EXPECT_EQ(got, expected.first) << c.bytes;
        }
    }
    // The longest line is 4096 characters; one more is refused.
    for (const int n : {4096, 4097}) {
        // The braces send both outputs to one file. The CR LF is not counted: 4096 characters make
        // a file of 4098 bytes and still pass.
        Tool("{ head -c " + std::to_string(n) + " /dev/zero | tr '\\0' x; printf '\\r\\n'; } > " +
             Quote(s.Linux("long.txt")));
        CKFile f;
        ASSERT_EQ(f.Open(s.Path("long.txt"), true), 0);
        CKString line;
        EXPECT_EQ(f.ReadLine(line), n == 4096 ? 0 : 13) << n;
    }
    CKFile closed;
    CKString line;
    EXPECT_EQ(closed.ReadLine(line), 6);
}

TEST(File, CreationRefusesAnExistingPathAndLeavesItAlone)
{
    Scratch s("file-create");
    // The old date exposes a rewrite even if it left the same bytes.
    Tool("printf 'precious' > " + Quote(s.Linux("keep.txt")) + " && touch -d '2010-01-02 03:04:05' " +
         Quote(s.Linux("keep.txt")));
    CKDateTime t;
    t.Set(2004, 5, 6, 7, 8, 10);
    CKFile f;
    EXPECT_NE(f.CreateEx(s.Path("keep.txt"), 3, 0x20, t, t, t), 0);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_NE(f.Create(s.Path("keep.txt")), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("keep.txt")), "precious");
    EXPECT_EQ(Tool("date -r " + Quote(s.Linux("keep.txt")) + " '+%F %T'"), "2010-01-02 03:04:05");

    // With a size: the times are applied at Close.
    ASSERT_EQ(f.CreateEx(s.Path("sized.bin"), 4, 0x20, t, t, t), 0);
    EXPECT_EQ(f.Write("abcd", 4), 0);
    // Goes past the size of 4 given at creation, which is therefore no cap. Each character takes
    // one byte and no terminator follows: 4 + 2 = 6.
    EXPECT_EQ(f.WriteString(u"\u00E9!"), 0);
    uint64_t size = 0;
    EXPECT_EQ(f.GetSize(size), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("sized.bin")), "abcd\xE9!");
    EXPECT_EQ(Tool("date -r " + Quote(s.Linux("sized.bin")) + " '+%F %T'"), "2004-05-06 07:08:10");
    // Without a size: an empty file with its own times.
    ASSERT_EQ(f.CreateEx(s.Path("plain.bin"), -1, 0x20, t, t, t), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("plain.bin")), "");
    // The times passed in are not used here, so the year must differ from 2004.
    EXPECT_NE(Tool("date -r " + Quote(s.Linux("plain.bin")) + " '+%Y'"), "2004");
}

TEST(File, ClosedFilesAndPositions)
{
    Scratch s("file-ops");
    CKFile f;
    uint64_t value = 0;
    char buf[4];
    EXPECT_EQ(f.Close(), 6);
    EXPECT_EQ(f.Read(buf, 1), 6);
    EXPECT_EQ(f.Write(buf, 1), 6);
    EXPECT_EQ(f.Seek(0), 6);
    EXPECT_EQ(f.GetSize(value), 6);
    EXPECT_EQ(f.GetPosition(value), 6);
    EXPECT_EQ(f.SetSize(1), 6);
    EXPECT_EQ(f.WriteString(u"x"), 6);
    // A closed file counts as being at its end, so a loop that runs until IsEof stops at once.
    EXPECT_TRUE(f.IsEof());
    EXPECT_EQ(f.GetHandle(), nullptr);

    Tool("printf 0123456789 > " + Quote(s.Linux("ten.bin")) + " && touch -d '2011-12-13 14:15:16' " +
         Quote(s.Linux("ten.bin")));
    ASSERT_EQ(f.Open(s.Path("ten.bin"), false), 0);
    EXPECT_NE(f.GetHandle(), nullptr);
    EXPECT_EQ(Utf8Time(f.GetTime()), "12/13/2011 14:15:16");
    EXPECT_EQ(f.Seek(8), 0);
    EXPECT_FALSE(f.IsEof());
    EXPECT_EQ(f.Read(buf, 2), 0);
    // The end shows as soon as the last byte is read (8 + 2 = 10), before any read fails. The next
    // Read gives 0xFFFF, not the 38 of ReadLine.
    EXPECT_TRUE(f.IsEof());
    EXPECT_EQ(f.Read(buf, 1), 0xFFFF);
    // Cuts the file while the position, 10, lies beyond the new end; the first four bytes stay.
    EXPECT_EQ(f.SetSize(4), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("ten.bin")), "0123");
    EXPECT_EQ(f.Open(s.Path("missing.bin"), true), 2);
    EXPECT_FALSE(f.IsOpen());
}

TEST(File, FreeFunctionsOnSystemPaths)
{
    Scratch s("file-free");
    CKDateTime t;
    t.Set(2005, 6, 7, 8, 9, 10);
    EXPECT_EQ(CreateFolder(s.Path("dir"), 0, t, t, t), 0);
    EXPECT_TRUE(FolderExists(s.Path("dir")));
    EXPECT_FALSE(FileExists(s.Path("dir")));
    // Must come before a file is made in the folder, since a new entry changes the folder's
    // modification time.
    EXPECT_EQ(Tool("date -r " + Quote(s.Linux("dir")) + " '+%F %T'"), "2005-06-07 08:09:10");
    EXPECT_NE(CreateFolder(s.Path("dir"), 0, t, t, t), 0);
    CKFile f;
    ASSERT_EQ(f.Create(s.Path("dir/f")), 0);
    // Closed before the removal below, because Windows can refuse to delete a file that is still
    // open.
    f.Close();
    EXPECT_TRUE(FileExists(s.Path("dir/f")));
    EXPECT_FALSE(FolderExists(s.Path("dir/f")));
    EXPECT_EQ(RemoveFile(s.Path("dir/f")), 0);
    EXPECT_FALSE(FileExists(s.Path("dir/f")));
    // A missing file gives 2, unlike the 15 for a path whose drive is unknown.
    EXPECT_EQ(RemoveFile(s.Path("dir/f")), 2);
}
