/*
 * Converts a calendar date and time between on-disk forms, seconds since 1970 and text. Second
 * counts and file times pass through a day number relative to 1970-01-01, while FAT and ISO 9660
 * fields are unpacked directly. Reading those two stores the fields unchecked; the writers work on
 * a clamped copy, so the object itself keeps what was read. Comparison and text use the raw
 * fields.
 */
#include "kernel/base/CKDateTime.h"

#include "kernel/base/LocalClock.h"

#include <cstdio>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint64_t kTicksPerSecond = 10000000;        // file-time units per second
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kSecondsFrom1601To1970 = kDaysFrom1601To1970 * kSecondsPerDay;

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar (negative before 1970). The year is counted from March, so the
// leap day falls at its end and month lengths follow the 153/5 pattern.
// A day past the month's end simply runs on into the next month.
constexpr int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d)
{
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years: -1 gives era -1, not
    // 0, and yearOfEra stays in 0-399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const uint32_t yearOfEra = static_cast<uint32_t>(y - era * 400);
    const uint32_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01, counted in March-based year 1969, era 4 and dayOfEra 135080 give 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    int64_t year;
    uint32_t month, day;
};

// The inverse of DaysFromCivil.
constexpr CivilDate CivilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t dayOfEra = static_cast<uint32_t>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. The last one matters on day
    // 146096, the era's final day: 145999 / 365 gives 399, where 146000 would give year 400.
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0: dayOfYear 306 gives 1532 / 153 = 10, so month 1 and day 1.
    const uint32_t mp = (5 * dayOfYear + 2) / 153;
    const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2), month, dayOfYear - (153 * mp + 2) / 5 + 1};
}

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(1601, 1, 1) == -kDaysFrom1601To1970);

// 2999-12-31 23:59:59, the largest value, in seconds since 1970.
constexpr int64_t kMaxUnixSeconds = DaysFromCivil(2999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

uint8_t Clamp(uint8_t v, uint8_t lo, uint8_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The fields forced into their ranges, so no conversion works on a month
// 0 or 13 from a damaged FAT entry or an hour 31.
CKDateTime Clamped(const CKDateTime& t)
{
    // The year passes unchanged, because each target format has its own limits and its writer
    // checks them. Day 31 also passes in a short month.
    CKDateTime c = t;
    c.month = Clamp(t.month, 1, 12);
    c.day = Clamp(t.day, 1, 31);
    c.hour = Clamp(t.hour, 0, 23);
    c.minute = Clamp(t.minute, 0, 59);
    c.second = Clamp(t.second, 0, 59);
    return c;
}

void SetFromUnixSeconds(CKDateTime& t, int64_t s)
{
    int64_t days = s / kSecondsPerDay;
    int64_t rest = s % kSecondsPerDay;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
    // rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    t.Set(static_cast<uint16_t>(date.year), static_cast<uint8_t>(date.month), static_cast<uint8_t>(date.day),
          static_cast<uint8_t>(rest / 3600), static_cast<uint8_t>(rest / 60 % 60), static_cast<uint8_t>(rest % 60));
}

// The texts are ASCII: formatted narrow, then widened unit by unit.
CKString Widened(const char* ascii)
{
    char16_t wide[64];
    size_t i = 0;
    for (; ascii[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(ascii[i]));
    wide[i] = 0;
    return CKString(wide);
}

uint64_t SortKey(const CKDateTime& t)
{
    // Each field has its own bits, so even an out-of-range value cannot carry into its neighbour,
    // and one integer comparison orders the dates.
    return (static_cast<uint64_t>(t.year) << 40) | (static_cast<uint64_t>(t.month) << 32) |
           (static_cast<uint64_t>(t.day) << 24) | (static_cast<uint64_t>(t.hour) << 16) |
           (static_cast<uint64_t>(t.minute) << 8) | t.second;
}

} // namespace

void CKDateTime::Clear()
{
    *this = CKDateTime();
}

void CKDateTime::SetMax()
{
    Set(2999, 12, 31, 23, 59, 59);
}

void CKDateTime::Set(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s)
{
    year = y;
    month = mo;
    day = d;
    hour = h;
    minute = mi;
    second = s;
}

void CKDateTime::FromUnixTime(uint32_t seconds)
{
    SetFromUnixSeconds(*this, seconds);
}

void CKDateTime::SetNow()
{
    FromUnixTime(GetLocalUnixTime());
}

void CKDateTime::FromDosDateTime(uint32_t packed)
{
    // Seconds are stored in two-second steps. A packed 0 gives 1980 with month 0 and day 0, and a
    // seconds field of 31 gives 62.
    Set(static_cast<uint16_t>((packed >> 25) + 1980), (packed >> 21) & 0x0F, (packed >> 16) & 0x1F, (packed >> 11) & 0x1F,
        (packed >> 5) & 0x3F, (packed & 0x1F) * 2);
}

void CKDateTime::FromIso9660(const uint8_t* bytes)
{
    Set(static_cast<uint16_t>(bytes[0] + 1900), bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

void CKDateTime::FromFileTime(uint64_t fileTime)
{
    // At most about 1.8e12 seconds, so the signed difference cannot overflow.
    const int64_t unixSeconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
    if (unixSeconds > kMaxUnixSeconds)
        SetMax();
    else
        SetFromUnixSeconds(*this, unixSeconds);
}

uint32_t CKDateTime::ToDosDateTime() const
{
    CKDateTime t = Clamped(*this);
    if (t.year < 1980)
        t.Set(1980, 1, 1, 0, 0, 0);
    else if (t.year > 2107)
        t.Set(2107, 12, 31, 23, 59, 58);
    // Halving drops the odd second, so 59 is stored as 29 and reads back as 58. After the limits
    // above, year minus 1980 fits its seven bits.
    return (static_cast<uint32_t>(t.year - 1980) << 25) | (static_cast<uint32_t>(t.month) << 21) |
           (static_cast<uint32_t>(t.day) << 16) | (static_cast<uint32_t>(t.hour) << 11) |
           (static_cast<uint32_t>(t.minute) << 5) | (t.second / 2u);
}

uint64_t CKDateTime::ToFileTime() const
{
    CKDateTime t = Clamped(*this);
    // Leaving here keeps days from going negative, which the unsigned cast below would turn into a
    // huge time.
    if (t.year < 1601)
        return 0;
    if (t.year > 2999)
        t.SetMax();
    // A day past the month's end rolls over: 30 February 2009 counts as 2 March.
    const int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDaysFrom1601To1970;
    const int64_t seconds = ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
    return static_cast<uint64_t>(seconds) * kTicksPerSecond;
}

bool CKDateTime::IsEarlier(const CKDateTime& other) const
{
    return SortKey(*this) < SortKey(other);
}

bool CKDateTime::IsLater(const CKDateTime& other) const
{
    return SortKey(*this) > SortKey(other);
}

CKString CKDateTime::ToText() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", month, day, year, hour, minute, second);
    return Widened(text);
}

CKString CKDateTime::ToLongText() const
{
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "***";
    // Hours 0 and 12 both show as 12, while 13 shows as 1.
    const unsigned hour12 = hour % 12 == 0 ? 12u : hour % 12u;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %u %u %u:%s%u %s", name, day, year, hour12, minute < 10 ? "0" : "",
                  minute, hour < 12 ? "AM" : "PM");
    return Widened(text);
}
