// The application log: cache, file format, failures and concurrent writers.
#include "app/ApplicationLog.h"
#include "app/LogRowOrder.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The search resumes one character after each hit, so overlapping matches count as well.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

// Splits at CR LF only; a lone LF stays inside its line. A final CR LF adds no empty last line,
// while text after the last CR LF is kept as a line of its own.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// Checks the length, the separators and the first and last digit; the digits between them are not
// looked at.
bool IsTimeField(const std::string& s)
{
    // " HH:MM:SS"
    return s.size() == 9 && s[0] == ' ' && s[3] == ':' && s[6] == ':' && isdigit(static_cast<unsigned char>(s[1])) &&
           isdigit(static_cast<unsigned char>(s[8]));
}

// Each file name has two spellings: LinuxPath for the helpers that read the bytes back, PathOf for
// the log under test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = kvtest::ScratchDir("applog"); }
    std::string LinuxPath(const std::string& name) { return m_dir + "/" + name; }
    std::u16string PathOf(const std::string& name) { return kvtest::NativePathU16(LinuxPath(name)); }
    std::string m_dir;
};

TEST_F(LogTest, EachRunStartsWithOneSessionHeader)
{
    {
        // The inner scope destroys the first log before the file is read, and lets the second run
        // below open the same file as a new session.
        CApplicationLog run1(PathOf("applog.txt"));
        run1.Write(kLogDebug, u"Application starts");
        run1.Write(kLogInfo, u"User is member of Administrators group.");
    }
    std::string text = kvtest::ReadFileBytes(LinuxPath("applog.txt"));
    ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "a new log starts with the UTF-8 byte-order mark";
    std::vector<std::string> lines = Lines(text.substr(3));
    // Two empty lines, the session header and two entries.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].substr(0, 80), std::string(80, '-'));
    // The header is 80 dashes, this 20-character label and a 21-character stamp: 8 for the time, 2
    // for the comma and space, 11 for the date with a three-letter month.
    EXPECT_EQ(lines[2].substr(80, 20), " Session starts at: ");
    // "%H:%M:%S, %d/%b/%Y"
    EXPECT_EQ(lines[2].size(), 100u + 21u);
    EXPECT_TRUE(IsTimeField(lines[3].substr(0, 9)));
    // After the nine-character time come a tab, the tag, a tab and the text. The tag of an info
    // entry is a single space.
    EXPECT_EQ(lines[3].substr(9), "\t DBG\tApplication starts");
    EXPECT_EQ(lines[4].substr(9), "\t \tUser is member of Administrators group.");

    {
        CApplicationLog run2(PathOf("applog.txt"));
        run2.Write(kLogDebug, u"Application starts");
        run2.Write(kLogDebug, u"Application closed normally.");
    }
    text = kvtest::ReadFileBytes(LinuxPath("applog.txt"));
    EXPECT_EQ(Count(text, "Session starts at: "), 2u);
    EXPECT_EQ(Count(text, "\xEF\xBB\xBF"), 1u);
    // Equal counts mean that no LF stands without its CR.
    EXPECT_EQ(Count(text, "\n"), Count(text, "\r\n"));
}

