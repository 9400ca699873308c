/*
 * Checks the everyday behaviour of CKString: buffer growth, construction and joining, writing
 * units in place, comparing, editing, and converting to ANSI text, integers and short file names.
 * Most tests reuse one string through many steps, so a check often depends on the contents or
 * capacity left by the lines above it. Text gives the contents for comparison, and ExpectSound is
 * called after steps that reshape the buffer.
 */
#include "kernel/base/CKString.h"
#include "tests/kernel_base/StringChecks.h"

#include <gtest/gtest.h>

#include <string>

using kvtest::ExpectSound;
using kvtest::Shown;
using kvtest::Text;

TEST(CKString, CapacityFollowsLength)
{
    CKString s;
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetCapacity(), 16);
    EXPECT_EQ(s.c_str()[0], 0);

    s = u"123456789012345"; // 15 units still fit
    EXPECT_EQ(s.GetCapacity(), 16);
    // Capacity counts the terminator and grows in steps of 16: 15 + 1 fits in 16, while 16 + 1
    // needs 32.
    s = u"1234567890123456"; // 16 do not
    EXPECT_EQ(s.GetCapacity(), 32);
    EXPECT_EQ(s.GetLength(), 16);
    s = u"ab"; // shrinking keeps the buffer
    EXPECT_EQ(s.GetCapacity(), 32);
    ExpectSound(s);

    // A copy is sized by the text, not by the source's buffer, so two units need only 16.
    const CKString copy(s);
    EXPECT_EQ(Text(copy), u"ab");
    EXPECT_EQ(copy.GetCapacity(), 16);
}

TEST(CKString, ConstructionAssignmentAndConcatenation)
{
    EXPECT_EQ(Text(CKString(u"abc")), u"abc");
    EXPECT_EQ(Text(CKString("abc")), u"abc");
    EXPECT_EQ(Text(CKString(u"ab", u"cd")), u"abcd");
    // The casts choose between the wide and the ANSI constructor; a null pointer gives an empty
    // string in both.
    EXPECT_EQ(Text(CKString(static_cast<const char16_t*>(nullptr))), u"");
    EXPECT_EQ(Text(CKString(static_cast<const char*>(nullptr))), u"");

    CKString s(u"x");
    s = "ansi";
    EXPECT_EQ(Text(s), u"ansi");
    s += u"";
    EXPECT_EQ(Text(s), u"ansi");
    s += CKString(u"!");
    EXPECT_EQ(Text(s), u"ansi!");

    EXPECT_EQ(Text(u"a" + CKString(u"b")), u"ab");
    EXPECT_EQ(Text(CKString(u"a") + u"b"), u"ab");
    EXPECT_EQ(Text(CKString(u"a") + CKString(u"b")), u"ab");

    // Sources inside the string itself survive the reallocation.
    CKString self(u"0123456789abcdef");
    self += self;
    EXPECT_EQ(Text(self), u"0123456789abcdef0123456789abcdef");
    // The source is the last two units, "ef". The append writes over the terminator that ends it,
    // so the length must be measured before copying.
    self += self.c_str() + 30;
    EXPECT_EQ(Text(self), u"0123456789abcdef0123456789abcdefef");
    // The 18 units from index 16 move to the front of the same buffer, and the two ranges overlap.
    self = self.c_str() + 16;
    EXPECT_EQ(Text(self), u"0123456789abcdefef");
    self = self;
    EXPECT_EQ(Text(self), u"0123456789abcdefef");
    ExpectSound(self);
}

