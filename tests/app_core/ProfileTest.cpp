// Settings files: defaults, parse rules, paths, and the write paths.
#include "app/ApplicationLog.h"
#include "app/Platform.h"
#include "app/Profile.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Drives CProfile against real files in a scratch folder: what the getters answer for missing,
// empty and odd values, what the writers change and leave alone, and how a file name becomes a
// path. The fixture puts its own log, which writes no file, in place as the application log, so a
// test can read the warnings a failed write leaves there. Tests make their files either through
// the writers or as raw bytes, then read them back through the getters. CSection is tried as a
// front for one section, and ParseInteger on its own at the end.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_log.SetWriteToFile(false);
        SetAppLog(&m_log);
        m_dir = kvtest::ScratchDir("profile");
    }
    // Runs even when an ASSERT leaves the test early, and before m_log is destroyed, so the
    // application log never points at a dead object.
    void TearDown() override { SetAppLog(nullptr); }

    std::u16string PathOf(const std::string& name) { return kvtest::NativePathU16(m_dir + "/" + name); }
    void WriteRaw(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps the \r\n of the text as written. The stream is a temporary, closed at
        // the end of this statement, so the bytes are in the file before a profile reads it.
        std::ofstream(kvtest::NativePath(m_dir + "/" + name), std::ios::binary) << bytes;
    }

    CApplicationLog m_log;
    std::string m_dir;
};

TEST_F(ProfileTest, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt)
{
    CProfile p(PathOf("kv_settings.ini"));
    EXPECT_FALSE(p.FileExists());
    EXPECT_EQ(p.GetString(u"general", u"name", u"dflt"), u"dflt");
    EXPECT_EQ(p.GetInt(u"general", u"count", 42), 42);
    EXPECT_EQ(p.GetInt64(u"general", u"big", -5), -5);
    EXPECT_TRUE(p.GetBool(u"general", u"flag", true));
    std::vector<std::u16string> keys;
    EXPECT_FALSE(p.GetSection(u"general", keys));
    EXPECT_TRUE(p.IsFileMissing());

    // The integer and flag getters see the file that a write just created,
    // without a string read in between.
    ASSERT_TRUE(p.WriteInt(u"general", u"count", 7));
    EXPECT_TRUE(p.FileExists());
    EXPECT_EQ(p.GetInt(u"general", u"count", 42), 7);
    ASSERT_TRUE(p.WriteBool(u"general", u"flag", false));
    EXPECT_FALSE(p.GetBool(u"general", u"flag", true));

    // A second profile on the same file that saw it missing reads it too.
    CProfile other(PathOf("late.ini"));
    // This read makes the profile meet the missing file before the writer creates it; had it kept
    // that finding, the reads below would still give 1.
    EXPECT_EQ(other.GetInt(u"s", u"k", 1), 1);
    CProfile writer(PathOf("late.ini"));
    ASSERT_TRUE(writer.WriteInt64(u"s", u"k", 5000000000LL));
    EXPECT_EQ(other.GetInt64(u"s", u"k", 1), 5000000000LL);
    // The 32-bit getter clamps a value that is too large: 5000000000 gives 2147483647, not the
    // 705032704 that its low 32 bits would make.
    EXPECT_EQ(other.GetInt(u"s", u"k", 1), 2147483647);
}