TEST_F(LogTest, MultiLineTextsBecomeContinuationLines)
{
    CApplicationLog log(PathOf("applog.txt"));
    // Gives three entries, as the empty line between the two LFs is dropped. The next text gives
    // three more, the one made of line breaks alone gives none, and the last gives one: 3 + 3 + 0
    // + 1 = 7.
    log.Write(kLogError, u"first\r\nsecond\n\nthird");
    log.Write(kLogDebug, u"a\nb\nc");
    log.Write(kLogInfo, u"\n\n");
    log.Write(9, u"odd level");

    CLogCache& c = log.GetCache();
    ASSERT_EQ(c.GetCount(false), 7u);
    EXPECT_EQ(c.GetCount(true), 4u); // the error's three lines and the odd level
    // The CR before the first LF is not removed but turned into a space.
    EXPECT_EQ(c.GetEntry(0, false)->text, u"first ");
    EXPECT_EQ(c.GetEntry(0, false)->tag, u" ERR");
    EXPECT_EQ(c.GetEntry(1, false)->text, u"second");
    EXPECT_EQ(c.GetEntry(1, false)->level, kLogContinuation);
    // Only the first line of a text carries a time and a tag; its continuation lines have neither.
    EXPECT_EQ(c.GetEntry(1, false)->time, 0);
    EXPECT_TRUE(c.GetEntry(1, false)->tag.empty());
    EXPECT_EQ(c.GetEntry(2, true)->text, u"third");
    // With true, positions count only the entries left after debug texts are hidden, so position 3
    // here is position 6 of the full cache.
    EXPECT_EQ(c.GetEntry(3, true)->text, u"odd level");
    EXPECT_EQ(c.GetEntry(3, true)->tag, u" Unk");
    // A position equal to the count is already out of range and gives null, in either numbering.
    EXPECT_EQ(c.GetEntry(7, false), nullptr);
    EXPECT_EQ(c.GetEntry(4, true), nullptr);

    std::vector<std::string> lines = Lines(kvtest::ReadFileBytes(LinuxPath("applog.txt")).substr(3));
    // Two empty lines and the session header come before the seven entries, so cache entry i is
    // file line i + 3.
    ASSERT_EQ(lines.size(), 3u + 7u);
    EXPECT_EQ(lines[3].substr(9), "\t ERR\tfirst ");
    // Nine spaces fill the time column and four the tag column, so continuation text lines up
    // under the text above it.
    EXPECT_EQ(lines[4], "         \t    \tsecond");
    EXPECT_EQ(lines[5], "         \t    \tthird");
    EXPECT_EQ(lines[9].substr(9), "\t Unk\todd level");

    c.Clear();
    EXPECT_EQ(c.GetCount(false), 0u);
    EXPECT_EQ(c.GetCount(true), 0u);
}

TEST_F(LogTest, LevelTags)
{
    // Levels 0 and 7 lie just outside the named range of 1 to 6 and get the fallback tag.
    const std::pair<int32_t, const char16_t*> tags[] = {{1, u" DBG"}, {2, u" ERR"}, {3, u" WRNG"}, {4, u" ?"},
                                                        {5, u" "},    {6, u" OK"},  {0, u" Unk"},  {7, u" Unk"}};
    for (const auto& [level, tag] : tags)
        EXPECT_EQ(CApplicationLog::TagOf(level), tag) << level;
}

TEST_F(LogTest, FormattedTextsAreCutAt1023Characters)
{
    CApplicationLog log(PathOf("applog.txt"));
    log.SetWriteToFile(false);
    // The two UTF-8 bytes must arrive as one character, and the length needs more than 32 bits, so
    // a narrowed argument would show in the text.
    log.WriteFormat(kLogSuccess, "Virtual Partition created on %s at %lld length %lld", "Disk \xC3\xA9", 63LL,
                    5000000000LL);
    ASSERT_EQ(log.GetCache().GetCount(false), 1u);
    EXPECT_EQ(log.GetCache().GetEntry(0, false)->text, u"Virtual Partition created on Disk \u00E9 at 63 length 5000000000");
    EXPECT_EQ(log.GetCache().GetEntry(0, false)->tag, u" OK");

    std::string longText(2000, 'x');
    log.WriteFormat(kLogInfo, "%s", longText.c_str());
    EXPECT_EQ(log.GetCache().GetEntry(1, false)->text, std::u16string(1023, u'x'));
    // A character outside the 16-bit range is not cut in half.
    std::string edge = std::string(1022, 'y') + "\xF0\x9F\x98\x80";
    // The 1022 letters leave room for one more unit, but this character needs two in UTF-16. It is
    // dropped whole, so the result is 1022 long and not 1023.
    log.WriteFormat(kLogInfo, "%s", edge.c_str());
    EXPECT_EQ(log.GetCache().GetEntry(2, false)->text, std::u16string(1022, u'y'));
}

TEST_F(LogTest, ExceptionsAreWrittenAtTheLevelOfTheirKind)
{
    CApplicationLog log(PathOf("applog.txt"));
    log.SetWriteToFile(false);
    // Pairs of exception kind and expected log level: 2 is error, 3 warning, 1 debug. A level of
    // -1 marks the kinds that must leave no entry.
    const std::pair<int32_t, int32_t> kinds[] = {{0, 2}, {1, 2}, {4, 2}, {2, 3}, {3, 3}, {7, 3}, {6, 1}, {5, -1}, {8, -1}};
    for (const auto& [kind, level] : kinds) {
        // The count before the call is also the position the new entry will get.
        size_t before = log.GetCache().GetCount(false);
        log.WriteException(generic_exception(u"failure", kind));
        if (level < 0) {
            EXPECT_EQ(log.GetCache().GetCount(false), before) << kind;
        } else {
            ASSERT_EQ(log.GetCache().GetCount(false), before + 1) << kind;
            EXPECT_EQ(log.GetCache().GetEntry(before, false)->level, level) << kind;
        }
    }
    // The shell's test command exits with 0 only if the file exists, so a nonzero result shows
    // that it was not created.
    EXPECT_FALSE(kvtest::RunTool("test -e " + LinuxPath("applog.txt")) == 0) << "write-to-file off writes nothing";
}

