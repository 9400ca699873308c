/*
 * Builds and hands out the table of Kernel32 function pointers, putting a local fallback wherever
 * the system's function is not taken. Build walks the entry list, on Windows looking each name up
 * in the loaded module and on the host taking addresses directly. One static table holds the
 * result: the first access builds it, and FillKernel32Table later overwrites it in place. The
 * fallbacks report failure through the last error, apart from the two text conversions, which
 * still work for ASCII, and GetSystemInfo.
 */
#include "kernel/os/Kernel32Table.h"

#include "kernel/base/AnsiCodePage.h"
#include "kernel/base/WideAnsi.h"

namespace {

// --- Fallbacks: what a system without the function gets. -------------------

// The conversions of a system without them know only the characters below
// 128; anything else (or a full destination) fails. A count of -1 means up
// to and including the terminating zero; a destination size of 0 asks for
// the size only.
template <class From, class To> int AsciiCopy(const From* from, int fromCount, To* to, int toCount)
{
    // A null destination is accepted only together with size 0, the size query. A source count of
    // 0 is an error, not an empty result.
    if (!from || fromCount == 0 || fromCount < -1 || toCount < 0 || (toCount > 0 && !to)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int n = 0;
    while (fromCount == -1 || n < fromCount) {
        // The mask undoes sign extension where char is signed: byte 0xE9 would widen to 0xFFFFFFE9
        // and becomes 0xE9 again, which the next test rejects.
        const uint32_t c = static_cast<uint32_t>(from[n]) & (sizeof(From) == 1 ? 0xFFu : 0xFFFFu);
        if (c >= 128) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        // A size query skips the store but still checks each character, so it fails on the same
        // text a real conversion would reject.
        if (toCount > 0) {
            // Room is checked one unit at a time, so on this failure the first toCount units are
            // already written. "abc" into 2 units stores "ab" and returns 0.
            if (n >= toCount) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            to[n] = static_cast<To>(c);
        }
        ++n;
        // The zero is stored and counted before the loop ends: "ab" with count -1 returns 3. With
        // an explicit count a zero is an ordinary character and no terminator is added.
        if (fromCount == -1 && c == 0)
            break;
    }
    return n;
}

int WINAPI AsciiWideCharToMultiByte(UINT, DWORD, LPCWCH wide, int wideCount, LPSTR bytes, int byteCount, LPCCH,
                                    LPBOOL usedDefault)
{
    // ASCII text never needs a default character, so the flag is cleared even when the conversion
    // then fails.
    if (usedDefault)
        *usedDefault = FALSE;
    return AsciiCopy(wide, wideCount, bytes, byteCount);
}

int WINAPI AsciiMultiByteToWideChar(UINT, DWORD, LPCCH bytes, int byteCount, LPWSTR wide, int wideCount)
{
    return AsciiCopy(bytes, byteCount, wide, wideCount);
}

// Shared result of the BOOL fallbacks. The error code is set on each call, so the caller's
// GetLastError does not pick up an older one.
BOOL Missing()
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

// For functions that return a handle, where failure is INVALID_HANDLE_VALUE and a null result
// would pass the callers' checks.
HANDLE MissingHandle()
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
}

UINT WINAPI NoGetDriveTypeW(LPCWSTR)
{
    // Called only for the error code; the returned drive type itself cannot carry one.
    Missing();
    return DRIVE_UNKNOWN;
}
BOOL WINAPI NoGetVolumeInformationW(LPCWSTR, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD) { return Missing(); }
BOOL WINAPI NoGetDiskFreeSpaceW(LPCWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD) { return Missing(); }
BOOL WINAPI NoGetDiskFreeSpaceExW(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) { return Missing(); }
BOOL WINAPI NoSetVolumeLabelW(LPCWSTR, LPCWSTR) { return Missing(); }
HANDLE WINAPI NoFindFirstVolumeW(LPWSTR, DWORD) { return MissingHandle(); }
BOOL WINAPI NoFindNextVolumeW(HANDLE, LPWSTR, DWORD) { return Missing(); }
BOOL WINAPI NoFindVolumeClose(HANDLE) { return Missing(); }
BOOL WINAPI NoGetVolumeNameForVolumeMountPointW(LPCWSTR, LPWSTR, DWORD) { return Missing(); }
BOOL WINAPI NoSetVolumeMountPointW(LPCWSTR, LPCWSTR) { return Missing(); }
BOOL WINAPI NoDeleteVolumeMountPointW(LPCWSTR) { return Missing(); }
DWORD WINAPI NoQueryDosDeviceW(LPCWSTR, LPWSTR, DWORD)
{
    // The function returns a character count, so failure is 0 rather than FALSE.
    Missing();
    return 0;
}
BOOL WINAPI NoDefineDosDeviceW(DWORD, LPCWSTR, LPCWSTR) { return Missing(); }
BOOL WINAPI NoCreateDirectoryW(LPCWSTR, LPSECURITY_ATTRIBUTES) { return Missing(); }
HANDLE WINAPI NoCreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) { return MissingHandle(); }
BOOL WINAPI NoGetFileSizeEx(HANDLE, PLARGE_INTEGER) { return Missing(); }
BOOL WINAPI NoSetFilePointerEx(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) { return Missing(); }
BOOL WINAPI NoSetFileAttributesW(LPCWSTR, DWORD) { return Missing(); }
BOOL WINAPI NoMoveFileW(LPCWSTR, LPCWSTR) { return Missing(); }
HANDLE WINAPI NoFindFirstFileW(LPCWSTR, LPWIN32_FIND_DATAW) { return MissingHandle(); }
BOOL WINAPI NoFindNextFileW(HANDLE, LPWIN32_FIND_DATAW) { return Missing(); }
BOOL WINAPI NoDeleteFileW(LPCWSTR) { return Missing(); }