TEST(CKString, AccessAndPrimitives)
{
    CKString s(u"abc");
    EXPECT_EQ(s[0], u'a');
    EXPECT_EQ(s[2], u'c');
    EXPECT_EQ(s[3], 0);
    // Reading at or past the length yields 0 rather than touching memory outside the buffer.
    EXPECT_EQ(s[60000], 0);
    EXPECT_TRUE(s.SetAt(1, u'B'));
    // Index 3 is the terminator's place, so SetAt refuses it and changes nothing.
    EXPECT_FALSE(s.SetAt(3, u'x'));
    EXPECT_EQ(Text(s), u"aBc");
    EXPECT_EQ(s.GetBuffer(), s.c_str());

    // Building a text unit by unit: SetLength makes the room.
    CKString b;
    EXPECT_EQ(b.SetLength(40), 40);
    EXPECT_EQ(b.GetCapacity(), 48);
    ExpectSound(b);
    b.PutChars(u"hello", 5, false, 0);
    // These are w and o with their bytes swapped: 0x0077 becomes 0x7700.
    const char16_t swapped[] = {0x7700, 0x6F00};
    b.PutChars(swapped, 2, true, 5);
    b.PutAnsiChars("rld", 3, 7);
    // The text was built in 5 + 2 + 3 = 10 units; this cuts off the unused rest of the 40.
    b.SetLength(10);
    EXPECT_EQ(Text(b), u"helloworld");
    // With a null source and a count of 0, PutChars writes a unit 0 at the given position.
    b.PutChars(nullptr, 0, false, 4);
    EXPECT_EQ(b[4], 0);
    // Writes never reach past the length.
    b.SetLength(3);
    // With a length of 3, only X and Y land, at 1 and 2. Q then replaces Y, and the Z at index 3
    // is dropped.
    b.PutChars(u"XYZW", 4, false, 1);
    b.PutAnsiChars("QRST", 4, 2);
    b.PutChars(u"Z", 1, false, 3);
    EXPECT_EQ(Text(b), u"hXQ");
    ExpectSound(b);

    // Overlapping sources: later units are read before they are overwritten.
    CKString o(u"ABCD");
    // The target lies one unit after the source, so a plain forward copy would read units it had
    // already overwritten.
    o.PutChars(o.c_str(), 3, true, 1);
    EXPECT_EQ(Text(o), (std::u16string{u'A', 0x4100, 0x4200, 0x4300}));
    // Now the target lies before the source, which needs the opposite copying order. Swapping
    // again restores A, B and C, and the last unit keeps its swapped form.
    o.PutChars(o.c_str() + 1, 3, true, 0);
    EXPECT_EQ(Text(o), (std::u16string{u'A', u'B', u'C', 0x4300}));

    // The second argument caps the count: the result is the smaller of the text's length and the
    // cap, and 0 for null.
    EXPECT_EQ(CKString::WideLength(u"abcd", 3), 3u);
    EXPECT_EQ(CKString::WideLength(u"ab", 10), 2u);
    EXPECT_EQ(CKString::WideLength(nullptr, 10), 0u);
    EXPECT_EQ(CKString::AnsiLength("abcd", 2), 2u);
    EXPECT_EQ(CKString::AnsiLength(nullptr, 2), 0u);
}