TEST_F(LogTest, AnUnwritableLogFileIsReportedInTheWindowOnly)
{
    CApplicationLog log(PathOf("missing/folder/applog.txt"));
    log.Write(kLogInfo, u"one");
    log.Write(kLogInfo, u"two");
    CLogCache& c = log.GetCache();
    // Each failed write is followed by its own warning: one, warning, two, warning. The warning
    // itself must not set off a further one, or the count would be higher.
    ASSERT_EQ(c.GetCount(false), 4u);
    EXPECT_EQ(c.GetEntry(1, false)->text, u"Unable to create a log file");
    EXPECT_EQ(c.GetEntry(1, false)->level, kLogWarning);
    EXPECT_EQ(c.GetEntry(3, false)->text, u"Unable to create a log file");

    EXPECT_THROW(log.SaveAs(PathOf("missing/folder/saved.txt"), false), generic_exception);
    // The check above proves only the type thrown; this second call catches the exception to look
    // at its text and kind.
    try {
        log.SaveAs(PathOf("missing/folder/saved.txt"), false);
    } catch (const generic_exception& e) {
        EXPECT_EQ(e.Message(), u"Unable to create a log file");
        EXPECT_EQ(e.Kind(), kExError);
    }
}

TEST_F(LogTest, SaveAsWritesTheWholeRun)
{
    CApplicationLog log(PathOf("applog.txt"));
    // With file writing off, the saved text can come only from the cache.
    log.SetWriteToFile(false);
    log.Write(kLogDebug, u"debug");
    log.Write(kLogSuccess, u"done\nsecond line");
    log.SaveAs(PathOf("saved.txt"), false);
    std::vector<std::string> lines = Lines(kvtest::ReadFileBytes(LinuxPath("saved.txt")).substr(3));
    // A title, the save time, an empty line, then three rows: the debug entry and both lines of
    // the second text.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "APPLICATION SESSION LOG");
    EXPECT_EQ(lines[1].substr(0, 10), "Saved at: ");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].substr(9), "\t DBG\tdebug");
    EXPECT_EQ(lines[4].substr(9), "\t OK\tdone");
    // A saved continuation line leaves the tag column empty, where the running log file fills it
    // with four spaces.
    EXPECT_EQ(lines[5], "         \t\tsecond line");
}

TEST_F(LogTest, ConcurrentWritersLoseNothing)
{
    CApplicationLog log(PathOf("applog.txt"));
    // Gives 8 * 150 = 1200 writes. In each thread the 15 writes whose number divides by 10 have
    // two lines, 120 in all.
    constexpr int kThreads = 8, kPerThread = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string s = "thread " + std::to_string(t) + " entry " + std::to_string(i);
                if (i % 10 == 0)
                    log.Write(kLogDebug, std::u16string(s.begin(), s.end()) + u"\nmore");
                else
                    log.Write(kLogInfo, std::u16string(s.begin(), s.end()));
                // Reads from the cache while other threads may be adding to it; the result is not
                // used.
                if (i % 25 == 0)
                    log.GetCache().GetEntry(log.GetCache().GetCount(true) / 2, true);
            }
        });
    for (auto& th : threads)
        th.join();

    // The full cache holds 1200 + 120 = 1320 entries. Hiding debug texts removes both lines of
    // each two-line write, which leaves 1320 - 240 = 1080.
    const size_t multi = kThreads * (kPerThread / 10);
    EXPECT_EQ(log.GetCache().GetCount(false), size_t(kThreads * kPerThread) + multi);
    EXPECT_EQ(log.GetCache().GetCount(true), size_t(kThreads * kPerThread) - multi);
    // A multi-line text stays together in the cache.
    for (size_t i = 0, n = log.GetCache().GetCount(false); i < n; ++i) {
        const CLogEntry* e = log.GetCache().GetEntry(i, false);
        if (e->level == kLogDebug) {
            // Keeps the lookup of the following entry in range; a heading at the very end would
            // mean its second line was lost.
            ASSERT_LT(i + 1, n);
            EXPECT_EQ(log.GetCache().GetEntry(i + 1, false)->text, u"more");
        }
    }

    // The log object is still alive here, so its entries must reach the file without waiting for
    // the destructor.
    std::string text = kvtest::ReadFileBytes(LinuxPath("applog.txt"));
    EXPECT_EQ(Count(text, "Session starts at: "), 1u);
    std::vector<std::string> lines = Lines(text.substr(3));
    ASSERT_EQ(lines.size(), 3u + size_t(kThreads * kPerThread) + multi);
    for (size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // Two writes mixed within one line would match neither the info form, the debug form nor
        // the fixed continuation line.
        bool entry = IsTimeField(l.substr(0, 9)) && (l.substr(9, 7) == "\t \tthre" || l.substr(9, 9) == "\t DBG\tthr");
        bool more = l == "         \t    \tmore";
        EXPECT_TRUE(entry || more) << l;
    }
}

