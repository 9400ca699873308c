// Names in FAT folders: 8.3 texts, long-name pieces and their checksum, and
// the short names made for new files.
#include "kernel/fs/fat/FatNames.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::u16string Text(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

std::string Short(const CKString& name, uint32_t number, bool* longName = nullptr)
{
    uint8_t bytes[11];
    bool needs = false;
    fat::MakeShortName(name, number, bytes, needs);
    if (longName != nullptr)
        *longName = needs;
    return std::string(reinterpret_cast<const char*>(bytes), 11);
}

// Collects the pieces of slots laid out as in a folder (last piece first) the
// way the listing does: each piece goes in front of what was collected.
std::u16string Collect(const std::vector<uint8_t>& slots)
{
    std::u16string name;
    for (size_t off = 0; off < slots.size(); off += 32) {
        char16_t piece[13];
        const uint32_t n = fat::LongNamePiece(slots.data() + off, piece);
        name = std::u16string(piece, n) + name;
    }
    return name;
}

std::vector<uint8_t> Slots(const CKString& name, uint8_t checksum)
{
    std::vector<uint8_t> slots(fat::LongNameSlotCount(name.GetLength()) * 32);
    fat::BuildLongNameSlots(name, checksum, slots.data());
    return slots;
}

TEST(FatNames, ShortNamesOfNewFiles)
{
    struct Case {
        const char16_t* name;
        uint32_t number;
        const char* shortName;
        bool longName;
    } cases[] = {
        {u"README.TXT", 7, "README  TXT", false},
        {u"readme.txt", 7, "README  TXT", true},
        {u"Ab", 7, "AB         ", true},
        {u"My Document.html", 0x1234, "00001234HTM", true},
        {u"archive.tar.gz", 0xABCDEF01, "ABCDEF01GZ ", true},
        {u"x.a+b", 1, "00000001A~B", true},
        // Short names are in the OEM code page (850 on this build): a
        // letter it holds stays, one it lacks makes the name generated and
        // stands as "~" in the extension; 0xE5 first is stored as 0x05.
        {u"na\u00efve.t\u00e9", 0x10, "NA\xD8VE   T\x90 ", true},
        {u"\u00c9T\u00c9.TXT", 0x10, "\x90T\x90     TXT", true},
        {u"\u00f5.txt", 0x10, "\x05       TXT", true},
        {u"x\u20ac.txt", 0x10, "00000010TXT", true},
        {u"\u0133.\u20acb\u00e9", 0x10, "00000010~B\x90", true},
        {u"\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9.TXT", 0x10, "00000010TXT", true},
        {u".profile", 0x22, "00000022PRO", true},
        {u".ab", 0x22, "00000022AB ", true},
        {u"NOEXT", 3, "NOEXT      ", false},
    };
    for (const Case& c : cases) {
        bool needs = false;
        EXPECT_EQ(Short(CKString(c.name), c.number, &needs), c.shortName) << std::string(c.shortName);
        EXPECT_EQ(needs, c.longName) << std::string(c.shortName);
    }
}

TEST(FatNames, ChecksumRotatesRightAndAdds)
{
    // Worked by hand: one step is sum = (sum >> 1 | sum << 7) + byte.
    const uint8_t ones[11] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(fat::ShortNameChecksum(ones), 0x40); // 1 rotated right ten times
    uint8_t sum = 0;
    const char* name = "README  TXT";
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name[i]));
    EXPECT_EQ(fat::ShortNameChecksum(reinterpret_cast<const uint8_t*>(name)), sum);
}

