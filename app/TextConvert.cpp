/*
 * Converts between UTF-8 and UTF-16 and offers small helpers for comparing and trimming text.
 * Malformed UTF-8 does not stop the decoder: it puts 0xFFFD in place of the bad bytes and goes on.
 */
#include "app/TextConvert.h"

#include "kernel/base/CKString.h"
#include "kernel/base/Utf8Encode.h"

#include <cstdint>

std::string Utf8FromU16(std::u16string_view text) { return Utf8FromUtf16(text); }

std::u16string U16FromCKString(const CKString& text)
{
    return text.c_str() ? std::u16string(text.c_str()) : std::u16string();
}

std::u16string U16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        // Stays the result for a byte that cannot begin a sequence, such as a stray 0x80.
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > text.size()) {
                len = 1;
            } else {
                // The shift leaves the payload bits of the lead byte: for E2 82 AC, len 3 masks
                // with 0x0F and gives 2, and the loop makes 0x82 and then 0x20AC.
                c = b & (0x7F >> len);
                for (size_t k = 1; k < len; ++k) {
                    uint8_t n = static_cast<uint8_t>(text[i + k]);
                    if ((n & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        // Skips only the bytes that fitted, so the one that broke the sequence is
                        // decoded afresh: E2 82 41 gives 0xFFFD and then "A".
                        len = k;
                        break;
                    }
                    c = (c << 6) | (n & 0x3F);
                }
            }
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // U+1F600 becomes 0xF600 here, then the pair D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
        }
        i += len;
    }
    return out;
}

std::u16string U16FromAscii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

std::u16string_view TrimBlanks(std::u16string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    // The result points into the caller's text, which must outlive it.
    return text.substr(b, e - b);
}
