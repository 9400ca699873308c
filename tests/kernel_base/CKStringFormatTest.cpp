/*
 * Checks how CKString fills %s, %d and %x placeholders in a template, one call per placeholder. A
 * fill takes the leftmost placeholder of its own kind, changes the string in place and returns
 * true; when none is left it returns false and the text stays as it was. Filled-in text is
 * remembered as such, so the order of calls within a test matters: each fill works on the result
 * and the marks of the ones before it.
 */
#include "kernel/base/CKString.h"
#include "tests/kernel_base/StringChecks.h"

#include <gtest/gtest.h>

#include <string>

using kvtest::Text;

TEST(CKStringFormat, FillsInTheDocumentedOrder)
{
    CKString s(u"Error (%s) reading sector %d on %s.");
    EXPECT_TRUE(s.FormatStr(u"Data error"));
    EXPECT_TRUE(s.FormatDec(1234));
    EXPECT_TRUE(s.FormatStr(u"Disk 1"));
    EXPECT_EQ(Text(s), u"Error (Data error) reading sector 1234 on Disk 1.");
    EXPECT_FALSE(s.FormatStr(u"x"));
    EXPECT_FALSE(s.FormatDec(1));
    EXPECT_EQ(Text(s), u"Error (Data error) reading sector 1234 on Disk 1.");
}