TEST(FatNames, LongNameSlotsRoundTrip)
{
    // 13 and 26 characters fill their slots exactly: no terminator; 14 needs
    // a second slot; 255 is the longest name.
    for (uint32_t length : {1u, 12u, 13u, 14u, 26u, 27u, 254u, 255u}) {
        std::u16string s;
        for (uint32_t i = 0; i < length; ++i)
            s += static_cast<char16_t>(i % 3 == 0 ? u'\u00fc' : (i % 3 == 1 ? u'\u4e2d' : u'a' + i % 26));
        const CKString name(s.c_str());
        const std::vector<uint8_t> slots = Slots(name, 0x5A);
        ASSERT_EQ(slots.size(), ((length + 12) / 13) * 32u);
        EXPECT_EQ(Collect(slots), s) << length;
        const uint32_t count = static_cast<uint32_t>(slots.size() / 32);
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* slot = slots.data() + k * 32;
            EXPECT_EQ(slot[0], (count - k) | (k == 0 ? 0x40 : 0)) << length;
            EXPECT_EQ(slot[11], 0x0F);
            EXPECT_EQ(slot[12], 0);
            EXPECT_EQ(slot[13], 0x5A);
            EXPECT_EQ(slot[26] | slot[27], 0);
        }
    }
}

TEST(FatNames, LastPieceIsTerminatedAndPadded)
{
    const std::vector<uint8_t> slots = Slots(CKString(u"My Document.html"), 0x11);
    ASSERT_EQ(slots.size(), 64u);
    EXPECT_EQ(slots[0], 0x42);
    // Characters 14-16 "tml", then the terminator, then 0xFFFF padding.
    EXPECT_EQ(slots[1], 't');
    EXPECT_EQ(slots[7], 0);
    EXPECT_EQ(slots[8], 0);
    EXPECT_EQ(slots[9], 0xFF);
    EXPECT_EQ(slots[31], 0xFF);
    EXPECT_EQ(slots[32], 0x01);
    EXPECT_EQ(slots[33], 'M');
}

TEST(FatNames, ShortNameTexts)
{
    struct Case {
        const char* bytes;
        bool deleted;
        bool withDot;
        uint8_t caseFlags;
        const char16_t* text;
    } cases[] = {
        {"README  TXT", false, true, 0, u"README.TXT"},
        {"README  TXT", false, true, 0x18, u"readme.txt"},
        {"README  TXT", false, true, 0x08, u"readme.TXT"},
        {"FOLDER     ", false, true, 0, u"FOLDER"},
        {"\xE5" "EADME  TXT", true, true, 0, u"_EADME.TXT"},
        // The bytes are in the OEM code page (850 on this build), and the
        // case bits lower every letter that has a lower case.
        {"\x05" "ABC    DAT", false, true, 0, u"\u00d5ABC.DAT"},
        {"CAF\x90    TXT", false, true, 0x18, u"caf\u00e9.txt"},
        {"\x90T\x90     TXT", false, true, 0, u"\u00c9T\u00c9.TXT"},
        {"\xE8ORN    TXT", false, true, 0x08, u"\u00feorn.TXT"},
        {"\xE5" "AF\x90    TXT", true, true, 0x18, u"_af\u00e9.txt"},
        {"\x8E" "BER       ", false, false, 0x18, u"\u00c4BER"},
        {"MY DISK    ", false, false, 0, u"MY DISK"},
        {"LABEL12 345", false, false, 0, u"LABEL12 345"},
        {"           ", false, true, 0, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(fat::ShortNameText(reinterpret_cast<const uint8_t*>(c.bytes), c.deleted, c.withDot, c.caseFlags)),
                  std::u16string(c.text))
            << c.bytes;
}

TEST(FatNames, ValidLongNames)
{
    std::u16string longest(255, u'x');
    std::u16string tooLong(256, u'x');
    EXPECT_TRUE(fat::IsValidLongName(CKString(longest.c_str())));
    EXPECT_FALSE(fat::IsValidLongName(CKString(tooLong.c_str())));
    for (const char16_t* ok : {u"a", u"readme.txt", u"with space", u"gr\u00fc\u00dfe", u"a.b.c", u"[x];=,+"})
        EXPECT_TRUE(fat::IsValidLongName(CKString(ok)));
    for (const char16_t* bad : {u"", u".", u"..", u"a?b", u"a*", u"x:y", u"a|b", u"<", u"\"q\"", u"tab\t"})
        EXPECT_FALSE(fat::IsValidLongName(CKString(bad)));
}

} // namespace
