// Shared utilities: the name-mask matcher, texts of numbers, dates and
// masks, unique names, file names and destination folders.
#include "app/ExternalLib.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/TextConvert.h"
#include "app/TextFormats.h"
#include "app/Wildcard.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <thread>

namespace {

// The mask comes first here, but MatchWildcard takes the name first; swapping them at the call
// would still compile.
struct MaskCase {
    const char16_t* mask;
    const char16_t* name;
    bool match;
};

TEST(MatchWildcard, MasksAsTheFileFilterReadsThem)
{
    // Without a star the mask may be found anywhere in the name, so "abc" fits "xabcx". A star
    // later in the mask ties its start to the start of the name, so "a*" refuses "ba". The end
    // stays free in both: "*.txt" fits "a.txt.bak". A '?' needs one character and a '#' one digit.
    const MaskCase cases[] = {
        {u"", u"anything", true},
        {u"*", u"anything", true},
        {u"*", u"", true},
        {u"*.TXT", u"readme.txt", true},
        {u"*.txt", u"a.txt.bak", true},
        {u"abc", u"xabcx", true},
        {u"ABC", u"xabcx", true},
        {u"a*", u"ba", false},
        {u"a*", u"abc", true},
        {u"b*", u"abc", false},
        {u"x#", u"x5", true},
        {u"x#", u"xy", false},
        {u"ab?", u"ab", false},
        {u"ab?", u"abc", true},
        {u"a?c", u"xabc", true},
        {u"abc", u"ab", false},
        {u"abc", u"", false},
        {u"#", u"file7", true},
        {u"#", u"file", false},
        {u"r*.txt", u"readme.txt", true},
        {u"r*.txt", u"readme.doc", false},
        // Runs of stars mean one star.
        {u"**", u"anything", true},
        {u"**", u"", true},
        {u"***.txt", u"a.txt", true},
        {u"a**", u"abc", true},
        {u"a**", u"ba", false},
        // A star takes any run: the part after it is tried again further on
        // when it fails where its first character was found.
        {u"*5.DAT", u"F0000055.DAT", true},
        {u"*5.dat", u"F0000055.DAT", true},
        {u"F*5.DAT", u"F0000055.DAT", true},
        {u"*5.DAT", u"F0000054.DAT", false},
        {u"F*5.DAT", u"XF0000055.DAT", false},
        {u"*ab*abc", u"xabxabc", true},
        {u"*ab*abc", u"xabxababc", true},
        {u"*ab*abc", u"xabxabab", false},
        {u"a*ab*abc", u"aabaabxabc", true},
        {u"*#.DAT", u"F55.DAT", true},
        {u"*#.DAT", u"F5X.DAT", false},
        {u"*?.DAT", u"F55.DAT", true},
        {u"F*#.DAT", u"F55.DAT", true},
        {u"F*?5.DAT", u"F555.DAT", true},
        {u"F*#X", u"F1a2X", true},
        {u"F*#X", u"F1a2Y", false},
        // A '?' before a star does not move where the anchored match began,
        // and a trailing star may take nothing.
        {u"x?*", u"xab", true},
        {u"IMG_????*.JPG", u"IMG_0001.JPG", true},
        {u"IMG_????*", u"IMG_0001", true},
        {u"*?*", u"a", true},
        {u"*?*", u"", false},
        {u"ab?*", u"ab", false},
    };
    // Started once before the loop, so all the cases share one watch and a mask that never ends
    // cannot hang the run silently.
    kvtest::CaseWatchdog dog("a mask of the table", std::chrono::seconds(20));
    dog.Start("all cases");
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.name, c.mask), c.match)
            << Utf8FromU16(c.mask) << " on '" << Utf8FromU16(c.name) << "'";
}