TEST(CKStringFormat, ValuesAndCases)
{
    CKString s(u"[%d|%D]");
    // The letter's case does not matter here, so %D is filled by FormatDec just like %d.
    EXPECT_TRUE(s.FormatDec(0));
    EXPECT_TRUE(s.FormatDec(999999999999999999));
    EXPECT_EQ(Text(s), u"[0|999999999999999999]");

    s = u"%d %d %d";
    s.FormatDec(INT64_MAX);
    s.FormatDec(-45);
    // INT64_MIN has no positive int64_t counterpart, so digits taken from a plain negated value
    // would go wrong here.
    s.FormatDec(INT64_MIN);
    EXPECT_EQ(Text(s), u"9223372036854775807 -45 -9223372036854775808");

    s = u"%x-%X-%x-%x";
    // The second argument is a minimum digit count: 0xAB with 4 gives 00AB, 0 with 0 still gives
    // one digit, and a width of 2 does not cut a 16-digit value.
    EXPECT_TRUE(s.FormatHex(0xAB, 4));
    EXPECT_TRUE(s.FormatHex(0, 0));
    EXPECT_TRUE(s.FormatHex(0xFFFFFFFFFFFFFFFFull, 2));
    EXPECT_TRUE(s.FormatHex(0x1F, 20));
    EXPECT_EQ(Text(s), u"00AB-0-FFFFFFFFFFFFFFFF-0000000000000000001F");

    s = u"<%S>";
    EXPECT_TRUE(s.FormatStr(CKString(u"name")));
    EXPECT_EQ(Text(s), u"<name>");
    s = u"<%s>";
    // The cast selects the wide-text overload. A null text counts as empty, so the placeholder
    // disappears and the fill still succeeds.
    EXPECT_TRUE(s.FormatStr(static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(Text(s), u"<>");
}

TEST(CKStringFormat, OtherPercentSequencesStay)
{
    // Each fill looks only for its own letter.
    CKString s(u"%s then %d");
    EXPECT_TRUE(s.FormatDec(5));
    EXPECT_EQ(Text(s), u"%s then 5");
    EXPECT_FALSE(s.FormatHex(1, 0));

    // The last % is followed by a bracket, not a letter, so it stays and ends up behind the 50.
    s = u"Saving %s of %s ... (compression ratio: %d%)";
    s.FormatStr(u"1 MB");
    s.FormatStr(u"2 MB");
    s.FormatDec(50);
    EXPECT_EQ(Text(s), u"Saving 1 MB of 2 MB ... (compression ratio: 50%)");

    // There is no escape for a percent sign: the pair is neither collapsed nor taken for a
    // placeholder.
    s = u"100%% %d";
    EXPECT_TRUE(s.FormatDec(7));
    EXPECT_EQ(Text(s), u"100%% 7");

    // A percent sign as the last unit has no letter after it, so the search must stop there.
    s = u"%";
    EXPECT_FALSE(s.FormatStr(u"x"));
    EXPECT_EQ(Text(s), u"%");
}

TEST(CKStringFormat, InsertedTextIsNeverSearched)
{
    // A name read from disk may hold placeholders of its own.
    CKString s(u"Error (%s) reading sector %d on %s.");
    EXPECT_TRUE(s.FormatStr(u"bad %s and %d"));
    EXPECT_TRUE(s.FormatDec(77));
    EXPECT_TRUE(s.FormatStr(u"disk %x%s"));
    EXPECT_FALSE(s.FormatStr(u"again"));
    EXPECT_FALSE(s.FormatDec(1));
    EXPECT_FALSE(s.FormatHex(1, 0));
    EXPECT_EQ(Text(s), u"Error (bad %s and %d) reading sector 77 on disk %x%s.");

    // Placeholders before the inserted text can still be filled afterwards,
    // in any order of kinds.
    s = u"Pass %d (%s): Wiping files in %s ...";
    EXPECT_TRUE(s.FormatStr(u"%d"));
    EXPECT_TRUE(s.FormatStr(u"C:\\%s"));
    EXPECT_TRUE(s.FormatDec(3));
    EXPECT_EQ(Text(s), u"Pass 3 (%d): Wiping files in C:\\%s ...");

    // A placeholder is never made of template and inserted units together.
    s = u"%s%s";
    EXPECT_TRUE(s.FormatStr(u"%"));
    EXPECT_TRUE(s.FormatStr(u"s"));
    EXPECT_FALSE(s.FormatStr(u"x"));
    EXPECT_EQ(Text(s), u"%s");
    // Filling leaves an inserted % directly before the template's own d.
    s = u"%sd";
    EXPECT_TRUE(s.FormatStr(u"%"));
    EXPECT_FALSE(s.FormatDec(1));
    // The reverse case: the template's first % now stands before an inserted d.
    s = u"%%s";
    EXPECT_TRUE(s.FormatStr(u"dx"));
    EXPECT_FALSE(s.FormatDec(1));
    EXPECT_EQ(Text(s), u"%dx");

    // The marks follow the text through edits and copies.
    s = u"  %s|%d";
    EXPECT_TRUE(s.FormatStr(u"%d"));
    s.Trim();
    CKString copy(s);
    EXPECT_TRUE(copy.FormatDec(9));
    EXPECT_EQ(Text(copy), u"%d|9");
    // Joining moves the marks of the right operand by the three units of the left one, or the
    // inserted %d would be filled instead of the last.
    CKString joined = CKString(u"%s:") + s;
    EXPECT_TRUE(joined.FormatStr(u"x"));
    EXPECT_TRUE(joined.FormatDec(1));
    EXPECT_EQ(Text(joined), u"x:%d|1");
    // This cuts through the inserted %d, leaving its d marked and the template's %d open.
    s.Mid(1, 0xFFFF);
    EXPECT_TRUE(s.FormatDec(4));
    EXPECT_EQ(Text(s), u"d|4");
    // A fresh template starts afresh.
    s = u"%d";
    EXPECT_TRUE(s.FormatDec(8));
    EXPECT_EQ(Text(s), u"8");
}

TEST(CKStringFormat, ProgressTemplateTrick)
{
    // Callers hide the first placeholder, fill the second, and show it again.
    CKString t(u"Processed %s of %s [found %d partitions]");
    // Index 10 is the % of the first %s, as "Processed " has ten units. With # there, FormatStr
    // goes to the second %s.
    t.SetAt(10, u'#');
    EXPECT_TRUE(t.FormatStr(u"10 GB"));
    t.SetAt(10, u'%');
    // Filling a copy keeps the first %s and the %d open in t.
    CKString line(t);
    EXPECT_TRUE(line.FormatStr(u"1 GB"));
    EXPECT_TRUE(line.FormatDec(2));
    EXPECT_EQ(Text(line), u"Processed 1 GB of 10 GB [found 2 partitions]");
}

TEST(CKStringFormat, ACountOfOneTakesTheSingularOfItsNoun)
{
    const struct {
        const char16_t* text;
        int64_t first, second;
        const char16_t* expected;
    } cases[] = {
        {u"[found %d partitions and %d files]", 1, 1, u"[found 1 partition and 1 file]"},
        {u"[found %d partitions and %d files]", 0, 2, u"[found 0 partitions and 2 files]"},
        {u"[found %d partitions and %d files]", 11, 1, u"[found 11 partitions and 1 file]"},
        {u"[found %d partitions and %d files]", -1, 21, u"[found -1 partitions and 21 files]"},
        // No noun, or no plural after it: nothing else changes.
        {u"%d%d", 1, 1, u"11"},
        {u"%d s and %d,s", 1, 1, u"1 s and 1,s"},
        {u"%d", 1, 1, u"1"},
    };
    for (const auto& c : cases) {
        CKString s(c.text);
        EXPECT_TRUE(s.FormatCount(c.first));
        // The result is not checked, because the template with a single %d has nothing left for a
        // second count.
        s.FormatCount(c.second);
        EXPECT_EQ(Text(s), c.expected) << kvtest::Shown(c.text);
    }
    // A word filled in from outside keeps its letters.
    CKString s(u"%d %s");
    s.FormatStr(u"files");
    EXPECT_TRUE(s.FormatCount(1));
    EXPECT_EQ(Text(s), u"1 files");
    EXPECT_FALSE(s.FormatCount(1));
}
