// Code-page conversions in the host's Win32-like layer: the ANSI code page
// is Latin-1, CP_UTF8 is UTF-8.
#include "kernel/os/posix/PosixInternal.h"

#include "kernel/base/Utf8Encode.h"

#include <cstring>

namespace posixwin {
namespace {

enum class Page { Latin1, Utf8, None };

Page PageOf(UINT codePage)
{
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == 28591)
        return Page::Latin1;
    return codePage == CP_UTF8 ? Page::Utf8 : Page::None;
}

// Hands a converted text to the caller: its size when capacity is 0 (a
// size query), else the text itself when it fits.
template <class C> int Deliver(const std::basic_string<C>& out, C* to, int capacity)
{
    if (out.size() > 0x7FFFFFFF || (capacity > 0 && out.size() > static_cast<size_t>(capacity))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (capacity > 0)
        std::memcpy(to, out.data(), out.size() * sizeof(C));
    return static_cast<int>(out.size());
}

} // namespace

size_t DecodeUtf8(const unsigned char* s, size_t n, uint32_t& cp)
{
    const unsigned char b = s[0];
    size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (size_t k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::string ToHostBytes(const char16_t* text, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00); // an escaped host byte
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

void PutUtf16(std::u16string& out, uint32_t cp)
{
    if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

std::u16string FromHostBytes(const char* bytes, size_t count)
{
    std::u16string out;
    out.reserve(count);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count;) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(s + i, count - i, cp);
        if (len == 0) {
            out += static_cast<char16_t>(0xDC00 + s[i]); // kept as an escaped byte
            ++i;
        } else {
            PutUtf16(out, cp);
            i += len;
        }
    }
    return out;
}

} // namespace posixwin

using namespace posixwin;

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideCount, LPSTR bytes, int byteCount,
                        LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    const Page page = PageOf(codePage);
    if (page == Page::None || !wide || wideCount == 0 || wideCount < -1 || byteCount < 0 || (byteCount > 0 && !bytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (page == Page::Utf8 && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (page == Page::Utf8 && (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t n = 0;
    if (wideCount == -1) {
        while (wide[n])
            ++n;
        ++n; // the terminator is converted too
    } else {
        n = static_cast<size_t>(wideCount);
    }
    std::string out;
    out.reserve(n);
    bool usedDefault = false;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = wide[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        if (page == Page::Latin1) {
            if (c <= 0xFF) {
                out += static_cast<char>(c);
            } else {
                out += defaultChar ? *defaultChar : '?';
                usedDefault = true;
                i += pair ? 1 : 0;
            }
        } else if (pair) {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00u));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return Deliver(out, bytes, byteCount);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int byteCount, LPWSTR wide, int wideCount)
{
    const Page page = PageOf(codePage);
    if (page == Page::None || !bytes || byteCount == 0 || byteCount < -1 || wideCount < 0 || (wideCount > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = byteCount == -1 ? std::strlen(bytes) + 1 : static_cast<size_t>(byteCount);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        if (page == Page::Latin1) {
            out += static_cast<char16_t>(s[i++]);
            continue;
        }
        uint32_t cp = 0;
        size_t len = DecodeUtf8(s + i, n - i, cp);
        if (len == 0) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            out += static_cast<char16_t>(0xFFFD);
            ++i;
            continue;
        }
        PutUtf16(out, cp);
        i += len;
    }
    return Deliver(out, wide, wideCount);
}
