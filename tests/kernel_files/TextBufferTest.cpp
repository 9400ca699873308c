// The text store: sections, keys and escapes in memory, and files in its
// four encodings made (and checked) by iconv.
#include "kernel/volumes/CKTextBuffer.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <string>

using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

std::u16string U16(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

// The descriptor in UTF-8, with characters that ANSI (Latin-1 on the host,
// the Western code page under wine) holds too.
const char kDescriptorUtf8[] = "[PARAMS]\r\nNAME=Caf\xC3\xA9 \xC3\xBC\r\nSIZE=1024\r\n[FILES]\r\nimg.001\r\n";
const char16_t kDescriptor[] = u"[PARAMS]\r\nNAME=Caf\u00E9 \u00FC\r\nSIZE=1024\r\n[FILES]\r\nimg.001\r\n";

void WriteUtf8Source(const Scratch& s)
{
    Tool("printf '%s' " + Quote(kDescriptorUtf8) + " > " + Quote(s.Linux("src.txt")));
}

} // namespace

TEST(TextBuffer, SectionsAndKeysIgnoreCaseOfLetters)
{
    CKTextBuffer t;
    t.SetText(u"[params]\r\nname=x\r\n[Other]\r\nNAME=y\r\n");
    EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"NAME", nullptr)), u"x");
    EXPECT_EQ(U16(t.GetValue(u"OTHER", u"name", nullptr)), u"y");
    EXPECT_EQ(U16(t.GetValue(u"MISSING", u"NAME", nullptr)), u"");
    EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"SIZE", nullptr)), u"");
    uint32_t start = 0, end = 0;
    EXPECT_FALSE(t.FindSection(u"", start, end));
    EXPECT_FALSE(t.FindSection(u"NONE", start, end));
    EXPECT_EQ(start, t.GetLength());
    EXPECT_EQ(end, t.GetLength());
    ASSERT_TRUE(t.FindSection(u"PARAMS", start, end));
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 18u); // the next line that begins with "["
}

TEST(TextBuffer, SettingAddsSectionAndKeyThenReplacesOnlyTheValue)
{
    CKTextBuffer t;
    t.SetText(u"[A]\r\nX=1\r\n");
    EXPECT_EQ(t.SetValue(u"B", u"KEY", u"v1", kTextEscape), 1);
    EXPECT_EQ(U16(t.GetText()), u"[A]\r\nX=1\r\n[B]\r\nKEY=v1\r\n");
    EXPECT_EQ(t.SetValue(u"b", u"key", u"longer value", kTextEscape), 1);
    EXPECT_EQ(U16(t.GetText()), u"[A]\r\nX=1\r\n[B]\r\nKEY=longer value\r\n");
    // A new key goes to the end of its section, before the next one.
    EXPECT_EQ(t.SetValue(u"A", u"Y", u"2", nullptr), 1);
    EXPECT_EQ(U16(t.GetText()), u"[A]\r\nX=1\r\nY=2\r\n[B]\r\nKEY=longer value\r\n");
    EXPECT_EQ(t.SetValueInt(u"A", u"N", -42), 1);
    EXPECT_EQ(U16(t.GetValue(u"A", u"N", kTextEscape)), u"-42");
    // An empty key stands for the whole body.
    EXPECT_EQ(t.SetValue(u"B", u"", u"one\r\ntwo", nullptr), 1);
    EXPECT_EQ(U16(t.GetText()), u"[A]\r\nX=1\r\nY=2\r\nN=-42\r\n[B]\r\none\r\ntwo\r\n");
    // A text whose last line has no line end still gets whole lines.
    t.SetText(u"[A]\r\nX=1");
    EXPECT_EQ(t.SetValue(u"A", u"Y", u"2", nullptr), 1);
    EXPECT_EQ(t.SetValue(u"C", u"Z", u"3", nullptr), 1);
    EXPECT_EQ(U16(t.GetText()), u"[A]\r\nX=1\r\nY=2\r\n[C]\r\nZ=3\r\n");
}

