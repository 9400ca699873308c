// The kernel date-time: conversions checked against GNU date, the FAT and
// ISO 9660 forms against what mtools and xorriso write, and sane results
// for the damaged values a disk can hold.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr uint64_t kTicksPerSecond = 10000000;

std::string Fields(const CKDateTime& t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

using kvtest::Narrow;

CKDateTime Make(uint16_t y, uint8_t mo, uint8_t d, uint8_t h = 0, uint8_t mi = 0, uint8_t s = 0)
{
    CKDateTime t;
    t.Set(y, mo, d, h, mi, s);
    return t;
}

uint64_t FileTimeOf(int64_t unixSeconds)
{
    return static_cast<uint64_t>(unixSeconds + kSecondsFrom1601To1970) * kTicksPerSecond;
}

// GNU date over many inputs at once: one input per line (date -d syntax),
// one output line per input in the given format.
std::vector<std::string> RunDate(const std::vector<std::string>& inputs, const std::string& format)
{
    std::string script = "LC_ALL=C date -u -f - +'" + format + "' <<'END'\n";
    for (const std::string& in : inputs)
        script += in + "\n";
    script += "END";
    std::string out;
    EXPECT_EQ(kvtest::RunTool(script, &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), inputs.size());
    lines.resize(inputs.size());
    return lines;
}

// Instants from 1601 to 2999: fixed points, leap days, both sides of every
// month boundary in years around the leap-year exceptions and the 32-bit
// limits, and random ones, as seconds since 1970 (computed by date).
std::vector<int64_t> Instants()
{
    std::vector<std::string> monthStarts;
    for (int y : {1601, 1900, 1969, 1970, 1972, 1980, 1999, 2000, 2001, 2004, 2038, 2096, 2099, 2100, 2104, 2106, 2107,
                  2108, 2400, 2999})
        for (int m = 1; m <= 12; ++m)
            monthStarts.push_back(std::to_string(y) + "-" + std::to_string(m) + "-01 00:00:00");
    monthStarts.push_back("2999-12-31 23:59:59");
    std::vector<int64_t> out;
    for (const std::string& s : RunDate(monthStarts, "%s")) {
        const int64_t t = std::stoll(s);
        out.push_back(t);
        if (t > -kSecondsFrom1601To1970) // file times begin in 1601
            out.push_back(t - 1);
    }
    const int64_t first = -kSecondsFrom1601To1970, last = out[out.size() - 2]; // 2999-12-31 23:59:59
    EXPECT_EQ(last, 32503679999);
    for (int64_t t : {0LL, 1LL, 59LL, 60LL, 86399LL, 86400LL, 951782400LL, 951868799LL, 1230764709LL, 2147483647LL,
                      2147483648LL, 4107542399LL, 4107542400LL, 4294967295LL, 4294967296LL, 4354819198LL,
                      4354819199LL})
        out.push_back(t);
    std::mt19937_64 rng(1970);
    for (int i = 0; i < 150; ++i)
        out.push_back(static_cast<int64_t>(rng() % 4294967296ULL));
    for (int i = 0; i < 150; ++i)
        out.push_back(first + static_cast<int64_t>(rng() % static_cast<uint64_t>(last - first + 1)));
    return out;
}

TEST(DateTime, ConversionsMatchGnuDate)
{
    const std::vector<int64_t> instants = Instants();
    std::vector<std::string> inputs;
    for (int64_t t : instants)
        inputs.push_back(std::string("@").append(std::to_string(t)));
    const std::vector<std::string> expected = RunDate(inputs, "%Y-%m-%d %H:%M:%S");
    const std::vector<std::string> text = RunDate(inputs, "%m/%d/%Y %H:%M:%S");
    const std::vector<std::string> longText = RunDate(inputs, "%b, %-d %Y %-I:%M %p");

    std::mt19937 rng(7);
    for (size_t i = 0; i < instants.size(); ++i) {
        const int64_t t = instants[i];
        SCOPED_TRACE(testing::Message() << "instant " << t << " = " << expected[i]);
        CKDateTime d;
        if (t >= 0 && t <= UINT32_MAX) {
            d.FromUnixTime(static_cast<uint32_t>(t));
            EXPECT_EQ(Fields(d), expected[i]);
        }
        // Sub-second ticks are dropped.
        const uint64_t ft = FileTimeOf(t);
        d.FromFileTime(ft + rng() % kTicksPerSecond);
        EXPECT_EQ(Fields(d), expected[i]);
        EXPECT_EQ(d.ToFileTime(), ft);
        EXPECT_EQ(Narrow(d.ToText()), text[i]);
        EXPECT_EQ(Narrow(d.ToLongText()), longText[i]);

        // FAT holds 1980 to 2107 in 2-second steps.
        if (d.year >= 1980 && d.year <= 2107) {
            CKDateTime back;
            back.FromDosDateTime(d.ToDosDateTime());
            CKDateTime even = d;
            even.second &= ~1;
            EXPECT_EQ(Fields(back), Fields(even));
        }
    }
}

TEST(DateTime, KnownValues)
{
    CKDateTime d;
    EXPECT_EQ(Fields(d), "0000-01-01 00:00:00");
    d.FromUnixTime(0);
    EXPECT_EQ(Fields(d), "1970-01-01 00:00:00");
    EXPECT_EQ(d.ToFileTime(), 116444736000000000ULL);
    d.FromFileTime(116444736000000000ULL);
    EXPECT_EQ(Fields(d), "1970-01-01 00:00:00");
    d.FromUnixTime(1230764709);
    EXPECT_EQ(Fields(d), "2008-12-31 23:05:09");
    // 2100 is not a leap year.
    d.FromUnixTime(4107542400u);
    EXPECT_EQ(Fields(d), "2100-03-01 00:00:00");
    d.Clear();
    EXPECT_EQ(Fields(d), "0000-01-01 00:00:00");
    d.SetMax();
    EXPECT_EQ(Fields(d), "2999-12-31 23:59:59");
    CKDateTime c;
    c.Copy(d);
    EXPECT_EQ(Fields(c), "2999-12-31 23:59:59");

    d.FromDosDateTime(0x28210000u);
    EXPECT_EQ(Fields(d), "2000-01-01 00:00:00");
    EXPECT_EQ(d.ToDosDateTime(), 0x28210000u);

    // A zeroed NTFS time is the file-time epoch, and the largest file times
    // are held at the type's upper end rather than wrapped.
    d.FromFileTime(0);
    EXPECT_EQ(Fields(d), "1601-01-01 00:00:00");
    EXPECT_EQ(d.ToFileTime(), 0u);
    for (uint64_t ft : {UINT64_MAX, Make(3000, 1, 1).ToFileTime() + 1, FileTimeOf(32503680000LL)}) {
        d.FromFileTime(ft);
        EXPECT_EQ(Fields(d), "2999-12-31 23:59:59") << ft;
    }

    const uint8_t iso[7] = {108, 12, 31, 23, 5, 9, 0x24};
    d.FromIso9660(iso);
    EXPECT_EQ(Fields(d), "2008-12-31 23:05:09");

    d.SetNow();
    EXPECT_GE(d.year, 2020);
    EXPECT_LE(d.year, 2106);
}

TEST(DateTime, Texts)
{
    EXPECT_EQ(Narrow(Make(2008, 12, 31, 23, 5, 9).ToText()), "12/31/2008 23:05:09");
    EXPECT_EQ(Narrow(Make(2008, 12, 31, 23, 5, 9).ToLongText()), "Dec, 31 2008 11:05 PM");
    EXPECT_EQ(Narrow(Make(2008, 12, 31, 0, 5, 0).ToLongText()), "Dec, 31 2008 12:05 AM");
    EXPECT_EQ(Narrow(Make(2008, 1, 2, 12, 0, 0).ToLongText()), "Jan, 2 2008 12:00 PM");
    EXPECT_EQ(Narrow(Make(2008, 1, 2, 11, 59, 0).ToLongText()), "Jan, 2 2008 11:59 AM");
    EXPECT_EQ(Narrow(CKDateTime().ToText()), "01/01/0000 00:00:00");
    // Whatever a damaged entry holds is shown, never looked up out of range.
    for (uint8_t m : {0, 13, 15, 255})
        EXPECT_EQ(Narrow(Make(2001, m, 1, 13, 7).ToLongText()), "***, 1 2001 1:07 PM") << int(m);
    EXPECT_EQ(Narrow(Make(65535, 255, 255, 255, 255, 255).ToText()), "255/255/65535 255:255:255");
}

TEST(DateTime, OrderComparesFieldsFromTheYearDown)
{
    const CKDateTime base = Make(2008, 6, 15, 12, 30, 30);
    EXPECT_FALSE(base.IsEarlier(base));
    EXPECT_FALSE(base.IsLater(base));
    const CKDateTime later[] = {Make(2009, 1, 1), Make(2008, 7, 1), Make(2008, 6, 16), Make(2008, 6, 15, 13),
                                Make(2008, 6, 15, 12, 31), Make(2008, 6, 15, 12, 30, 31)};
    for (const CKDateTime& l : later) {
        SCOPED_TRACE(Fields(l));
        EXPECT_TRUE(base.IsEarlier(l));
        EXPECT_FALSE(base.IsLater(l));
        EXPECT_TRUE(l.IsLater(base));
        EXPECT_FALSE(l.IsEarlier(base));
    }
}

// A damaged FAT entry or a careless caller can hand over any field values:
// the on-disk forms must come out in range, never from outside a table,
// never wrapped into another year.
TEST(DateTime, OutOfRangeFieldsGiveClampedResults)
{
    const uint64_t dec = Make(2000, 12, 1).ToFileTime();
    const uint64_t jan = Make(2000, 1, 1).ToFileTime();
    EXPECT_EQ(Make(2000, 0, 1).ToFileTime(), jan);
    EXPECT_EQ(Make(2000, 13, 1).ToFileTime(), dec);
    EXPECT_EQ(Make(2000, 15, 1).ToFileTime(), dec);
    EXPECT_EQ(Make(2000, 255, 1).ToFileTime(), dec);
    EXPECT_EQ(Make(2000, 1, 0).ToFileTime(), jan);
    EXPECT_EQ(Make(2000, 3, 32).ToFileTime(), Make(2000, 3, 31).ToFileTime());
    EXPECT_EQ(Make(2000, 3, 255).ToFileTime(), Make(2000, 3, 31).ToFileTime());
    // A day past a short month runs on into the next one.
    EXPECT_EQ(Make(2001, 2, 31).ToFileTime(), Make(2001, 3, 3).ToFileTime());
    EXPECT_EQ(Make(2000, 1, 1, 31, 63, 62).ToFileTime(), Make(2000, 1, 1, 23, 59, 59).ToFileTime());

    // Before 1970 the calendar goes on back to the file-time epoch; before
    // that there is nothing but 0. After 2999 the largest value holds.
    EXPECT_EQ(Make(1969, 12, 31, 23, 59, 59).ToFileTime(), FileTimeOf(-1));
    EXPECT_EQ(Make(1600, 12, 31, 23, 59, 59).ToFileTime(), 0u);
    EXPECT_EQ(Make(0, 1, 1).ToFileTime(), 0u);
    CKDateTime max;
    max.SetMax();
    for (uint16_t y : {3000, 9999, 65535})
        EXPECT_EQ(Make(y, 1, 1).ToFileTime(), max.ToFileTime()) << y;

    // FAT cannot hold dates outside 1980 to 2107: the nearest end is written.
    EXPECT_EQ(Make(1979, 12, 31, 23, 59, 59).ToDosDateTime(), 0x00210000u);
    EXPECT_EQ(Make(1970, 1, 1).ToDosDateTime(), 0x00210000u);
    EXPECT_EQ(Make(2108, 1, 1).ToDosDateTime(), 0xFF9FBF7Du);
    EXPECT_EQ(Make(65535, 1, 1).ToDosDateTime(), 0xFF9FBF7Du);
    EXPECT_EQ(Make(2000, 20, 40, 40, 70, 70).ToDosDateTime(), Make(2000, 12, 31, 23, 59, 58).ToDosDateTime());
    EXPECT_EQ(Make(2000, 0, 0).ToDosDateTime(), Make(2000, 1, 1).ToDosDateTime());

    // Every FAT date word, valid or not, with the extreme time words: the
    // fields read back as stored, the file time stays within what FAT can
    // mean, and valid values survive the round trip.
    const uint64_t lo = Make(1980, 1, 1).ToFileTime(), hi = Make(2107, 12, 31, 23, 59, 59).ToFileTime();
    for (uint32_t date = 0; date < 0x10000; ++date) {
        for (uint32_t time : {0x0000u, 0xBF7Du, 0xFFFFu}) {
            const uint32_t packed = (date << 16) | time;
            CKDateTime d;
            d.FromDosDateTime(packed);
            ASSERT_EQ(d.month, (date >> 5) & 0x0F);
            ASSERT_EQ(d.day, date & 0x1F);
            const uint64_t ft = d.ToFileTime();
            ASSERT_GE(ft, lo) << std::hex << packed;
            ASSERT_LE(ft, hi) << std::hex << packed;
            const bool valid = d.month >= 1 && d.month <= 12 && d.day >= 1 && d.hour <= 23 && d.minute <= 59 &&
                               d.second <= 59;
            if (valid) {
                ASSERT_EQ(d.ToDosDateTime(), packed) << std::hex << packed;
            }
        }
    }
}

// The FAT and ISO 9660 forms of the same file times as mtools and xorriso
// write them.
TEST(DateTime, MatchesFatAndIsoDatesWrittenByTheStandardTools)
{
    const std::vector<std::string> when = {"1980-01-01 00:00:00", "1999-12-31 23:59:58", "2000-02-29 12:34:56",
                                           "2008-12-31 23:05:08", "2038-01-19 03:14:08", "2100-02-28 22:00:00",
                                           "2107-12-31 23:59:58", "1950-06-01 12:34:56", "2150-11-30 01:02:03"};
    const size_t fatCount = 7; // the first ones lie within FAT's range
    const std::string dir = kvtest::ScratchDir("datetime");
    std::string script = "set -e\ncd '" + dir + "'\nmkdir src\n";
    for (size_t i = 0; i < when.size(); ++i)
        script += "touch -d '" + when[i] + "' src/F" + std::to_string(i) + ".TXT\n";
    script += "mkfs.fat -C fat.img 1440 >/dev/null\n";
    for (size_t i = 0; i < fatCount; ++i)
        script += "MTOOLS_SKIP_CHECK=1 mcopy -m -i fat.img src/F" + std::to_string(i) + ".TXT ::\n";
    script += "xorriso -as mkisofs -quiet -o cd.iso src\n";
    std::string out;
    ASSERT_EQ(kvtest::RunTool(script, &out), 0) << out;

    // FAT: the root folder of a 1.44 MB floppy starts at sector 19.
    const std::string fat = kvtest::ReadFileBytes(dir + "/fat.img");
    ASSERT_EQ(fat.size(), 1474560u);
    size_t fatSeen = 0;
    for (size_t off = 19 * 512; off < 33 * 512; off += 32) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(fat.data()) + off;
        if (e[0] != 'F' || e[11] & 0x08)
            continue;
        const size_t i = static_cast<size_t>(e[1] - '0');
        ASSERT_LT(i, fatCount);
        const uint32_t packed = (static_cast<uint32_t>(le::Load16(e + 24)) << 16) | le::Load16(e + 22);
        CKDateTime d;
        d.FromDosDateTime(packed);
        EXPECT_EQ(Fields(d), when[i]);
        EXPECT_EQ(d.ToDosDateTime(), packed) << when[i];
        ++fatSeen;
    }
    EXPECT_EQ(fatSeen, fatCount);

    // ISO 9660: the root record in the primary descriptor points to the
    // root folder; each record's date lies at offset 18.
    const std::string iso = kvtest::ReadFileBytes(dir + "/cd.iso");
    ASSERT_GT(iso.size(), 17u * 2048);
    const uint8_t* pvd = reinterpret_cast<const uint8_t*>(iso.data()) + 16 * 2048;
    const uint32_t rootAt = le::Load32(pvd + 156 + 2) * 2048, rootSize = le::Load32(pvd + 156 + 10);
    ASSERT_LE(static_cast<uint64_t>(rootAt) + rootSize, iso.size());
    size_t isoSeen = 0;
    for (uint32_t pos = 0; pos < rootSize;) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(iso.data()) + rootAt + pos;
        if (r[0] == 0) {
            pos = (pos / 2048 + 1) * 2048;
            continue;
        }
        ASSERT_GE(r[0], 34);
        if (r[32] >= 2 && r[33] == 'F') {
            const size_t i = static_cast<size_t>(r[34] - '0');
            ASSERT_LT(i, when.size());
            CKDateTime d;
            d.FromIso9660(r + 18);
            EXPECT_EQ(Fields(d), when[i]);
            ++isoSeen;
        }
        pos += r[0];
    }
    EXPECT_EQ(isoSeen, when.size());
}

} // namespace
