// What SystemInfo reads from the running Windows.
#include "app/SystemInfo.h"

#include "kernel/base/WideText.h"

#include <windows.h>

#include <cstring>

namespace {

// Both types carry the WINAPI calling convention of the exports they stand for; a mismatch would
// corrupt the stack on 32-bit x86.
typedef LONG(WINAPI* RtlGetVersionFunction)(OSVERSIONINFOEXW*);
typedef void(WINAPI* NativeSystemInfoFunction)(SYSTEM_INFO*);

template <class T>
T Lookup(const wchar_t* module, const char* name)
{
    // GetModuleHandleW finds a module already loaded and adds no reference, so there is nothing to
    // free. A missing module or export ends as null, which callers test before calling.
    HMODULE m = ::GetModuleHandleW(module);
    FARPROC p = m ? ::GetProcAddress(m, name) : nullptr;
    return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(p));
}

// The true version: ntdll's RtlGetVersion first (GetVersionEx reports 6.2 to
// programs that do not declare Windows 8.1 and later), GetVersionEx else.
bool ReadVersion(OSVERSIONINFOEXW& info, bool& extended)
{
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (auto get = Lookup<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion")) {
        // RtlGetVersion returns an NTSTATUS, where 0 is success.
        if (get(&info) == 0) {
            extended = true;
            return true;
        }
    }
    // The failed call may have written to the structure, so it is cleared and its size set again
    // before the next try.
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
        extended = true;
        return true;
    }
    std::memset(&info, 0, sizeof info);
    // The shorter size asks for the basic structure alone. Suite mask and product type then stay
    // zero, and extended = false keeps ReadFacts from copying them.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    extended = false;
    return ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
}

} // namespace

sSystemFacts SystemInfo::ReadFacts()
{
    sSystemFacts f;
    OSVERSIONINFOEXW info;
    if (!ReadVersion(info, f.extended))
        return f;
    f.versionRead = true;
    f.major = info.dwMajorVersion;
    f.minor = info.dwMinorVersion;
    f.build = info.dwBuildNumber;
    f.platformId = info.dwPlatformId;
    size_t n = 0;
    // The bound matches the 128 elements of szCSDVersion, so text without a terminator is not
    // overrun.
    while (n < 128 && info.szCSDVersion[n])
        ++n;
    f.csdVersion.assign(AsU16(info.szCSDVersion), n);
    if (f.extended) {
        f.suiteMask = info.wSuiteMask;
        f.productType = info.wProductType;
    }

    // Under WOW64 the two calls differ: a 32-bit x86 process on x64 Windows gets AMD64 here and
    // INTEL from GetSystemInfo below.
    SYSTEM_INFO native{};
    if (auto get = Lookup<NativeSystemInfoFunction>(L"kernel32.dll", "GetNativeSystemInfo"))
        get(&native);
    else
        ::GetSystemInfo(&native);
    f.nativeArchitecture = native.wProcessorArchitecture;
    SYSTEM_INFO own{};
    ::GetSystemInfo(&own);
    f.architecture = own.wProcessorArchitecture;
    f.processors = own.dwNumberOfProcessors;

    if (!f.extended && f.platformId == VER_PLATFORM_WIN32_NT) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                            &key) == ERROR_SUCCESS) {
            // The query may fill 80 bytes, 40 characters, so the 41st stays zero and ends the text
            // even if the registry value has no terminator.
            wchar_t value[41] = {};
            DWORD size = 80;
            if (::RegQueryValueExW(key, L"ProductType", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS) {
                f.productTypeRead = true;
                f.productTypeValue = AsU16(value);
            }
            ::RegCloseKey(key);
        }
    }
    if (f.platformId == VER_PLATFORM_WIN32_NT && f.major == 4) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009", 0,
                            KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            f.ntSp6aHotfix = true;
            ::RegCloseKey(key);
        }
    }
    return f;
}