TEST(MatchWildcard, EndsOnLongRunsOfStarsAndOnAnyMask)
{
    kvtest::CaseWatchdog dog("a mask", std::chrono::seconds(30));
    dog.Start("all cases");
    // Three hundred stars must act as one, alone or after a letter, and may take nothing when the
    // name is empty.
    std::u16string stars(300, u'*');
    EXPECT_TRUE(MatchWildcard(u"name.txt", stars));
    EXPECT_TRUE(MatchWildcard(u"", stars));
    EXPECT_TRUE(MatchWildcard(u"abc", u"a" + stars));

    // Masks and names of the mask characters and a few letters, any order.
    const char16_t alphabet[] = u"*?#ab1.";
    // The generator gives the same sequence for the same seed, and the draws use plain remainders,
    // so a failing case can be repeated from its seed.
    std::mt19937 rng(kvtest::FuzzSeed(29));
    uint32_t cases = kvtest::FuzzCases(3000);
    for (uint32_t i = 0; i < cases; ++i) {
        std::u16string mask, name;
        // The length is drawn once, when the loop starts: 0 to 11 characters, so empty masks come
        // up too.
        for (size_t n = rng() % 12; n > 0; --n)
            mask += alphabet[rng() % 7];
        // Skipping the first two entries keeps '*' and '?' out of names; '#' stays in and is an
        // ordinary character there, since in a mask it fits digits only.
        for (size_t n = rng() % 16; n > 0; --n)
            name += alphabet[2 + rng() % 5];
        // Masks without a star get no comparison below; for them this call only has to return.
        const bool matched = MatchWildcard(name, mask);
        // A mask with a star means what a case-blind regular expression
        // search says: anchored at the start unless the mask begins with a
        // star, and free to end anywhere.
        if (mask.find(u'*') != std::u16string::npos) {
            // The mask holds a star, so it is not empty and mask[0] can be read. As an example,
            // "a?*1." becomes "^a..*1\.", with the full stop escaped because it would otherwise
            // fit any character.
            std::string re = mask[0] == u'*' ? "" : "^";
            for (char16_t c : mask)
                re += c == u'*' ? ".*" : c == u'?' ? "." : c == u'#' ? "[0-9]" : c == u'.' ? "\\." : std::string(1, char(c));
            // The expression has no end anchor, which is what leaves the end of the name free. All
            // characters are ASCII, so one byte of the UTF-8 text is one character for the
            // expression.
            EXPECT_EQ(matched, std::regex_search(Utf8FromU16(name), std::regex(re, std::regex::icase)))
                << Utf8FromU16(mask) << " on '" << Utf8FromU16(name) << "'";
        }
        // Turning each '?' into a star makes "?*?" into "***". An empty mask also passes the test
        // below, in line with the first row of the table above.
        std::u16string starred = mask;
        for (char16_t& c : starred)
            if (c == u'?')
                c = u'*';
        // Stars alone match every name.
        if (starred.find_first_not_of(u'*') == std::u16string::npos) {
            EXPECT_TRUE(MatchWildcard(name, starred));
        }
    }
}

TEST(TextFormats, AttributeAndFileSystemLetters)
{
    // 0x21 is 0x20 and 0x01 together and gives two letters without a separator; 0x10 has no
    // letter, so alone it gives an empty text.
    const struct {
        uint32_t bits;
        const char16_t* text;
    } attributes[] = {{0, u""}, {0x10, u""}, {0x21, u"RA"}, {0x1 | 0x2 | 0x4, u"RHS"}, {0x800 | 0x4000 | 0x800000, u"CED"}};
    for (const auto& a : attributes) {
        // The text starts filled to show that the function replaces it and does not append, even
        // when there is nothing to write.
        std::u16string t = u"junk";
        FormatFileAttributes(a.bits, t);
        EXPECT_EQ(t, a.text) << a.bits;
    }
    // Names follow the bits from the lowest up: 0x18 is bits 3 and 4, the fourth and fifth names
    // of the full list. Each name ends in a semicolon, with a space only between names.
    const struct {
        uint8_t mask;
        const char16_t* text;
    } masks[] = {{0, u""}, {0x18, u"FAT32; NTFS;"}, {0x01, u"Extended;"}, {0xFF, u"Extended; FAT12; FAT16; FAT32; NTFS; CDFS; UDF; Dynamic;"}};
    for (const auto& m : masks) {
        std::u16string t = u"junk";
        FormatFileSystemFlags(m.mask, t);
        // The cast makes a failure print the mask as a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(t, m.text) << int(m.mask);
    }
    EXPECT_EQ(FormatHexByte(0x0A), u"0A");
    // Two digits and the terminating zero that the string comparison needs.
    char buf[3];
    FormatHexByteA(buf, 0xF3);
    EXPECT_STREQ(buf, "F3");
}

