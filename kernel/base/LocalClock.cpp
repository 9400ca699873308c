#include "kernel/base/LocalClock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

uint32_t GetLocalUnixTime()
{
#ifdef _WIN32
    // The local time read as a file time: 100-ns units since 1601.
    SYSTEMTIME st;
    GetLocalTime(&st);
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<uint32_t>(ticks / 10000000u - 11644473600u);
#else
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return static_cast<uint32_t>(now);
    // tm_gmtoff already includes daylight saving time when it is in effect.
    return static_cast<uint32_t>(static_cast<int64_t>(now) + local.tm_gmtoff);
#endif
}