TEST(CKString, Comparisons)
{
    const CKString abc(u"abc");
    EXPECT_TRUE(abc.IsEqual(u"abc"));
    EXPECT_FALSE(abc.IsEqual(u"ab"));
    EXPECT_FALSE(abc.IsEqual(u"abcd"));
    EXPECT_FALSE(abc.IsEqual(u"ABC"));
    EXPECT_TRUE(CKString().IsEqual(nullptr));
    EXPECT_TRUE(abc.IsEqualAnsi("abc"));
    EXPECT_FALSE(abc.IsEqualAnsi("abd"));

    // A unit 0 inside the text does not make it equal to its first part.
    CKString inner(u"abcd");
    inner.PutChars(nullptr, 0, false, 2);
    // The length is still 4, so a comparison that stopped at the 0 would wrongly report a match.
    EXPECT_FALSE(inner.IsEqual(u"ab"));

    EXPECT_LT(abc.CompareNoCase(u"ABD", 3), 0);
    // When the shared part matches, the result is the difference in length: 3 - 2 = 1 here, and 3
    // - 5 = -2 below.
    EXPECT_EQ(abc.CompareNoCase(u"ABC", 2), 1);
    EXPECT_EQ(abc.CompareNoCase(u"ABC", 3), 0);
    EXPECT_EQ(abc.CompareNoCase(u"ABCDE", 5), -2);
    // Differing units are compared in upper case, so c against d gives 'C' - 'D', which is -1.
    EXPECT_EQ(abc.CompareNoCase(u"abd", 3), u'C' - u'D');
    // A null text counts as empty whatever count is passed, so the result is 3 - 0.
    EXPECT_EQ(abc.CompareNoCase(nullptr, 5), 3);

    EXPECT_TRUE(abc.StartsWithNoCase(u""));
    EXPECT_TRUE(abc.StartsWithNoCase(nullptr));
    EXPECT_TRUE(abc.StartsWithNoCase(u"AB"));
    EXPECT_TRUE(abc.StartsWithNoCase(u"aBc"));
    EXPECT_FALSE(abc.StartsWithNoCase(u"abcd"));
    EXPECT_FALSE(abc.StartsWithNoCase(u"b"));

    CKString path(u"\\\\?\\Volume");
    EXPECT_TRUE(path.RemovePrefixNoCase(u"\\\\?\\"));
    EXPECT_EQ(Text(path), u"Volume");
    // A prefix that does not match leaves the text alone, so the next call can still remove all of
    // it.
    EXPECT_FALSE(path.RemovePrefixNoCase(u"x"));
    EXPECT_TRUE(path.RemovePrefixNoCase(u"VOLUME"));
    EXPECT_EQ(Text(path), u"");

    EXPECT_EQ(abc.Find(u'b'), 1);
    EXPECT_EQ(abc.Find(u'z'), -1);
    // The terminator is not part of the text, so searching for 0 finds nothing.
    EXPECT_EQ(abc.Find(0), -1);
    EXPECT_EQ(CKString().Find(u'a'), -1);
}

TEST(CKString, Edits)
{
    CKString s(u"ABCDEF");
    // The count may exceed what is left; it then means the rest of the text.
    s.Mid(3, 0xFFFF);
    EXPECT_EQ(Text(s), u"DEF");
    s = u"ABCDEF";
    // A start equal to the length is allowed and leaves an empty string.
    s.Mid(6, 1);
    EXPECT_EQ(Text(s), u"");
    s = u"ABCDEF";
    s.Mid(1, 2);
    EXPECT_EQ(Text(s), u"BC");
    s.Mid(0, 0);
    EXPECT_EQ(Text(s), u"");

    s = u"  a b\t ";
    // Only spaces are trimmed: the tab stays, and so the space before it would too.
    s.Trim();
    EXPECT_EQ(Text(s), u"a b\t");
    s = u"   ";
    s.Trim();
    EXPECT_EQ(Text(s), u"");

    s = u"Mixed Case \u00C4\u00E4 123";
    s.MakeUpper();
    EXPECT_EQ(Text(s), u"MIXED CASE \u00C4\u00E4 123");
    s.MakeLower();
    EXPECT_EQ(Text(s), u"mixed case \u00C4\u00E4 123");

    s = u"C:\\dir\\file.txt";
    EXPECT_EQ(Text(s.CutAfterLast(u'\\')), u"C:\\dir\\");
    EXPECT_EQ(Text(s), u"C:\\dir\\");
    // Without the separator nothing is kept, not the whole text.
    EXPECT_EQ(Text(s.CutAfterLast(u'/')), u"");

    s = u"abcdef";
    EXPECT_EQ(s.Resize(3, u'x'), 3);
    EXPECT_EQ(Text(s), u"abc");
    // A fill unit of 0 does not lengthen the text, so the length stays 3.
    EXPECT_EQ(s.Resize(6, 0), 3);
    EXPECT_EQ(s.Resize(20, u'.'), 20);
    EXPECT_EQ(Text(s), u"abc.................");
    ExpectSound(s);

    s = u"x";
    const char16_t be[] = {0x4100, 0x4200, 0x4300, 0};
    s.AppendN(be, 2, true);
    EXPECT_EQ(Text(s), u"xAB");
    s.AppendN(u"cdef", 2, false);
    EXPECT_EQ(Text(s), u"xABcd");
    // The source ends at its first unit 0 even though the count is 3, so nothing is added.
    s.AppendN(u"\0zz", 3, false);
    s.AppendN(nullptr, 3, false);
    EXPECT_EQ(Text(s), u"xABcd");
    s.AppendAnsiN("ghij", 3);
    s.AppendAnsiN("", 3);
    EXPECT_EQ(Text(s), u"xABcdghi");
}

