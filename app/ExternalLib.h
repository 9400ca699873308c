#pragma once
// CExternalLib: the one object that holds the shell's text helpers
// (SHLWAPI, looked up at run time) and whether visual themes are active.
// Everything works whether or not the libraries were found.
#include "app/TextFormats.h"

#include <cstdint>
#include <string>

class CExternalLib {
public:
    CExternalLib();
    virtual ~CExternalLib();
    CExternalLib(const CExternalLib&) = delete;
    CExternalLib& operator=(const CExternalLib&) = delete;

    // The shell's short size text ("1.50 MB"); 0 gives "" unless forced.
    void FormatByteSize(int64_t bytes, std::u16string& text, bool force) const;
    void FormatByteCount(int64_t count, std::u16string& text) const { text = FormatByteCountText(count); }
    void FormatDateTime(const CKDateTime& date, std::u16string& text) const { text = FormatDateTimeText(date); }
    bool IsThemeActive() const { return m_themes; }
    // AssocQueryStringW (ignore unknown, verb "open"); its HRESULT.
    int32_t QueryAssociation(uint32_t kind, const std::u16string& extension, char16_t* buffer,
                             uint32_t* length) const;

private:
    void* m_shlwapi = nullptr;
    void* m_formatByteSize = nullptr;
    void* m_assocQueryString = nullptr;
    bool m_themes = false;
};

CExternalLib& GetExternalLib();

// StrFromTimeIntervalW, 6 significant digits.
void FormatTimeInterval(uint32_t milliseconds, std::u16string& text);