TEST(GenericException, DescribesItselfWithTheSystemText)
{
    EXPECT_EQ(generic_exception().Describe(), u"Unknown exception");
    EXPECT_EQ(generic_exception().Kind(), kExError);
    EXPECT_EQ(generic_exception(u"plain").Describe(), u"plain");
    std::u16string withCode = generic_exception(u"Cannot open", kExError, 5).Describe();
    // The message and a line break take 12 characters; what the system says about the code follows
    // them.
    EXPECT_EQ(withCode.substr(0, 12), u"Cannot open\n");
#ifdef _WIN32
    EXPECT_GT(withCode.size(), 12u) << "the system's text for error 5";
#endif
    // The standard text is the same fixed word whatever the message; details come from Describe.
    EXPECT_STREQ(generic_exception(u"x").what(), "exception");
    generic_exception copy(generic_exception(u"m", kExWarning, 3));
    EXPECT_EQ(copy.Kind(), kExWarning);
    EXPECT_EQ(copy.SystemCode(), 3u);
}

} // namespace

// The log view's rows: newest entry first, each entry's heading above its
// detail lines, also while the cache grows and after it was cleared.
TEST(LogRowOrder, NewestEntryFirstHeadingAboveItsLines)
{
    // One cache and one order object serve the whole test, so the order is checked as entries are
    // added and removed.
    CLogCache cache;
    auto write = [&](int32_t level, const std::u16string& text) {
        CLogEntry e;
        e.level = level;
        e.time = 1000;
        e.text = text;
        // The entry goes in with its line breaks; the cache splits it into a heading and
        // continuation entries.
        cache.Add(e);
    };
    write(kLogInfo, u"one");
    write(kLogSuccess, u"two head\nfirst detail\nsecond detail");
    write(kLogError, u"three");
    CLogRowOrder order;
    auto rows = [&](bool nonDebug) {
        std::vector<std::u16string> shown;
        const size_t n = cache.GetCount(nonDebug);
        for (size_t r = 0; r < n; ++r) {
            // The callback tells whether a cache position is a heading. For the first five
            // entries, rows 0 to 4 map to positions 4, 1, 2, 3 and 0: groups are reversed, lines
            // within a group are not.
            const size_t p = order.PositionOfRow(r, n, [&](size_t q) {
                const CLogEntry* e = cache.GetEntry(q, nonDebug);
                return e && e->level != kLogContinuation;
            });
            const CLogEntry* e = cache.GetEntry(p, nonDebug);
            shown.push_back(e ? e->text : u"?");
        }
        return shown;
    };
    EXPECT_EQ(rows(false), (std::vector<std::u16string>{u"three", u"two head", u"first detail", u"second detail",
                                                         u"one"}));
    // More entries: a new group on top, the older order kept.
    write(kLogWarning, u"four\nits detail");
    EXPECT_EQ(rows(false), (std::vector<std::u16string>{u"four", u"its detail", u"three", u"two head",
                                                         u"first detail", u"second detail", u"one"}));
    // Out of range rows answer the count.
    EXPECT_EQ(order.PositionOfRow(7, 7, [](size_t) { return true; }), 7u);
    // Cleared, then one entry of two lines.
    cache.Clear();
    // The count falls from 7 to 2, so the positions worked out for the earlier entries must not be
    // used again.
    write(kLogInfo, u"after\nclear");
    EXPECT_EQ(rows(false), (std::vector<std::u16string>{u"after", u"clear"}));
}
