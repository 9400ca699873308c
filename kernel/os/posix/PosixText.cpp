// Code-page conversions in the host's Win32-like layer: the ANSI code page
// is Latin-1, the OEM code page 850 (what mtools reads and writes 8.3 names
// in when it is not told otherwise), CP_UTF8 is UTF-8.
#include "kernel/os/posix/PosixInternal.h"

#include "kernel/base/Utf8Encode.h"

#include <cstring>

namespace posixwin {
namespace {

// Converts text between UTF-16 and bytes for two kinds of caller. ToHostBytes and FromHostBytes
// carry host file names and keep undecodable bytes as escape units. WideCharToMultiByte and
// MultiByteToWideChar follow a Windows code page and replace or refuse what does not convert. Both
// pairs share DecodeUtf8, PutUtf16 and AppendUtf8; the Windows calls also pick a Page first, build
// the entire result in a string and let Deliver answer a size query or fill the buffer.
enum class Page { Latin1, Oem850, Utf8, None };

Page PageOf(UINT codePage)
{
    if (codePage == CP_ACP || codePage == 28591)
        return Page::Latin1;
    if (codePage == CP_OEMCP || codePage == 850)
        return Page::Oem850;
    // Page::None makes both Windows calls fail with ERROR_INVALID_PARAMETER.
    return codePage == CP_UTF8 ? Page::Utf8 : Page::None;
}

// Code page 850: the characters of the bytes 0x80-0xFF (the bytes below
// are ASCII and the C0 controls, as Windows converts them).
constexpr char16_t kOem850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

char16_t Oem850Char(unsigned char b) { return b < 0x80 ? b : kOem850High[b - 0x80]; }

// The byte of c in a single-byte code page; false when it has none.
bool SingleByte(Page page, uint32_t c, char& byte)
{
    if (c < 0x80 || (page == Page::Latin1 && c <= 0xFF)) {
        byte = static_cast<char>(c);
        return true;
    }
    if (page != Page::Oem850)
        return false;
    // Finds the byte by the character's place in the table: U+00E9 stands at index 2, so its byte
    // is 0x82.
    for (uint32_t i = 0; i < 128; ++i) {
        if (kOem850High[i] == c) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Hands a converted text to the caller: its size when capacity is 0 (a
// size query), else the text itself when it fits.
template <class C> int Deliver(const std::basic_string<C>& out, C* to, int capacity)
{
    // The size must fit the int result, and a text that is too long is refused as a whole: the
    // buffer stays untouched. No terminator is added; one is there only when the input brought it.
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
    // The lead byte gives the length. 0xC0 and 0xC1 could only start overlong forms and 0xF5
    // upward lies beyond U+10FFFF, so they count as invalid.
    size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    // Keeps the payload bits of the lead byte; each further byte adds six. E2 82 AC goes 0x2,
    // 0x82, 0x20AC. A failure may leave cp half built, so callers must go by the length.
    cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (size_t k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    // Refusing surrogates matters to the escapes: ED B2 80 would otherwise become U+DC80, which
    // ToHostBytes writes as the single byte 0x80.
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
        // Must be tested before the general surrogate case, which would turn the escape into
        // U+FFFD. The low half of a true pair never gets here, as the pair branch skips it.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00); // an escaped host byte
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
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
        // Splits the 20 bits left after taking off 0x10000: U+1F600 leaves 0xF600, so 0x3D and
        // 0x200 give D83D DE00.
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
            // Bytes below 0x80 always decode, so the unit falls in U+DC80 to U+DCFF. One byte is
            // consumed and decoding starts afresh at the next.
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
    // As on Windows, CP_UTF8 accepts neither a default character nor the flag that reports its
    // use.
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
        // The i + 1 < n test keeps a high surrogate at the end from reading past the input.
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        if (page != Page::Utf8) {
            char single = 0;
            if (SingleByte(page, c, single)) {
                out += single;
            } else {
                out += defaultChar ? *defaultChar : '?';
                usedDefault = true;
                // A pair is one character, so it yields one default character and not two.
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
    // Set before Deliver, so a size query reports it as well.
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
    // With -1 the terminator counts as input and appears in the result; with an explicit count
    // zero bytes are plain data.
    size_t n = byteCount == -1 ? std::strlen(bytes) + 1 : static_cast<size_t>(byteCount);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        if (page != Page::Utf8) {
            out += page == Page::Latin1 ? static_cast<char16_t>(s[i]) : Oem850Char(s[i]);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = DecodeUtf8(s + i, n - i, cp);
        if (len == 0) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            // Replaced for good, unlike in FromHostBytes; a cut-off E2 82 gives two U+FFFD, one
            // per byte.
            out += static_cast<char16_t>(0xFFFD);
            ++i;
            continue;
        }
        PutUtf16(out, cp);
        i += len;
    }
    return Deliver(out, wide, wideCount);
}
