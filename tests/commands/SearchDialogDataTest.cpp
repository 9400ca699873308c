// The search dialog's criteria without windows: kilobyte fields, size and
// date choices, and the recent mask list in the settings file (read back
// by crudini).
#include "app/Profile.h"
#include "tests/commands/CommandsTestEnv.h"
#include "tests/support/TestEnv.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/SearchDialogData.h"

#include <gtest/gtest.h>

#include <cstdlib>

using commandtest::SettingsTest;
using commandtest::U8;
using namespace searchdialog;

namespace {
constexpr int64_t kNoLimit = 0x7FFFFFFFFFFFFFFF;

class SearchDialogData : public SettingsTest {};

// A [search] value of the settings file as crudini reads it.
std::string Crudini(const std::string& key)
{
    std::string out;
    if (kvtest::RunTool("crudini --get " + kvtest::ShellQuote(commandtest::LinuxSettingsPath()) + " search " + key +
                            " 2>/dev/null",
                        &out) != 0)
        return "<missing>";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}
} // namespace

TEST_F(SearchDialogData, SizeFieldsAreKilobytesHeldAtNoLimit)
{
    struct sCase {
        std::u16string field;
        int64_t bytes;
    };
    const sCase cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"10", 10240},
        {u"12x5", 12288},
        {u"9007199254740991", 9007199254740991LL * 1024}, // the largest that fits
        {u"9007199254740992", kNoLimit},
        {u"99999999999999999999", kNoLimit},
        {std::u16string(63, u'9'), kNoLimit},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(KilobytesToBytes(c.field), c.bytes) << U8(c.field);

    struct sRange {
        eSizeChoice choice;
        int64_t minimum, maximum;
    };
    for (const sRange& r : {sRange{eSizeChoice::kAny, 0, kNoLimit}, sRange{eSizeChoice::kSmall, 0, 102400},
                            sRange{eSizeChoice::kMedium, 0, 1048576}, sRange{eSizeChoice::kLarge, 1048576, kNoLimit},
                            sRange{eSizeChoice::kSpecify, 10240, 0}}) {
        int64_t minimum = -1, maximum = -1;
        SizeRange(r.choice, u"10", u"", minimum, maximum);
        EXPECT_EQ(minimum, r.minimum);
        EXPECT_EQ(maximum, r.maximum);
    }
}

TEST_F(SearchDialogData, DateChoicesAndWholePickedDays)
{
    // Pinned to UTC by the test environment: local time is UTC.
    const std::time_t now = 1623797940; // 2021-06-15 22:59:00
    CKDateTime picked, from, to;
    picked.Set(2021, 6, 15, 10, 0, 0); // the pickers' time of day: when the dialog opened
    struct sCase {
        eDateChoice choice;
        const char* from;
        const char* to;
    };
    const sCase cases[] = {
        {eDateChoice::kToday, "06/15/2021 00:00:00", "06/15/2021 22:59:00"},
        {eDateChoice::kLast7Days, "06/08/2021 22:59:00", "06/15/2021 22:59:00"},
        {eDateChoice::kLast30Days, "05/15/2021 22:59:00", "06/15/2021 22:59:00"},
        {eDateChoice::kLast12Months, "06/15/2020 22:59:00", "06/15/2021 22:59:00"},
        {eDateChoice::kSpecify, "06/15/2021 00:00:00", "06/15/2021 00:00:00"},
    };
    for (const sCase& c : cases) {
        DateRange(c.choice, now, picked, picked, from, to);
        EXPECT_EQ(U8(from.ToText().c_str()), c.from);
        EXPECT_EQ(U8(to.ToText().c_str()), c.to);
    }
    // "Any" is the open range, which hands the kernel no dates.
    CSearchOptions options(&monitor);
    DateRange(eDateChoice::kAny, now, picked, picked, options.dateFrom, options.dateTo);
    EXPECT_FALSE(options.HasDateRange());
    // A picker before 1900 counts as the epoch.
    CKDateTime early;
    early.Set(1850, 1, 1, 0, 0, 0);
    DateRange(eDateChoice::kSpecify, now, early, picked, from, to);
    EXPECT_EQ(U8(from.ToText().c_str()), "01/01/1970 00:00:00");
}

TEST_F(SearchDialogData, RecentMasksKeepSizeEntries)
{
    CSection section(&GetSettings(), u"search");
    // First run: nothing there.
    CRecentMasks recent;
    recent.Read(section);
    EXPECT_TRUE(recent.entries.empty());
    EXPECT_EQ(recent.size, 10);

    section.WriteInt(u"size", 10);
    for (int n = 1; n <= 10; ++n)
        section.WriteString(u"search" + U16FromAscii(std::to_string(n)), U16FromAscii("m" + std::to_string(n)));
    recent.Read(section);
    ASSERT_EQ(recent.entries.size(), 10u);
    EXPECT_FALSE(recent.Add(u"M3")); // equal but for case
    EXPECT_TRUE(recent.Add(u"*.txt"));
    ASSERT_EQ(recent.entries.size(), 11u);
    recent.Write(section);
    EXPECT_EQ(Crudini("search1"), "*.txt");
    EXPECT_EQ(Crudini("search2"), "m1");
    EXPECT_EQ(Crudini("search10"), "m9"); // m10 fell off the end
    EXPECT_EQ(Crudini("size"), "10");

    // Spoilt values: the size as its default, overlong texts left out, the
    // list ending at the first empty value.
    for (const char16_t* size : {u"-1", u"2147483648", u"x"}) {
        section.WriteString(u"size", size);
        section.WriteString(u"search2", std::u16string(5000, u'a'));
        section.WriteString(u"search4", u"");
        recent.Read(section);
        EXPECT_EQ(recent.size, 10) << U8(size);
        std::vector<std::string> read;
        for (const auto& e : recent.entries)
            read.push_back(U8(e));
        EXPECT_EQ(read, (std::vector<std::string>{"*.txt", "m2"}));
    }
}
