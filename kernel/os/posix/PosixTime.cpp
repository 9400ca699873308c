// Windows time conversions in the host's Win32-like layer.
#include "kernel/os/posix/PosixInternal.h"

#include <ctime>

namespace posixwin {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 0000-03-01 (the proleptic Gregorian origin of DaysFromCivil) to
// 1601-01-01, the start of Windows file time.
constexpr int64_t kDaysTo1601 = 584694;

// Counts years from 1 March, so a leap day falls at the end of its year and the month offsets stay
// fixed. 1601-01-01 becomes year 1600, era 4, day-of-year 306, so the result is 4 * 146097 + 306 =
// 584694, which is kDaysTo1601. The caller must pass a valid month and day, since nothing is
// checked here.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get a floor. That
    // keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The 153/5 term gives the days before a month in the March-based year: March gives 0, April
    // 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe);
}

// Inverse of DaysFromCivil with the same March-based year. 584694 gives era 4, yoe 0 and doy 306,
// then mp 10, which is January, so the year moves on from 1600 to 1601.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing by 365. On the last day of an era, doe 146096, this
    // gives 145999 / 365 = 399, where a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table. SystemTimeToFileTime tests the month before it calls
// this.
unsigned MonthLength(unsigned y, unsigned m)
{
    static const unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : lengths[m - 1];
}

uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

void SetTicks(FILETIME& ft, uint64_t v)
{
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// Seconds east of UTC of the host's zone right now (daylight saving time
// included while it is in effect), the bias Windows applies to every local
// file time whatever its date.
int64_t CurrentZoneOffset()
{
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_gmtoff;
}

// Common body of both local-time conversions. The result is computed before out is written, so in
// and out may be the same object, and a failure leaves out untouched.
BOOL Shift(const FILETIME* in, LPFILETIME out, int64_t seconds)
{
    if (!in || !out)
        return Fail(ERROR_INVALID_PARAMETER);
    int64_t v = static_cast<int64_t>(Ticks(*in));
    int64_t r = 0;
    // Values with the top bit set, sums that overflow and results before 1601 are refused.
    // Midnight on 1601-01-01 moved to a zone west of UTC would be negative and fails.
    if (v < 0 || __builtin_add_overflow(v, seconds * kTicksPerSecond, &r) || r < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    SetTicks(*out, static_cast<uint64_t>(r));
    return TRUE;
}

} // namespace
} // namespace posixwin

using namespace posixwin;

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME st)
{
    if (!fileTime || !st)
        return Fail(ERROR_INVALID_PARAMETER);
    const uint64_t v = Ticks(*fileTime);
    if (v >= 0x8000000000000000ULL)
        return Fail(ERROR_INVALID_PARAMETER);
    const int64_t days = static_cast<int64_t>(v / kTicksPerDay);
    const uint64_t rest = v % kTicksPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kDaysTo1601, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    // Sunday is 0, so day 0 must give 1.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
    st->wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60) % 60);
    st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    // Units below a millisecond are dropped, so converting back with SystemTimeToFileTime can give
    // a slightly smaller value.
    st->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime)
{
    if (!st || !fileTime)
        return Fail(ERROR_INVALID_PARAMETER);
    // The month range has to come before MonthLength, which relies on it. The year limit keeps the
    // tick count within a signed 64-bit value. wDayOfWeek is ignored.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > MonthLength(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
        st->wMilliseconds > 999)
        return Fail(ERROR_INVALID_PARAMETER);
    const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601;
    const int64_t seconds = ((days * 24 + st->wHour) * 60 + st->wMinute) * 60 + st->wSecond;
    SetTicks(*fileTime, static_cast<uint64_t>(seconds * kTicksPerSecond + st->wMilliseconds * 10000LL));
    return TRUE;
}

// Unpacks the bit fields and leaves range checks to SystemTimeToFileTime. Date 0x5A21 is year 45,
// month 1, day 1, so 2025-01-01. A zero date has month 0 and is refused, as is a seconds field of
// 30 or 31, which would mean 60 or 62.
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime)
{
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(1980 + (fatDate >> 9));
    st.wMonth = static_cast<WORD>((fatDate >> 5) & 15);
    st.wDay = static_cast<WORD>(fatDate & 31);
    st.wHour = static_cast<WORD>(fatTime >> 11);
    st.wMinute = static_cast<WORD>((fatTime >> 5) & 63);
    st.wSecond = static_cast<WORD>((fatTime & 31) * 2);
    return SystemTimeToFileTime(&st, fileTime);
}

BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* fatDate, WORD* fatTime)
{
    SYSTEMTIME st;
    if (!fatDate || !fatTime || !FileTimeToSystemTime(fileTime, &st))
        return Fail(ERROR_INVALID_PARAMETER);
    // The year field has seven bits, so 1980 + 127 = 2107 is the last year it can hold. Seconds
    // are stored halved, so 59 comes back as 58.
    if (st.wYear < 1980 || st.wYear > 2107)
        return Fail(ERROR_INVALID_PARAMETER);
    *fatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *fatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

// Local time is UTC plus the offset, so the offset is subtracted here. With 7200 seconds east,
// 14:00 local becomes 12:00 UTC.
BOOL LocalFileTimeToFileTime(const FILETIME* localTime, LPFILETIME fileTime)
{
    return Shift(localTime, fileTime, -CurrentZoneOffset());
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localTime)
{
    return Shift(fileTime, localTime, CurrentZoneOffset());
}
