// The hex line edit's field: showing, parsing, typing, loading and storing,
// and the byte texts of the field editors.
#include "tests/hexedit/HexTestEnv.h"
#include "tests/support/FuzzEnv.h"
#include "ui/hexedit/HexBytesText.h"
#include "ui/hexedit/HexLineField.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Vec = hextest::Vec;

} // namespace

// Hex mode shows the bytes in memory order, low byte first, and decimal mode shows the number. The
// getters read the same bytes in either mode.
TEST(HexLineField, IntegersShowAndParseInBothModes)
{
    CHexLineField f;
    f.SetUInt32(0x200);
    EXPECT_EQ(f.Text(), "00 02 00 00");
    // Four groups of two digits with three blanks between them: 4 * 3 - 1 = 11.
    EXPECT_EQ(f.TextLimit(), 11u);
    std::string text = f.Text();
    size_t caret = 0;
    // TypeChar is static and edits just the text and caret given; the field changes when Parse
    // takes the text back. The new first byte 0x10 turns 0x200 into 0x210.
    ASSERT_TRUE(CHexLineField::TypeChar(text, caret, '1'));
    EXPECT_EQ(text, "10 02 00 00");
    f.Parse(text);
    EXPECT_EQ(f.GetUInt32(), 0x210u);

    f.SetUInt16(0x1234);
    EXPECT_EQ(f.Text(), "34 12");
    f.SetHexMode(false);
    EXPECT_EQ(f.Text(), "4660");
    // Decimal mode leaves room for the longest value of the width: 65535 has five digits, and the
    // 64-bit maximum below has twenty.
    EXPECT_EQ(f.TextLimit(), 5u);
    f.Parse("300");
    EXPECT_EQ(f.GetUInt16(), 300u);

    CHexLineField one;
    one.SetUInt8(5);
    one.SetHexMode(false);
    one.Parse("300");
    // 300 is 0x12C. The 32-bit getter sees all of it, the 8-bit one the low byte 0x2C, which is
    // 44.
    EXPECT_EQ(one.GetUInt8(), 44u) << "kept whole, cut by the getter";
    EXPECT_EQ(one.GetUInt32(), 300u);

    CHexLineField wide;
    wide.SetUInt64(1);
    wide.SetHexMode(false);
    EXPECT_EQ(wide.TextLimit(), 20u);
    wide.Parse("18446744073709551615");
    EXPECT_EQ(wide.GetUInt64(), UINT64_MAX);
    wide.Parse("99999999999999999999999");
    EXPECT_EQ(wide.GetUInt64(), UINT64_MAX) << "saturates";
    CHexLineField four;
    four.SetUInt32(1);
    four.SetHexMode(false);
    // This is 2^32, one more than 32 bits hold. It ends at the maximum and does not wrap to 0.
    four.Parse("4294967296");
    EXPECT_EQ(four.GetUInt32(), 0xFFFFFFFFu) << "read as 32 bits";
    four.Parse("12abc");
    EXPECT_EQ(four.GetUInt32(), 12u) << "stops at the first non-digit";
}

// Typing never changes the text's length. A digit replaces the one at the caret, and backspace
// puts a 0 in place of the one before it. In both directions the caret steps over the blank
// between groups.
TEST(HexLineField, TypingOverwritesAndBackspaceZeroes)
{
    struct Case {
        std::string text;
        size_t caret;
        char c;
        std::string expectText;
        size_t expectCaret;
        bool changed;
    };
    // In the second row 'a' is stored as 'A' at index 1, and the caret skips the blank at 2 to
    // reach 3. In the sixth, backspace at 3 finds the blank at 2, so it zeroes the digit at 1 and
    // stops there.
    const Case cases[] = {
        {"00 02 00 00", 0, '1', "10 02 00 00", 1, true},
        {"00 02 00 00", 1, 'a', "0A 02 00 00", 3, true},  // then over the blank
        {"12 34", 2, '7', "12 74", 4, true},              // on the blank: the next group
        {"12 34", 5, '\b', "12 30", 4, true},
        {"12 30", 4, '\b', "12 00", 3, true},
        {"12 30", 3, '\b', "10 30", 1, true},             // back over the blank
        {"12 34", 0, '\b', "12 34", 0, false},
        {"12 34", 5, '5', "12 34", 5, false},             // nothing left to overwrite
        {"12 34", 0, 'G', "12 34", 0, false},
        {"12 34", 0, 3, "12 34", 0, false},               // Ctrl+C swallowed
    };
    for (const Case& k : cases) {
        std::string text = k.text;
        size_t caret = k.caret;
        EXPECT_EQ(CHexLineField::TypeChar(text, caret, k.c), k.changed) << k.text << " " << k.caret;
        EXPECT_EQ(text, k.expectText) << k.text << " " << k.caret;
        // The caret is compared just for keys that changed the text; for refused keys the table's
        // caret is not checked.
        if (k.changed) {
            EXPECT_EQ(caret, k.expectCaret) << k.text << " " << k.caret;
        }
    }
}

