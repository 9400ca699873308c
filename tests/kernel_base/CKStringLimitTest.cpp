/*
 * Checks that building, joining, resizing and filling a CKString cut the result at 65519 units
 * instead of wrapping a 16-bit length. The inputs sit just below, at and beyond that limit, and
 * many tests also look at the last unit kept, which shows what was dropped. ExpectSound is run on
 * the strings after the critical steps.
 */
#include "kernel/base/CKString.h"
#include "tests/kernel_base/StringChecks.h"

#include <gtest/gtest.h>

#include <string>

// Texts often come from disk; no operation may go past the 16-bit capacity.
// The rule: every operation keeps the first kMaxLength units of its result.
namespace {

constexpr uint32_t kMax = CKString::kMaxLength;

std::u16string Units(uint32_t n, char16_t c) { return std::u16string(n, c); }

} // namespace

using kvtest::ExpectSound;

TEST(CKStringLimit, ConstructionAtTheEdge)
{
    // The number is spelled out so that a changed constant shows up here.
    EXPECT_EQ(kMax, 65519u);
    struct Case {
        uint32_t units;
        uint32_t length;
    };
    // These lengths are the limit, one past it, far past it and just below it. A 16-bit length
    // would turn 70000 into 4464.
    for (const Case c : {Case{65519, 65519}, Case{65520, 65519}, Case{70000, 65519}, Case{65504, 65504}}) {
        const std::u16string text = Units(c.units, u'a');
        const CKString wide(text.c_str());
        EXPECT_EQ(wide.GetLength(), c.length) << c.units;
        ExpectSound(wide);
        const std::string ansi(c.units, 'a');
        const CKString narrow(ansi.c_str());
        EXPECT_EQ(narrow.GetLength(), c.length) << c.units;
        ExpectSound(narrow);
        CKString assigned;
        assigned = text.c_str();
        EXPECT_EQ(assigned.GetLength(), c.length) << c.units;
        EXPECT_TRUE(assigned.IsEqual(text.substr(0, c.length).c_str()));
        ExpectSound(assigned);
    }
    // The 65519 units and the terminator fill 65520, which is 4095 blocks of 16; one more block
    // would make 65536, too much for 16 bits.
    EXPECT_EQ(CKString(Units(65519, u'a').c_str()).GetCapacity(), 65520);
}

TEST(CKStringLimit, AppendsThatCrossTheLimit)
{
    CKString s(Units(65510, u'a').c_str());
    // 65510 + 10 = 65520, so the 9 is dropped and the 8 becomes the last unit.
    s += u"0123456789"; // one unit too many
    EXPECT_EQ(s.GetLength(), kMax);
    EXPECT_EQ(s[kMax - 1], u'8');
    ExpectSound(s);
    s += u"x";
    EXPECT_EQ(s.GetLength(), kMax);
    EXPECT_EQ(s[kMax - 1], u'8');

    CKString half(Units(40000, u'b').c_str());
    // 80000 units would wrap to 14464 in 16 bits. The source is also the string being extended.
    half += half;
    EXPECT_EQ(half.GetLength(), kMax);
    ExpectSound(half);
    const CKString sum = half + CKString(u"tail");
    EXPECT_EQ(sum.GetLength(), kMax);
    ExpectSound(sum);
    EXPECT_EQ((u"x" + half).GetLength(), kMax);
    EXPECT_EQ((half + u"x").GetLength(), kMax);
    EXPECT_EQ(CKString(Units(40000, u'c').c_str(), Units(40000, u'd').c_str()).GetLength(), kMax);

    CKString n(Units(65500, u'a').c_str());
    // Only 19 of the 100 units fit after 65500. Swapping the bytes of z, 0x007A, gives the 0x7A00
    // checked below.
    n.AppendN(Units(100, u'z').c_str(), 100, true);
    EXPECT_EQ(n.GetLength(), kMax);
    EXPECT_EQ(n[kMax - 1], static_cast<char16_t>(0x7A00));
    ExpectSound(n);
    CKString a(Units(65500, u'a').c_str());
    a.AppendAnsiN(std::string(100, 'z').c_str(), 100);
    EXPECT_EQ(a.GetLength(), kMax);
    EXPECT_EQ(a[kMax - 1], u'z');
    ExpectSound(a);
    a.AppendAnsiN("more", 70000);
    EXPECT_EQ(a.GetLength(), kMax);
}

