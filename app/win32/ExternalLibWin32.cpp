/*
 * Finds shell functions by name at run time. The constructor loads the library and keeps two
 * functions as untyped pointers, which the methods cast back before each call; a function that was
 * not found stays null and is tested for there. FormatTimeInterval belongs to no object, so it
 * loads and frees the library itself.
 */
#include "app/ExternalLib.h"

#include "kernel/base/WideText.h"

#include <windows.h>

namespace {

typedef LPWSTR(WINAPI* FormatByteSizeFunction)(LONGLONG, LPWSTR, UINT);
typedef HRESULT(WINAPI* AssocQueryStringFunction)(DWORD, DWORD, LPCWSTR, LPCWSTR, LPWSTR, DWORD*);
typedef BOOL(WINAPI* IsThemeActiveFunction)();
typedef int(WINAPI* TimeIntervalFunction)(LPWSTR, UINT, DWORD, int);

// Nothing checks T against the real function, so the typedef must match its signature. A null
// module gives a null pointer.
template <class T>
T Lookup(HMODULE module, const char* name)
{
    FARPROC p = module ? ::GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(p));
}

} // namespace

CExternalLib::CExternalLib()
{
    HMODULE shlwapi = ::LoadLibraryW(L"SHLWAPI.DLL");
    m_shlwapi = shlwapi;
    m_formatByteSize = reinterpret_cast<void*>(Lookup<FormatByteSizeFunction>(shlwapi, "StrFormatByteSizeW"));
    m_assocQueryString = reinterpret_cast<void*>(Lookup<AssocQueryStringFunction>(shlwapi, "AssocQueryStringW"));
    // Only the answer is kept and no pointer into this library, so it can be freed at once.
    if (HMODULE uxtheme = ::LoadLibraryW(L"UxTheme.dll")) {
        if (auto active = Lookup<IsThemeActiveFunction>(uxtheme, "IsThemeActive"))
            m_themes = active() != FALSE;
        ::FreeLibrary(uxtheme);
    }
}

CExternalLib::~CExternalLib()
{
    // The two kept function pointers lead into this module and are dead after this.
    if (m_shlwapi)
        ::FreeLibrary(static_cast<HMODULE>(m_shlwapi));
}

void CExternalLib::FormatByteSize(int64_t bytes, std::u16string& text, bool force) const
{
    text.clear();
    if (bytes == 0 && !force)
        return;
    auto format = reinterpret_cast<FormatByteSizeFunction>(m_formatByteSize);
    if (!format)
        return;
    wchar_t buf[64] = {};
    if (format(bytes, buf, 64))
        text = AsU16(buf);
}

int32_t CExternalLib::QueryAssociation(uint32_t kind, const std::u16string& extension, char16_t* buffer,
                                       uint32_t* length) const
{
    auto query = reinterpret_cast<AssocQueryStringFunction>(m_assocQueryString);
    if (!query || !length)
        return static_cast<int32_t>(E_FAIL);
    // n takes the buffer's size in and brings the length out. It is a copy because DWORD and
    // uint32_t are different types, whose pointers do not convert.
    DWORD n = *length;
    HRESULT r = query(0x4 /* ASSOCF_INIT_IGNOREUNKNOWN */, kind, AsWide(extension.c_str()), L"open", AsWide(buffer), &n);
    *length = n;
    return static_cast<int32_t>(r);
}

void FormatTimeInterval(uint32_t milliseconds, std::u16string& text)
{
    text.clear();
    HMODULE shlwapi = ::LoadLibraryW(L"SHLWAPI.DLL");
    if (auto format = Lookup<TimeIntervalFunction>(shlwapi, "StrFromTimeIntervalW")) {
        wchar_t buf[64] = {};
        // Asks for six significant digits; a result of 0 is a failure and leaves the text empty.
        if (format(buf, 64, milliseconds, 6) > 0)
            text = AsU16(buf);
    }
    if (shlwapi)
        ::FreeLibrary(shlwapi);
}