TEST_F(ProfileTest, ValuesAreParsedLikeTheProgramAlwaysDid)
{
    WriteRaw("parse.ini", "[Values]\r\n"
                          "empty=\r\n"
                          "yes=yes\r\n"
                          "zero=0\r\n"
                          "num=12abc\r\n"
                          "letters=abc\r\n"
                          "neg=-17\r\n"
                          "plus=+8\r\n"
                          "  spaced  =  padded text  \r\n"
                          "Mixed=Case\r\n");
    CProfile p(PathOf("parse.ini"));
    // key= gives the default to every getter.
    EXPECT_EQ(p.GetString(u"values", u"empty", u"d"), u"d");
    EXPECT_EQ(p.GetInt(u"values", u"empty", 3), 3);
    EXPECT_TRUE(p.GetBool(u"values", u"empty", true));
    EXPECT_FALSE(p.GetBool(u"values", u"empty", false));

    // A flag is not judged by the integer rules: letters alone read as the number 0 below, yet
    // "yes" is true here.
    EXPECT_TRUE(p.GetBool(u"values", u"yes", false));
    EXPECT_FALSE(p.GetBool(u"values", u"zero", true));
    EXPECT_TRUE(p.GetBool(u"values", u"num", false));

    // Digits count up to the first other character, so 12abc is 12. Text without digits gives 0
    // and not the default of 99, which is kept for absent or empty keys.
    EXPECT_EQ(p.GetInt(u"values", u"num", 99), 12);
    EXPECT_EQ(p.GetInt(u"values", u"letters", 99), 0);
    EXPECT_EQ(p.GetInt(u"values", u"neg", 0), -17);
    EXPECT_EQ(p.GetInt64(u"values", u"plus", 0), 8);

    // Section and key names ignore case; blanks round names and values go.
    EXPECT_EQ(p.GetString(u"VALUES", u"MIXED", u""), u"Case");
    EXPECT_EQ(p.GetString(u"values", u"spaced", u""), u"padded text");
    EXPECT_EQ(p.GetString(u"values", u"absent", u"none"), u"none");
    EXPECT_EQ(p.GetString(u"nosuch", u"mixed", u"none"), u"none");

    std::vector<std::u16string> keys;
    ASSERT_TRUE(p.GetSection(u"values", keys));
    // Keys with empty values are listed too, in file order and with the case the file gives them,
    // though lookups ignore case.
    ASSERT_EQ(keys.size(), 9u);
    EXPECT_EQ(keys[0], u"empty");
    EXPECT_EQ(keys[8], u"Mixed");
}

TEST_F(ProfileTest, WritersRoundTripAndKeepOtherKeys)
{
    CProfile p(PathOf("rt.ini"));
    ASSERT_TRUE(p.WriteString(u"wnd_main", u"x", u"10"));
    ASSERT_TRUE(p.WriteInt(u"wnd_main", u"y", -20));
    ASSERT_TRUE(p.WriteString(u"messages", u"rsp_not_admin", u"64"));
    ASSERT_TRUE(p.WriteInt(u"WND_MAIN", u"X", 11)); // replaces, whatever the case
    EXPECT_EQ(p.GetInt(u"wnd_main", u"x", 0), 11);
    EXPECT_EQ(p.GetInt(u"wnd_main", u"y", 0), -20);
    EXPECT_EQ(p.GetInt(u"messages", u"rsp_not_admin", 0), 64);

    std::vector<std::u16string> keys;
    ASSERT_TRUE(p.GetSection(u"wnd_main", keys));
    // Writing X replaced x rather than adding a third key beside x and y.
    EXPECT_EQ(keys.size(), 2u);

    // WriteSection replaces the whole section: x and y are gone afterwards, while the other
    // section keeps its key.
    ASSERT_TRUE(p.WriteSection(u"wnd_main", {u"w=300", u"h=200"}));
    keys.clear();
    ASSERT_TRUE(p.GetSection(u"wnd_main", keys));
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"w", u"h"}));
    EXPECT_EQ(p.GetInt(u"wnd_main", u"x", -1), -1);
    EXPECT_EQ(p.GetInt(u"wnd_main", u"h", -1), 200);
    EXPECT_EQ(p.GetInt(u"messages", u"rsp_not_admin", 0), 64);

    CSection s(&p, u"general");
    EXPECT_TRUE(s.WriteBool(u"load_s", true));
    EXPECT_TRUE(s.GetBool(u"load_s", false));
    // A section without a profile is allowed: its getter gives the default and its writer reports
    // failure.
    CSection none(nullptr, u"general");
    EXPECT_EQ(none.GetInt(u"x", 5), 5);
    EXPECT_FALSE(none.WriteInt(u"x", 5));
}