TEST(TextFormats, DatesClampedAndImpossibleDates)
{
    auto date = [](uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi) {
        CKDateTime t;
        t.Set(y, mo, d, h, mi, 0);
        return t;
    };
    // The fields are written directly, so the impossible values reach the formatter without
    // passing through Set. The whole text falls back to zeros, the valid hour included.
    CKDateTime raw;
    raw.year = 2011;
    raw.month = 2;
    raw.day = 30;
    raw.hour = 10;
    raw.minute = 61;
    EXPECT_EQ(FormatDateTimeText(raw), u"0/0/0 00:00");
    EXPECT_EQ(FormatDateTimeText(date(2024, 2, 29, 23, 59)), u"29/02/2024 23:59");
    EXPECT_EQ(FormatDateTimeText(date(2011, 5, 7, 9, 5)), u"07/05/2011 09:05");
    // A year before 1970 is raised to 1970 and the other parts are kept, unlike an impossible
    // date, which loses them all.
    CKDateTime old;
    old.year = 1969;
    old.month = 7;
    old.day = 20;
    old.hour = 20;
    old.minute = 17;
    EXPECT_EQ(FormatDateTimeText(old), u"20/07/1970 20:17");
    raw.day = 31;
    raw.month = 4;
    EXPECT_EQ(FormatDateTimeText(raw), u"0/0/0 00:00");
    // A time of day does not make 1 January 1970 a set date: noon still counts as unset, while
    // midnight of the next day is set.
    EXPECT_FALSE(IsDateSet(date(1970, 1, 1, 12, 0)));
    EXPECT_TRUE(IsDateSet(date(1970, 1, 2, 0, 0)));
}

TEST(TextFormats, ByteCountsGroupedByThreeWhileOtherThreadsFormat)
{
    EXPECT_EQ(FormatByteCountText(1234567), u"1,234,567 bytes");
    EXPECT_EQ(FormatByteCountText(999), u"999 bytes");
    EXPECT_EQ(FormatByteCountText(1000), u"1,000 bytes");
    EXPECT_EQ(FormatByteCountText(0), u"0 bytes");
    EXPECT_EQ(FormatByteCountText(-1234), u"-1,234 bytes");

    // The threads mix the C library's number output with the byte formatter. A formatter that
    // switched the process-wide locale for its grouping could change the decimal point another
    // thread prints, which the first comparison would catch.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f", 1234.5 + t); // the C library's own numbers
                if (std::string(buf) != (t == 0 ? "1234.50" : t == 1 ? "1235.50" : t == 2 ? "1236.50" : "1237.50"))
                    ++wrong;
                std::u16string text;
                GetExternalLib().FormatByteCount(1234567, text);
                if (text != u"1,234,567 bytes")
                    ++wrong;
            }
        });
    // Joining comes before the count is read, so every mismatch is in it, and a thread still
    // joinable at its destruction would end the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);

    std::u16string size;
    // The flag decides what zero gives: false leaves the text empty, true writes something, whose
    // wording is not fixed here.
    GetExternalLib().FormatByteSize(0, size, false);
    EXPECT_EQ(size, u"");
    GetExternalLib().FormatByteSize(0, size, true);
    EXPECT_FALSE(size.empty());
}

