// A volume's name as the user sees it: the kernel's number-name of a
// volume without a letter never shows.
#include "nodes/DriveNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string U8(const std::u16string& s) { return std::string(s.begin(), s.end()); }
} // namespace

TEST(DriveNames, NumbersNeverStandForLetters)
{
    const struct {
        std::u16string display, name, shown;
        bool letter;
    } cases[] = {
        {u"DATA (E:)", u"E:", u"DATA (E:)", true},
        {u"Local Disk (3:)", u"3:", u"Local Disk", false},
        {u"LOSTFAT16 (14:)", u"14:", u"LOSTFAT16", false},
        {u"Local Disk #2 (16:)", u"16:", u"Local Disk #2", false},
        {u"Odd (3:) name", u"3:", u"Odd (3:) name", false}, // only the name's own tail goes
        {u"Backup (Q:)", u"0:", u"Backup (Q:)", false},
        {u"Local Disk", u"", u"Local Disk", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(drivename::DisplayName(c.display, c.name)), U8(c.shown)) << U8(c.display);
        EXPECT_EQ(drivename::IsLetterName(c.name), c.letter) << U8(c.name);
    }
    EXPECT_FALSE(drivename::IsLetterName(u"E"));
    EXPECT_FALSE(drivename::IsLetterName(u"E:\\"));
    EXPECT_TRUE(drivename::IsLetterName(u"e:"));

    const std::pair<std::u16string, std::u16string> paths[] = {
        {u"E:\\docs\\a.txt", u"\\docs\\a.txt"}, {u"14:\\docs\\a.txt", u"\\docs\\a.txt"}, {u"3:", u""},
        {u"\\docs\\a.txt", u"\\docs\\a.txt"},  {u"docs\\a.txt", u"docs\\a.txt"},         {u"", u""},
    };
    for (const auto& [path, rest] : paths)
        EXPECT_EQ(U8(drivename::PathWithoutVolume(path)), U8(rest)) << U8(path);

    EXPECT_TRUE(drivename::IsNoLetterText(u"none"));
    EXPECT_TRUE(drivename::IsNoLetterText(u"NONE"));
    EXPECT_FALSE(drivename::IsNoLetterText(u"N:"));
    EXPECT_FALSE(drivename::IsNoLetterText(u""));
}
