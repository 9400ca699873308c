/*
 * Converts between the kernel's local date-times and the system's UTC file times. Writing goes
 * through the packed 16-bit DOS date and time, so it has two-second steps and a bounded year;
 * reading goes through SYSTEMTIME and keeps whole seconds.
 */
#include "kernel/os/OsTime.h"

namespace {

bool IsRealDate(const CKDateTime& t)
{
    static const uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be proved to be 1 to 12 before it indexes the table below.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    // Of the century years in the DOS range, 2000 is a leap year and 2100 is not.
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.day <= (t.month == 2 && leap ? 29 : lengths[t.month - 1]);
}

} // namespace

bool LocalDateTimeToFileTime(const CKDateTime& local, FILETIME& fileTime)
{
    // Outside 1980-2107 the DOS date would wrap into another year.
    if (local.year < 1980 || local.year > 2107 || !IsRealDate(local))
        return false;
    // Seven bits of year, four of month, five of day: 15 March 2024 gives 44 * 512 + 3 * 32 + 15 =
    // 22639.
    const WORD date = static_cast<WORD>((local.year - 1980) * 512 + local.month * 32 + local.day);
    // Seconds are stored halved to fit five bits, so an odd second is rounded down: 13:45:31 is
    // kept as 13:45:30.
    const WORD time = static_cast<WORD>(local.hour * 2048 + local.minute * 32 + local.second / 2);
    FILETIME localTime;
    return DosDateTimeToFileTime(date, time, &localTime) && LocalFileTimeToFileTime(&localTime, &fileTime);
}

bool FileTimeToLocalDateTime(const FILETIME& fileTime, CKDateTime& local)
{
    FILETIME localTime;
    SYSTEMTIME st;
    // Both conversions must succeed before local is touched, because callers rely on it keeping
    // its old value on failure.
    if (!FileTimeToLocalFileTime(&fileTime, &localTime) || !FileTimeToSystemTime(&localTime, &st))
        return false;
    local.Set(st.wYear, static_cast<uint8_t>(st.wMonth), static_cast<uint8_t>(st.wDay), static_cast<uint8_t>(st.wHour),
              static_cast<uint8_t>(st.wMinute), static_cast<uint8_t>(st.wSecond));
    return true;
}