TEST(UniqueNames, TimeStampThenTheThirtyThreeCharacters)
{
    // The clock is read before and after the name is made, as the minute may turn in between; a
    // stamp equal to either reading is right.
    std::string now;
    ASSERT_EQ(kvtest::RunTool("date +%Y-%m-%d_%H%M", &now), 0);
    while (!now.empty() && (now.back() == '\n' || now.back() == '\r'))
        now.pop_back();
    std::u16string first;
    MakeUniqueName(first);
    std::string later;
    kvtest::RunTool("date +%Y-%m-%d_%H%M", &later);
    while (!later.empty() && (later.back() == '\n' || later.back() == '\r'))
        later.pop_back();
    // The last character is the counter's, so what comes before it must be the stamp alone.
    std::string stamp = Utf8FromU16(first.substr(0, first.size() - 1));
    EXPECT_TRUE(stamp == now || stamp == later) << stamp << " vs " << now;

    // Find where the counter is, then 34 calls go round once and start again.
    const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    // The counter outlives a call, and earlier names may have moved it, so the test starts from
    // the character it got and not from '1'.
    size_t at = alphabet.find(static_cast<char>(first.back()));
    ASSERT_NE(at, std::string::npos);
    std::string suffixes;
    for (int i = 0; i < 34; ++i) {
        std::u16string name;
        MakeUniqueName(name);
        suffixes += static_cast<char>(name.back());
    }
    std::string expected;
    // The alphabet has 33 characters, so the 34th call repeats the first. If the first name ended
    // in 'Z', at is 32 and the next suffix is (32 + 1) % 33 = 0, the '1'.
    for (size_t i = 0; i < 34; ++i)
        expected += alphabet[(at + 1 + i) % 33];
    EXPECT_EQ(suffixes, expected);
    EXPECT_EQ(alphabet.find('I'), std::string::npos);
    EXPECT_EQ(alphabet.find('O'), std::string::npos);
}

TEST(FileNames, InvalidCharactersDrivesAndSubstrings)
{
    EXPECT_TRUE(IsInvalidFileName(u"a:b"));
    EXPECT_TRUE(IsInvalidFileName(std::u16string(u"a") + char16_t(0x1F)));
    EXPECT_FALSE(IsInvalidFileName(u"report (1).txt"));
    // Each forbidden character is replaced in place by one underscore, so the length stays the
    // same.
    std::u16string name = u"a<b>c|d?e*f\"g/h\\i";
    EXPECT_TRUE(ReplaceInvalidFileNameChars(name, u'_'));
    EXPECT_EQ(name, u"a_b_c_d_e_f_g_h_i");
    std::u16string path;
    // An empty path becomes a lone backslash; a path that already ends in one is left as it is.
    AddTrailingBackslash(path);
    EXPECT_EQ(path, u"\\");
    path = u"C:\\x\\";
    AddTrailingBackslash(path);
    EXPECT_EQ(path, u"C:\\x\\");
    EXPECT_TRUE(IsSameDrive(u"c:\\x", u"C:\\y"));
    EXPECT_FALSE(IsSameDrive(u"c:\\x", u""));
    EXPECT_FALSE(IsSameDrive(u"c:\\x", u"d:\\x"));
    EXPECT_EQ(FindSubstring(u"abcabc", u"bc", 0), 1);
    // The result counts from the start of the text, not from the position where the search began.
    // A negative start, or one past the six characters, finds nothing.
    EXPECT_EQ(FindSubstring(u"abcabc", u"bc", 2), 4);
    EXPECT_EQ(FindSubstring(u"abcabc", u"bc", -1), -1);
    EXPECT_EQ(FindSubstring(u"abcabc", u"bc", 7), -1);
}

// Gives the kind and message of a generic_exception as "kind|message", and an empty text when
// nothing was thrown. Other exceptions pass through and fail the test.
std::string Describe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const generic_exception& e) {
        return std::to_string(e.Kind()) + "|" + Utf8FromU16(e.Message());
    }
    return "";
}

TEST(DestinationFolders, ChainsAreMadeAsTheSystemSeesThem)
{
    std::string dir = kvtest::ScratchDir("folders");
    // dir and base name the same folder in two spellings: the shell tools take the first, the code
    // under test the second.
    std::u16string base = kvtest::NativePathU16(dir);
    // None of the three levels exists yet, so a single check has to make the parents before the
    // last folder.
    std::u16string target = base + u"\\Out\\New\\Deep";
    EXPECT_EQ(Describe([&] { CheckDestinationPath(target); }), "");
    EXPECT_EQ(kvtest::RunTool("test -d " + kvtest::ShellQuote(dir + "/Out/New/Deep")), 0);
    // An existing folder passes and creates nothing.
    EXPECT_FALSE(CreateFolderChain(target));
    EXPECT_EQ(Describe([&] { CheckDestinationPath(target); }), "");

    // A relative path, an empty one and one with a blank component are all refused with kind 1,
    // and the message quotes the path as given.
    EXPECT_EQ(Describe([] { CheckDestinationPath(u"Out"); }), "1|Path 'Out' is invalid.");
    EXPECT_EQ(Describe([] { CheckDestinationPath(u""); }), "1|Path '' is invalid.");
    EXPECT_EQ(Describe([] { CheckDestinationPath(u"C:\\a\\ \\b"); }), "1|Path 'C:\\a\\ \\b' is invalid.");

    // A file where a folder should be.
    kvtest::RunTool("touch " + kvtest::ShellQuote(dir + "/file"));
    std::u16string file = base + u"\\file";
    EXPECT_EQ(Describe([&] { CheckDestinationPath(file); }), "1|Path '" + Utf8FromU16(file) + "' is invalid.");
}