// Initialised by position, so the order must match KERNEL32_TABLE_ENTRIES. A misplaced entry of
// another type fails to compile, but two with the same signature, such as the SetVolumeLabelW and
// MoveFileW ones, could be swapped unnoticed.
const sKernel32Table kFallbacks = {
    AsciiWideCharToMultiByte,
    AsciiMultiByteToWideChar,
    GetSystemInfo, // every system has it; it differs only under WOW64
    NoGetDriveTypeW,
    NoGetVolumeInformationW,
    NoGetDiskFreeSpaceW,
    NoGetDiskFreeSpaceExW,
    NoSetVolumeLabelW,
    NoFindFirstVolumeW,
    NoFindNextVolumeW,
    NoFindVolumeClose,
    NoGetVolumeNameForVolumeMountPointW,
    NoSetVolumeMountPointW,
    NoDeleteVolumeMountPointW,
    NoQueryDosDeviceW,
    NoDefineDosDeviceW,
    NoCreateDirectoryW,
    NoCreateFileW,
    NoGetFileSizeEx,
    NoSetFilePointerEx,
    NoSetFileAttributesW,
    NoMoveFileW,
    NoFindFirstFileW,
    NoFindNextFileW,
    NoDeleteFileW,
};

// --- Filling. ---------------------------------------------------------------

#ifdef _WIN32
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

// The fallback is used in three cases: the entry is not to be looked up, there is no module, or
// the module lacks the name. The entry is therefore never left null as long as the fallback is not
// null.
template <class T> void Take(HMODULE module, const char* name, bool lookUp, T& entry, T fallback)
{
    FARPROC proc = lookUp && module ? GetProcAddress(module, name) : nullptr;
    // The detour through void(*)(void) is the sanctioned cast between
    // function pointer types.
    entry = proc ? reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(proc)) : fallback;
}

sKernel32Table Build(bool windowsNt)
{
    sKernel32Table t;
    // Kernel32 is already loaded in every Windows process, so this takes no reference and nothing
    // has to be freed.
    HMODULE module = GetModuleHandleW(L"Kernel32.dll");
// The entry name serves as lookup string, table member and fallback member at once, so a new entry
// needs only the list and a fallback.
#define KERNEL32_TAKE(name, always) Take(module, #name, (always) || windowsNt, t.name, kFallbacks.name);
    KERNEL32_TABLE_ENTRIES(KERNEL32_TAKE)
#undef KERNEL32_TAKE
    return t;
}
#else
bool IsNtFamily() { return true; }

// The host's layer has every function.
sKernel32Table Build(bool windowsNt)
{
    sKernel32Table t;
// The global qualifier picks the declared function, not a table member of that name.
#define KERNEL32_TAKE(name, always) t.name = ((always) || windowsNt) ? &::name : kFallbacks.name;
    KERNEL32_TABLE_ENTRIES(KERNEL32_TAKE)
#undef KERNEL32_TAKE
    return t;
}
#endif

sKernel32Table& Table()
{
    // Built once, when first reached; later changes come only from FillKernel32Table.
    static sKernel32Table table = Build(IsNtFamily());
    return table;
}

} // namespace

const sKernel32Table& Kernel32() { return Table(); }

// Assigns into the existing object, so references handed out by Kernel32 stay valid and see the
// new entries. If this is the first access, the table is built for the detected system first and
// then replaced.
void FillKernel32Table(bool windowsNt) { Table() = Build(windowsNt); }

const sKernel32Table& Kernel32Fallbacks() { return kFallbacks; }

// Exactly n units each way, through the kernel's one ANSI conversion (no
// best-fit mapping, whole characters only).
uint32_t WideToAnsi(const char16_t* text, uint32_t n, char* out) { return kansi::ToAnsi(text, n, out, n); }

// n is both the input length and the capacity passed on, so out needs room for n units.
uint32_t AnsiToWide(const char* bytes, uint32_t n, char16_t* out) { return kansi::ToWide(bytes, n, out, n); }
