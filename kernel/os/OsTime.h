#pragma once
// Kernel date-times (local time) and the system's file times (UTC).
#include "kernel/base/CKDateTime.h"
#include "kernel/os/Win32Api.h"

// Through the DOS date and time, as the kernel writes file times: false when
// the value is not a real date between 1980 and 2107 or the system refuses it.
bool LocalDateTimeToFileTime(const CKDateTime& local, FILETIME& fileTime);
// The file time in local time, to the second; false (and t unchanged) when
// the system cannot convert it.
bool FileTimeToLocalDateTime(const FILETIME& fileTime, CKDateTime& local);