// An explicit count must fit completely or the call fails, while -1 means as much as there is.
// Load and store follow the same rule.
TEST(HexLineField, LoadAndStoreFollowTheRangeRule)
{
    const Vec v({1, 2, 3, 4, 5, 6, 7, 8});
    CHexLineField f;
    EXPECT_TRUE(f.LoadBytes(v, 5, 3, false));
    EXPECT_EQ(f.Text(), "06 07 08");
    // 5 + 4 = 9 passes the 8 bytes of the vector. The failed load leaves the field as it was, so
    // the earlier text is still shown.
    EXPECT_FALSE(f.LoadBytes(v, 5, 4, false)) << "one byte further loads nothing";
    EXPECT_EQ(f.Text(), "06 07 08");
    EXPECT_FALSE(f.LoadBytes(v, 8, 1, false));
    EXPECT_FALSE(f.LoadBytes(v, 0, 0, false));
    EXPECT_FALSE(f.LoadBytes(v, -1, 2, false));
    EXPECT_TRUE(f.LoadBytes(v, 2, -1, false));
    // From offset 2 of 8 bytes, -1 takes the remaining 6.
    EXPECT_EQ(f.GetLength(), 6);

    // Count -1 over a whole sector stops at the field's 64 bytes.
    std::vector<uint8_t> sector(512);
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<uint8_t>(i);
    CHexLineField big;
    EXPECT_TRUE(big.LoadBytes(Vec(sector), 0, -1, false));
    EXPECT_EQ(big.GetLength(), 64);
    // An explicit 65 is refused where -1 was cut to 64, although the vector has bytes enough.
    EXPECT_FALSE(big.LoadBytes(Vec(sector), 0, 65, false));

    Vec target({0, 0, 0, 0, 0});
    CHexLineField g;
    g.LoadBytes(Vec({9, 8, 7}), 0, 3, false);
    EXPECT_TRUE(g.StoreBytes(target.t, 1, 3));
    EXPECT_EQ(target.Back(), (std::vector<uint8_t>{0, 9, 8, 7, 0}));
    EXPECT_FALSE(g.StoreBytes(target.t, 3, 3));
    // Two bytes are left from offset 3 of 5, so the field's first two, 9 and 8, are stored and the
    // 7 is dropped.
    EXPECT_TRUE(g.StoreBytes(target.t, 3, -1));
    EXPECT_EQ(target.Back(), (std::vector<uint8_t>{0, 9, 8, 9, 8})) << "-1 stops at the end";
}

// Showing a field and parsing its own text must not alter a byte, or merely opening and closing an
// editor would modify the disk.
TEST(HexLineField, UnchangedTextGivesBackTheBytesLoaded)
{
    // The 12-byte FAT32 reserved field and other widths, in both modes.
    std::vector<uint8_t> record(64);
    // The values run from 0xF0 and wrap to 0x00 at index 16, so the 64-byte width also carries a
    // zero byte and control codes through the text.
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(0xF0 + i);
    // Widths such as 3, 5, 7 and 12 match no integer type, so loading them as a number has to keep
    // the bytes as well.
    for (int width : {1, 2, 3, 4, 5, 7, 8, 12, 64}) {
        for (bool number : {true, false}) {
            for (bool hex : {true, false}) {
                CHexLineField f;
                f.SetHexMode(hex);
                ASSERT_TRUE(f.LoadBytes(Vec(record), 0, width, number));
                f.Parse(f.Text());
                Vec out(std::vector<uint8_t>(64, 0));
                ASSERT_TRUE(f.StoreBytes(out.t, 0, width));
                const std::vector<uint8_t> got = out.Back();
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + width, record.begin()))
                    << "width " << width << " number " << number << " hex " << hex;
                // Switching modes and back keeps the bytes too.
                f.SetHexMode(!hex);
                f.Parse(f.Text());
                f.SetHexMode(hex);
                f.Parse(f.Text());
                f.StoreBytes(out.t, 0, width);
                const std::vector<uint8_t> again = out.Back();
                EXPECT_TRUE(std::equal(again.begin(), again.begin() + width, record.begin()))
                        << "switched, width " << width;
            }
        }
    }
    // A wide number edited in decimal changes only its first four bytes.
    CHexLineField f;
    f.SetHexMode(false);
    f.LoadBytes(Vec(record), 0, 12, true);
    // The 1 is stored as 01 00 00 00 over the first four bytes; bytes 4 to 11 keep their loaded
    // values 0xF4 to 0xFB.
    f.Parse("1");
    EXPECT_EQ(f.GetBuffer()[0], 1);
    EXPECT_EQ(f.GetBuffer()[3], 0);
    EXPECT_EQ(f.GetBuffer()[4], record[4]);
    EXPECT_EQ(f.GetBuffer()[11], record[11]);
}