TEST(TextBuffer, ControlCharactersAreEscapedAndRestored)
{
    CKTextBuffer t;
    EXPECT_EQ(t.SetValue(u"S", u"K", u"a\r\nb\x01\x1F", kTextEscape), 1);
    EXPECT_EQ(U16(t.GetText()), u"[S]\r\nK=a&#x0D;&#x0A;b&#x01;&#x1F;\r\n");
    EXPECT_EQ(U16(t.GetValue(u"S", u"K", kTextEscape)), u"a\r\nb\x01\x1F");
    // Without the pattern the raw value comes back; a broken pattern is text.
    EXPECT_EQ(U16(t.GetValue(u"S", u"K", nullptr)), u"a&#x0D;&#x0A;b&#x01;&#x1F;");
    t.SetText(u"[S]\r\nK=&#x41;&#x4;&#x6a;&#x\r\n");
    EXPECT_EQ(U16(t.GetValue(u"S", u"K", kTextEscape)), u"A&#x4;j&#x");
    // The pattern's lead is escaped too, so text that looks like an escape
    // comes back as it was written.
    CKTextBuffer u;
    EXPECT_EQ(u.SetValue(u"S", u"K", u"R&D &#x41; &", kTextEscape), 1);
    EXPECT_EQ(U16(u.GetValue(u"S", u"K", nullptr)), u"R&#x26;D &#x26;#x41; &#x26;");
    EXPECT_EQ(U16(u.GetValue(u"S", u"K", kTextEscape)), u"R&D &#x41; &");
}

TEST(TextBuffer, BracketsAndKeysInsideValuesStayValues)
{
    // Values that look like a header or a key line, with and without escapes.
    const char16_t* values[] = {u"[PARAMS]", u"x [FILES] y", u"SIZE=1", u"a\r\n[FILES]\r\nSIZE=9", u"[", u"NAME="};
    for (const char16_t* pattern : {kTextEscape, static_cast<const char16_t*>(nullptr)}) {
        for (const char16_t* value : values) {
            const bool needsEscape = std::u16string(value).find(u'\r') != std::u16string::npos;
            if (needsEscape && !pattern)
                continue; // a raw line end would end the value: callers escape
            CKTextBuffer t;
            t.SetText(kDescriptor);
            ASSERT_EQ(t.SetValue(u"PARAMS", u"NOTE", value, pattern), 1);
            EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"NOTE", pattern)), value);
            EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"SIZE", nullptr)), u"1024") << U16(t.GetText()).size();
            EXPECT_EQ(U16(t.GetValue(u"FILES", u"", nullptr)), u"img.001\r\n");
            // Keys are found at line starts only: "E=" inside NAME= is no key E.
            EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"E", nullptr)), u"");
            EXPECT_EQ(t.SetValue(u"PARAMS", u"NOTE", u"plain", pattern), 1);
            EXPECT_EQ(U16(t.GetValue(u"PARAMS", u"NOTE", pattern)), u"plain");
        }
    }
}

TEST(TextBuffer, ValueOfALineEndedByLineFeedKeepsTheNextHeader)
{
    // A file written with bare line feeds: the value runs to the next CR,
    // here the section's end. Setting it replaces the value, not the line
    // feeds that put the next header at a line start.
    const struct {
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        {u"[A]\nX=1\n[B]\nY=2\n", u"[A]\nX=new\n[B]\nY=2\n"},
        {u"[A]\r\nX=1\n\n[B]\r\nY=2\r\n", u"[A]\r\nX=new\n\n[B]\r\nY=2\r\n"},
        {u"[A]\nX=1\nZ=3\n", u"[A]\nX=new\n"},
        {u"[A]\nX=1\n", u"[A]\nX=new\n"},
    };
    for (const auto& c : cases) {
        CKTextBuffer t;
        t.SetText(c.before);
        ASSERT_EQ(t.SetValue(u"A", u"X", u"new", kTextEscape), 1);
        EXPECT_EQ(U16(t.GetText()), c.after);
    }
}

