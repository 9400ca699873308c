/*
 * Fills a version record from the running system. The Windows build first learns the family from
 * GetVersion, then asks ntdll on NT and falls back to GetVersionEx when that fails or the system
 * is not NT. Both helpers expect a freshly reset record and write to it only once their query has
 * succeeded, so a failed first attempt leaves nothing behind for the second. Elsewhere a fixed
 * answer is given.
 */
#include "kernel/os/OsVersion.h"

#include "kernel/os/Win32Api.h"

#include <cstring>

#ifdef _WIN32

namespace {

typedef LONG(WINAPI* RtlGetVersionFunction)(OSVERSIONINFOEXW*);

bool FromNtdll(sOsVersion& version)
{
    // The function is looked up at run time, so a system whose ntdll lacks it still reaches the
    // fallback. No reference to the module is taken, so there is none to release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (!proc)
        return false;
    // The detour through void(*)(void) is the sanctioned cast between
    // function pointer types.
    auto get = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)(void)>(proc));
    OSVERSIONINFOEXW info;
    std::memset(&info, 0, sizeof info);
    // The system reads the size field to learn which form of the record it is given, so it must be
    // set before the call.
    info.dwOSVersionInfoSize = sizeof info;
    // This call returns a status where 0 is success, the reverse of the BOOL from GetVersionExA.
    if (get(&info) != 0)
        return false;
    version.windowsNt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.productType = info.wProductType;
    // The loop stops one place short of the array's end, so the zero from the reset record still
    // ends the text. Characters outside ASCII become question marks.
    for (size_t i = 0; i + 1 < sizeof version.servicePack && info.szCSDVersion[i]; ++i)
        version.servicePack[i] = info.szCSDVersion[i] < 128 ? static_cast<char>(info.szCSDVersion[i]) : '?';
    return true;
}

bool FromGetVersionEx(sOsVersion& version)
{
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        // Systems before NT 4 SP6 know only the plain record.
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)))
            return false;
    }
    version.windowsNt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    // The size left in the record tells which query succeeded. The plain form has no product type,
    // so 0 is reported for it.
    version.productType = info.dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA) ? info.wProductType : 0;
    // Copies 127 of the 128 bytes and leaves the last one as the terminating zero.
    std::memcpy(version.servicePack, info.szCSDVersion, sizeof version.servicePack - 1);
    return true;
}

} // namespace

bool QueryOsVersion(sOsVersion& version)
{
    version = sOsVersion();
    // GetVersion sets its top bit on Windows 95, 98 and Me, and leaves it clear on NT.
    version.windowsNt = (GetVersion() & 0x80000000u) == 0;
    return (version.windowsNt && FromNtdll(version)) || FromGetVersionEx(version);
}

#else

bool QueryOsVersion(sOsVersion& version)
{
    version = sOsVersion();
    version.windowsNt = true;
    version.major = 10;
    version.minor = 0;
    version.productType = 1;
    return true;
}

#endif
