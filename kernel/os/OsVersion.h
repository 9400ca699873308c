#pragma once
// Which Windows the program runs on, and its name.
#include "kernel/base/CKString.h"

#include <cstdint>

struct sOsVersion {
    bool windowsNt = true;
    uint32_t major = 0;
    uint32_t minor = 0;
    // 1 for a workstation product; 0 when the system did not say.
    uint8_t productType = 0;
    // The service-pack text; on Windows 95/98/Me its second character marks
    // OSR2 and SE.
    char servicePack[128] = {};
};

// The running system's version. On the NT family the true version comes
// from ntdll's RtlGetVersion (GetVersionEx reports 6.2 to programs without
// a manifest on Windows 8.1 and later); GetVersionEx is the fallback. False
// when the system tells nothing. The host build reports NT 10.0, the version
// wine reports.
bool QueryOsVersion(sOsVersion& version);

// The system's name ("Windows XP", "Windows 7", ...); empty for a version
// the kernel does not know. NT versions after Windows 7 are named by number
// ("Windows NT 10.0"). processorArchitecture is that of the native system
// information (it tells the x64 and Itanium editions apart).
CKString OsNameFor(const sOsVersion& version, uint16_t processorArchitecture);