TEST(TextBuffer, TextNeverGrowsPastItsLimit)
{
    CKTextBuffer t;
    const std::u16string big(40000, u'x');
    ASSERT_EQ(t.SetValue(u"A", u"K", big.c_str(), nullptr), 1);
    const std::u16string before = U16(t.GetText());
    // 40000 more would pass 65535: refused, nothing changed.
    EXPECT_EQ(t.SetValue(u"B", u"K", big.c_str(), nullptr), 0);
    EXPECT_EQ(U16(t.GetText()), before);
    // Up to the limit exactly is fine: "[B]" CR LF "K=" CR LF take 9 units.
    const uint32_t room = CKTextBuffer::kMaxLength - t.GetLength() - 9;
    EXPECT_EQ(t.SetValue(u"B", u"K", std::u16string(room + 1, u'y').c_str(), nullptr), 0);
    EXPECT_EQ(t.SetValue(u"B", u"K", std::u16string(room, u'y').c_str(), nullptr), 1);
    EXPECT_EQ(t.GetLength(), CKTextBuffer::kMaxLength);
    EXPECT_EQ(t.SetValue(u"B", u"K2", u"", nullptr), 0);
}

TEST(TextBuffer, TheFourEncodingsMadeByIconvReadTheSame)
{
    Scratch s("text-encodings");
    WriteUtf8Source(s);
    const std::string src = Quote(s.Linux("src.txt"));
    Tool("iconv -f UTF-8 -t LATIN1 " + src + " > " + Quote(s.Linux("ansi.txt")));
    Tool("{ printf '\\377\\376'; iconv -f UTF-8 -t UTF-16LE " + src + "; } > " + Quote(s.Linux("le.txt")));
    Tool("{ printf '\\376\\377'; iconv -f UTF-8 -t UTF-16BE " + src + "; } > " + Quote(s.Linux("be.txt")));
    Tool("{ printf '\\357\\273\\277'; cat " + src + "; } > " + Quote(s.Linux("utf8.txt")));
    const struct {
        const char* file;
        uint32_t encoding;
    } files[] = {{"ansi.txt", 1}, {"le.txt", 2}, {"be.txt", 3}, {"utf8.txt", 4}};
    for (const auto& f : files) {
        CKTextBuffer t;
        ASSERT_EQ(t.Load(s.Path(f.file)), 0) << f.file;
        EXPECT_EQ(t.GetEncoding(), f.encoding) << f.file;
        EXPECT_EQ(U16(t.GetText()), kDescriptor) << f.file;
        EXPECT_EQ(U16(t.GetValue(u"params", u"name", kTextEscape)), u"Caf\u00E9 \u00FC") << f.file;

        // Saved again in its own encoding: the same bytes as iconv made.
        const std::string out = std::string("out-") + f.file;
        ASSERT_EQ(t.Save(s.Path(out), 0), 0) << f.file;
        EXPECT_EQ(kvtest::ReadFileBytes(s.Linux(out)), kvtest::ReadFileBytes(s.Linux(f.file))) << f.file;
    }
    // Requests 5-7: ANSI for pure ASCII text, else the Unicode form.
    CKTextBuffer t;
    t.SetText(u"[A]\r\nK=plain\r\n");
    ASSERT_EQ(t.Save(s.Path("auto.txt"), 7), 0);
    EXPECT_EQ(t.GetEncoding(), 1u);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("auto.txt")), "[A]\r\nK=plain\r\n");
    t.SetText(kDescriptor);
    ASSERT_EQ(t.Save(s.Path("auto.txt"), 7), 0);
    EXPECT_EQ(t.GetEncoding(), 4u);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("auto.txt")), kvtest::ReadFileBytes(s.Linux("utf8.txt")));
    ASSERT_EQ(t.Save(s.Path("auto.txt"), 6), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("auto.txt")), kvtest::ReadFileBytes(s.Linux("be.txt")));
    // An unknown request writes nothing.
    EXPECT_EQ(t.Save(s.Path("never.txt"), 8), 1);
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("never.txt")));
    // Characters from 0x800 on take three UTF-8 bytes, as iconv writes them.
    t.SetText(u"\u20AC\u00E9a");
    ASSERT_EQ(t.Save(s.Path("euro.txt"), 4), 0);
    Tool("printf '\\357\\273\\277' > " + Quote(s.Linux("euro-ref.txt")) + " && printf '\\342\\202\\254\\303\\251a' >> " +
         Quote(s.Linux("euro-ref.txt")));
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("euro.txt")), kvtest::ReadFileBytes(s.Linux("euro-ref.txt")));
}