TEST(DestinationFolders, APathThatDoesNotFitIsRefusedNotCut)
{
    std::string dir = kvtest::ScratchDir("longpath");
    std::u16string base = kvtest::NativePathU16(dir);
    std::u16string path = base + u"\\";
    // Each component has nine ordinary letters, so only the total length can be the reason for the
    // refusal.
    while (path.size() <= kMaxDestinationPath)
        path += u"abcdefghi\\";
    path += u"last";
    // The length has to be checked before any folder is made; a later check would leave part of
    // the chain on the disk.
    std::string what = Describe([&] { CheckDestinationPath(path); });
    EXPECT_EQ(what, "1|Path '" + Utf8FromU16(path) + "' is invalid.");
    // Nothing was made of it: not even the first folder.
    EXPECT_NE(kvtest::RunTool("test -e " + kvtest::ShellQuote(dir + "/abcdefghi")), 0);
}

// Collects the paths given to RecordFolder, parents first. It outlives each call, so it is cleared
// before every chain.
std::vector<std::u16string> g_made;
// Makes nothing on the disk; returning 0 reports success, so the chain goes on to its next folder.
uint32_t RecordFolder(const std::u16string& path)
{
    g_made.push_back(path);
    return 0;
}

TEST(DestinationFolders, ChainsStartAfterTheDriveOrTheShare)
{
    // The replaced function stays in force until it is set back, so the old one is restored at the
    // end. The checks between are EXPECT ones, which let the test reach that line after a
    // mismatch.
    MakeFolderFunction previous = SetMakeFolderFunction(&RecordFolder);
    g_made.clear();
    // Server and share are never passed to the function, as a chain can only make what lies below
    // them; with nothing below, the result is false.
    EXPECT_TRUE(CreateFolderChain(u"\\\\server\\share\\Out\\New"));
    EXPECT_EQ(g_made, (std::vector<std::u16string>{u"\\\\server\\share\\Out\\", u"\\\\server\\share\\Out\\New\\"}));
    g_made.clear();
    EXPECT_FALSE(CreateFolderChain(u"\\\\server\\share"));
    EXPECT_TRUE(g_made.empty());
    g_made.clear();
    EXPECT_TRUE(CreateFolderChain(u"D:\\Out\\New"));
    EXPECT_EQ(g_made, (std::vector<std::u16string>{u"D:\\Out\\", u"D:\\Out\\New\\"}));
    SetMakeFolderFunction(previous);
}

// Picks the error by path length, counting the trailing backslash: "D:\ab\" has 6 characters and
// gives 5, "D:\abcdefgh\" has 12 and gives 123.
uint32_t FailFolder(const std::u16string& path)
{
    return path.size() > 8 ? 123u : 5u;
}

TEST(DestinationFolders, CreationFailuresNameTheSystemError)
{
    MakeFolderFunction previous = SetMakeFolderFunction(&FailFolder);
    // Failures in making a folder carry kind 0, unlike the kind 1 of a refused path. Error 123 has
    // a message of its own, while 5 is shown by its number.
    EXPECT_EQ(Describe([] { CreateFolderChain(u"D:\\ab"); }), "0|Error [5] occurred during directory creation.");
    EXPECT_EQ(Describe([] { CreateFolderChain(u"D:\\abcdefgh"); }), "0|Invalid directory name.");
    SetMakeFolderFunction(previous);
}

} // namespace