TEST_F(ProfileTest, LongValuesAreCutAt4095Characters)
{
    CProfile p(PathOf("long.ini"));
    std::u16string longText(5000, u'a');
    // Marks both sides of the cut: index 4094 holds the 4095th character, the last one kept, and
    // index 4095 the first one dropped.
    longText[4094] = u'b';
    longText[4095] = u'c';
    ASSERT_TRUE(p.WriteString(u"s", u"k", longText));
    std::u16string read = p.GetString(u"s", u"k", u"");
    ASSERT_EQ(read.size(), 4095u);
    EXPECT_EQ(read.back(), u'b');
}

TEST_F(ProfileTest, FailedWritesAreReportedAndLogged)
{
    // The folders do not exist and a write does not create them, so both writers fail.
    CProfile p(PathOf("no/such/folder/x.ini"));
    EXPECT_FALSE(p.WriteInt(u"s", u"k", 1));
    EXPECT_FALSE(p.WriteSection(u"s", {u"k=1"}));
    ASSERT_GE(m_log.GetCache().GetCount(false), 1u);
    const CLogEntry* e = m_log.GetCache().GetEntry(0, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, kLogWarning);
    EXPECT_NE(e->text.find(u"Unable to save settings"), std::u16string::npos);
    // The value that could not be saved is not remembered in memory either, so the read gives its
    // default.
    EXPECT_EQ(p.GetInt(u"s", u"k", 9), 9);
}

TEST_F(ProfileTest, PlainNamesLandBesideTheProgramAndPathsAreUsedAsGiven)
{
    CProfile plain(u"kv_settings.ini");
    std::u16string folder = platform::ModuleFolder();
    ASSERT_FALSE(folder.empty());
    // The program's folder already ends in a separator, so the name is simply appended.
    EXPECT_EQ(plain.GetPath(), folder + u"kv_settings.ini");
    EXPECT_EQ(plain.GetFolder(), folder);
    EXPECT_EQ(GetSettings().GetPath(), folder + u"kv_settings.ini");

    // A drive or a \\server start marks a full path, which is kept unchanged. GetFolder cuts after
    // the last backslash and keeps it, so a file name can be appended directly.
    CProfile drive(u"C:\\Data\\x.ini");
    EXPECT_EQ(drive.GetPath(), u"C:\\Data\\x.ini");
    EXPECT_EQ(drive.GetFolder(), u"C:\\Data\\");
    CProfile unc(u"\\\\server\\share\\x.ini");
    EXPECT_EQ(unc.GetPath(), u"\\\\server\\share\\x.ini");
    EXPECT_EQ(unc.GetFolder(), u"\\\\server\\share\\");
}

// Takes an optional leading blank and sign, then digits up to the first other character; no digits
// give 0. Values beyond 64 bits stop at the limit instead of wrapping, as the twenty nines do at
// INT64_MAX, while INT64_MIN itself is still read exactly.
TEST(ProfileParse, IntegerTexts)
{
    struct Case {
        const char16_t* text;
        int64_t value;
    } cases[] = {{u"0", 0},        {u"12", 12},   {u"12abc", 12}, {u"abc", 0},   {u"-5", -5},
                 {u"+5", 5},       {u" 7", 7},    {u"-", 0},      {u"", 0},      {u"9223372036854775807", INT64_MAX},
                 {u"99999999999999999999", INT64_MAX}, {u"-9223372036854775808", INT64_MIN}};
    // The texts are plain ASCII, so narrowing each one to char for the failure message loses
    // nothing.
    for (const auto& c : cases)
        EXPECT_EQ(CProfile::ParseInteger(c.text), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

} // namespace