TEST(TextBuffer, LoadSizeLimitAtItsEdge)
{
    Scratch s("text-size");
    Tool("head -c 65023 /dev/zero | tr '\\0' a > " + Quote(s.Linux("fits.txt")));
    Tool("head -c 65024 /dev/zero | tr '\\0' a > " + Quote(s.Linux("big.txt")));
    CKTextBuffer t;
    ASSERT_EQ(t.Load(s.Path("fits.txt")), 0);
    EXPECT_EQ(t.GetLength(), 65023u);
    EXPECT_EQ(t.Load(s.Path("big.txt")), 122);
    EXPECT_EQ(t.GetLength(), 0u);
    EXPECT_EQ(t.Load(s.Path("missing.txt")), 2);
    // Only the mark: empty text of that encoding.
    Tool("printf '\\357\\273\\277' > " + Quote(s.Linux("mark.txt")));
    ASSERT_EQ(t.Load(s.Path("mark.txt")), 0);
    EXPECT_EQ(t.GetLength(), 0u);
    EXPECT_EQ(t.GetEncoding(), 4u);
}

TEST(TextBuffer, BrokenUtf8IsRefused)
{
    Scratch s("text-utf8");
    const char* bodies[] = {
        "ab\\303",             // truncated two-byte sequence at the end
        "ab\\342\\202",        // truncated three-byte sequence
        "a\\342\\202b",        // three-byte sequence cut by an ASCII byte
        "a\\202b",             // stray continuation byte
        "\\360\\237\\230\\200", // four-byte sequence
        "\\300\\257",          // overlong "/"
        "\\340\\200\\257",     // overlong "/" in three bytes
    };
    for (const char* body : bodies) {
        Tool(std::string("printf '\\357\\273\\277") + body + "' > " + Quote(s.Linux("bad.txt")));
        CKTextBuffer t;
        t.SetText(u"[keep]");
        EXPECT_EQ(t.Load(s.Path("bad.txt")), 13) << body;
        EXPECT_EQ(t.GetLength(), 0u) << body;
        EXPECT_EQ(t.GetEncoding(), 1u) << body;
    }
}

TEST(TextBuffer, FailedSaveLeavesTheOldFileIntact)
{
    Scratch s("text-save-fail");
    Tool("printf 'old contents' > " + Quote(s.Linux("desc.txt")));
    CKTextBuffer t;
    t.SetText(kDescriptor);
    // Every name the new text could be written under is taken by a folder.
    Tool("cd " + Quote(s.Linux("")) + " && for n in $(seq 0 31); do mkdir desc.txt.~$n; done");
    EXPECT_NE(t.Save(s.Path("desc.txt"), 4), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("desc.txt")), "old contents");
    EXPECT_EQ(t.GetEncoding(), 1u);
    EXPECT_EQ(U16(t.GetText()), kDescriptor);

    // With free names the file is replaced and nothing is left beside it.
    Tool("rmdir " + Quote(s.Linux("desc.txt.~7")) + " " + Quote(s.Linux("desc.txt.~9")));
    ASSERT_EQ(t.Save(s.Path("desc.txt"), 1), 0);
    CKTextBuffer back;
    ASSERT_EQ(back.Load(s.Path("desc.txt")), 0);
    EXPECT_EQ(U16(back.GetText()), kDescriptor);
    EXPECT_EQ(Tool("cd " + Quote(s.Linux("")) + " && ls -p | grep -v / | tr '\\n' ' '"), "desc.txt ");
}