TEST(CKString, AnsiConversions)
{
    char buf[8];
    const CKString s(u"abcdefghij");
    // The size includes the terminator, so 8 bytes hold seven characters.
    EXPECT_EQ(s.ToAnsi(buf, 8), 7u);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(s.ToAnsi(buf, 1), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = 'q';
    // A size of 0 leaves no room even for a terminator, and the q shows that the buffer is
    // untouched.
    EXPECT_EQ(s.ToAnsi(buf, 0), 0u);
    EXPECT_EQ(buf[0], 'q');

    // Latin-1 letters exist in the host's Latin-1 and in the usual Windows
    // ANSI code pages alike; a character outside becomes '?'.
    const CKString accented("caf\xE9");
    EXPECT_EQ(Text(accented), u"caf\u00E9");
    EXPECT_EQ(CKString(u"caf\u00E9").ToAnsi(buf, 8), 4u);
    EXPECT_STREQ(buf, "caf\xE9");
    EXPECT_EQ(CKString(u"a\u0416b").ToAnsi(buf, 8), 3u);
    EXPECT_STREQ(buf, "a?b");
}

TEST(CKString, ToInt64)
{
    struct Case {
        const char16_t* text;
        bool hex;
        int64_t value;
    };
    // A single bad character makes the whole result 0, so "12a" does not give 12. Sixteen hex F
    // digits fill all 64 bits and read as -1.
    const Case cases[] = {
        {u"-12", false, -12},  {u"+7", false, 7},        {u"1-2", false, 0},
        {u"fF", true, 255},    {u"G", true, 0},          {u"", false, 0},
        {u"-", false, 0},      {u"12a", false, 0},       {u" 1", false, 0},
        {u"-ff", true, -255},  {u"9223372036854775807", false, INT64_MAX},
        {u"FFFFFFFFFFFFFFFF", true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKString(c.text).ToInt64(c.hex), c.value) << Shown(c.text);
}

TEST(CKString, IsValidShortName)
{
    struct Case {
        const char16_t* text;
        bool valid;
        bool validRejectingLower;
    };
    // A name has up to eight characters, then optionally a dot and up to three more; an empty name
    // and an empty extension pass. Lower case is the one thing that depends on the argument, as
    // "a.txt" shows.
    const Case cases[] = {
        {u"", true, true},
        {u"ABCDEFGH.TXT", true, true},
        {u"ABCDEFGHI", false, false},
        {u"ABCDEFGHI.TXT", false, false},
        {u"A.TXTX", false, false},
        {u"A.B.C", false, false},
        {u"a.txt", true, false},
        {u"A\tB", false, false},
        {u"A\u00E9B", false, false},
        {u"A B", false, false},
        {u"A+B", false, false},
        {u"A\x7F", false, false},
        {u"LOST_FND.!!!", true, true},
        {u"12345678.", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CKString(c.text).IsValidShortName(false), c.valid) << Shown(c.text);
        EXPECT_EQ(CKString(c.text).IsValidShortName(true), c.validRejectingLower)
            << Shown(c.text);
    }
}