TEST(HexLineField, TextFields)
{
    CHexLineField f;
    f.SetText("NO NAME    ", 11);
    EXPECT_EQ(f.Text(), "4E 4F 20 4E 41 4D 45 20 20 20 20");
    f.SetHexMode(false);
    EXPECT_EQ(f.Text(), "NO NAME    ");
    EXPECT_EQ(f.TextLimit(), 11u);
    f.Parse("FAT");
    // Index 3 held the 'N' of "NAME". A shorter text clears what follows it, so no old characters
    // remain.
    EXPECT_EQ(f.GetBuffer()[3], 0) << "past the text: 0";
    // The explicit length 7 keeps the zero inside the string. With width 0 the field takes its
    // length from the text, which ends at that zero after 3 bytes.
    f.SetText(std::string("abc\0def", 7), 0);
    EXPECT_EQ(f.GetLength(), 3);
    // Hex string parsing reads the groups at 3k.
    CHexLineField h;
    h.LoadBytes(Vec({0, 0, 0}), 0, 3, false);
    h.Parse("AB CD EF");
    EXPECT_EQ(h.GetBuffer()[0], 0xAB);
    EXPECT_EQ(h.GetBuffer()[2], 0xEF);
}

// Random texts of any shape must leave the field's length alone and the caret inside the text.
TEST(HexLineField, MutatedTextsNeverLeaveTheField)
{
    const uint32_t cases = kvtest::FuzzCases(3000);
    std::mt19937 rng(kvtest::FuzzSeed(9101));
    const char alphabet[] = "0123456789ABCDEFabcdef xyz-\t";
    for (uint32_t i = 0; i < cases; ++i) {
        CHexLineField f;
        const int width = 1 + static_cast<int>(rng() % 64);
        std::vector<uint8_t> bytes(64);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        f.SetHexMode(rng() % 2);
        f.LoadBytes(Vec(bytes), 0, width, rng() % 2);
        std::string text;
        // A 64-byte field shows 64 * 3 - 1 = 191 characters in hex, so up to 299 gives texts both
        // shorter and longer than the field.
        const size_t n = rng() % 300;
        // The array's size counts its terminating zero, and the - 1 keeps that out of the draw.
        for (size_t k = 0; k < n; ++k)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        f.Parse(text);
        // The caret may start one past the text's end, at size + 1, and TypeChar has to bring it
        // back within the text.
        size_t caret = rng() % (text.size() + 2);
        CHexLineField::TypeChar(text, caret, alphabet[rng() % (sizeof alphabet - 1)]);
        ASSERT_LE(caret, text.size());
        ASSERT_EQ(f.GetLength(), width);
    }
}

TEST(HexBytesText, GroupsTextsAndTheWriter)
{
    const uint8_t bytes[3] = {0x12, 0xAB, 0x00};
    EXPECT_EQ(FormatHexBytes(bytes, 3), u"12 AB 00");
    EXPECT_EQ(FormatHexBytes(bytes, 0), u"");
    Vec v({'H', 'i', '!', 0x1F, 'x'});
    EXPECT_EQ(FormatHexBytes(v, 1, 2), u"69 21");
    // One byte is left at offset 4, but two were asked for: the result is empty, not the part that
    // fits.
    EXPECT_EQ(FormatHexBytes(v, 4, 2), u"") << "past the end";
    // The text ends at the first unprintable byte, 0x1F, so the 'x' behind it is not shown.
    EXPECT_EQ(FormatPrintableBytes(v, 0, 5), "Hi!");
    // The range is filled completely: a short text is padded with blanks, and a longer one is cut,
    // as "long" is to "lo" below.
    EXPECT_TRUE(StoreTextBytes(v.t, 1, 3, "ab"));
    EXPECT_EQ(v.Back(), (std::vector<uint8_t>{'H', 'a', 'b', ' ', 'x'}));
    EXPECT_TRUE(StoreTextBytes(v.t, 0, 2, "long"));
    EXPECT_EQ(v.Back()[1], 'o');
    // 3 + 3 = 6 passes the 5 bytes, so the store is refused and not shortened.
    EXPECT_FALSE(StoreTextBytes(v.t, 3, 3, "zz"));
}