TEST(CKStringLimit, LengthPrimitivesClamp)
{
    CKString s;
    EXPECT_EQ(s.SetLength(65519), 65519);
    EXPECT_EQ(s.GetCapacity(), 65520);
    ExpectSound(s);
    EXPECT_EQ(s.SetLength(65520), 65519);
    EXPECT_EQ(s.SetLength(70000), 65519);
    ExpectSound(s);
    // PutChars stays inside the length however much it is given.
    const std::u16string big = Units(70000, u'q');
    // The nine units from 65510 to 65518 are written; the next call then overwrites the last four,
    // from 65515 on.
    s.PutChars(big.c_str(), 70000, false, 65510);
    s.PutAnsiChars(std::string(70000, 'r').c_str(), 70000, 65515);
    EXPECT_EQ(s[65514], u'q');
    EXPECT_EQ(s[65518], u'r');
    ExpectSound(s);

    CKString r(u"abc");
    EXPECT_EQ(r.Resize(70000, u'-'), 65519);
    ExpectSound(r);
    EXPECT_EQ(r.Resize(65519, u'-'), 65519);
    // Shrinking keeps the first four units, abc and one fill dash.
    EXPECT_EQ(r.Resize(4, u'-'), 4);
    EXPECT_TRUE(r.IsEqual(u"abc-"));
}

TEST(CKStringLimit, ReallocationWritesTheTerminator)
{
    CKString s(u"abc");
    // 100 units and the terminator need 101, rounded up to 112, so the 16-unit buffer has to be
    // replaced.
    s.SetLength(100);
    ExpectSound(s);
    EXPECT_EQ(s.GetCapacity(), 112);
    EXPECT_EQ(s[2], u'c');
    EXPECT_EQ(s[3], 0); // fresh units read as 0, never as old heap bytes
    EXPECT_EQ(s[99], 0);
}

TEST(CKStringLimit, FillsThatCrossTheLimit)
{
    // The inserted value is cut first, then the template's tail.
    CKString s(Units(65500, u'a').c_str());
    s += u"%s-tail";
    // The placeholder starts at 65500, so 19 of the 100 units fit and nothing of "-tail" remains.
    EXPECT_TRUE(s.FormatStr(Units(100, u'n').c_str()));
    EXPECT_EQ(s.GetLength(), kMax);
    EXPECT_EQ(s[kMax - 1], u'n');
    ExpectSound(s);

    CKString t(Units(65512, u'a').c_str());
    t += u"%d|";
    // 65512 + 6 digits + 1 for the bar = 65519. Starting one unit later, as below, pushes the bar
    // out.
    EXPECT_TRUE(t.FormatDec(123456)); // just fits
    EXPECT_EQ(t.GetLength(), kMax);
    EXPECT_EQ(t[kMax - 1], u'|');
    t = Units(65513, u'a').c_str();
    t += u"%d|";
    EXPECT_TRUE(t.FormatDec(123456)); // the tail goes
    EXPECT_EQ(t.GetLength(), kMax);
    EXPECT_EQ(t[kMax - 1], u'6');
    ExpectSound(t);

    CKString h(Units(65510, u'a').c_str());
    h += u"%x";
    // The requested width is far beyond the nine units left after 65510, so the digits are cut as
    // well.
    EXPECT_TRUE(h.FormatHex(0xABCDEF, 70000));
    EXPECT_EQ(h.GetLength(), kMax);
    ExpectSound(h);

    // At the very end the placeholder just shrinks the text.
    CKString e(Units(65517, u'a').c_str());
    e += u"%s";
    EXPECT_EQ(e.GetLength(), kMax);
    // Removing the two units of %s makes room for just two of the thirty.
    EXPECT_TRUE(e.FormatStr(Units(30, u'z').c_str()));
    EXPECT_EQ(e.GetLength(), kMax);
    EXPECT_EQ(e[kMax - 1], u'z');
    ExpectSound(e);
}
