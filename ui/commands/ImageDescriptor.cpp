/*
 * Converts between descriptor text and plain values: escapes in both directions, number parsing
 * with limits, and the open command built from a set of fields. OpenCommand passes its text values
 * through Escape, so a line break inside one cannot start a new line or section, and Unescape
 * reverses that. The functions share no state, and malformed input raises no error: a broken
 * escape is copied as it is, a bad number gives the fallback.
 */
#include "ui/commands/ImageDescriptor.h"

#include "ui/commands/CommandText.h"

namespace imagedescriptor {
namespace {

// The -1 for a character that is no hex digit is what makes Unescape reject an escape.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::u16string Unescape(const std::u16string& value)
{
    std::u16string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        // An escape is exactly six characters. The length is tested first, which keeps the indexes
        // up to i + 5 inside the value. "&#x0D;" gives 0 * 16 + 13 = 13, a CR.
        if (i + 6 <= value.size() && value.compare(i, 3, u"&#x") == 0 && value[i + 5] == u';' &&
            HexDigit(value[i + 3]) >= 0 && HexDigit(value[i + 4]) >= 0) {
            out += static_cast<char16_t>(HexDigit(value[i + 3]) * 16 + HexDigit(value[i + 4]));
            i += 6;
            continue;
        }
        // A lone "&" or a cut escape such as "&#x0" is copied one character at a time.
        out += value[i++];
    }
    return out;
}

std::u16string Escape(const std::u16string& value)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (char16_t c : value) {
        // "&" has to be escaped too: a literal "&#x41;" would otherwise read back as "A".
        if (c >= 0x20 && c != u'&') {
            out += c;
            continue;
        }
        out += u"&#x";
        // Two digits are enough, since only codes below 0x20 and "&" (0x26) get here.
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
        out += u';';
    }
    return out;
}

int64_t Number(const std::u16string& text, int64_t fallback, int64_t low, int64_t high)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // A sign with no digit after it counts as no number.
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9')
        return fallback;
    // Past 2^62 no value is in any range asked for: stop before overflowing.
    constexpr uint64_t kCap = uint64_t(1) << 62;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if ((value = value * 10 + static_cast<uint64_t>(text[i] - u'0')) > kCap)
            return fallback;
    const int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    // A value out of range gives the fallback, not the nearest limit: 70 asked for within 0 to 9
    // with fallback 1 gives 1.
    return signedValue < low || signedValue > high ? fallback : signedValue;
}

std::u16string OpenCommand(const sOpenFields& f)
{
    using commandtext::Decimal;
    std::u16string text = u".[PARAMS]\r\n";
    text += u"NAME=" + Escape(f.name) + u"\r\n";
    text += u"BIOS=" + Escape(f.bios) + u"\r\n";
    text += u"IMAGE_TYPE=" + Escape(f.imageType) + u"\r\n";
    text += u"FILE_SYSTEM=" + Escape(f.fileSystem) + u"\r\n";
    text += u"BYTES_PER_SECTOR=" + Decimal(f.bytesPerSector) + u"\r\n";
    text += u"SECTORS_PER_TRACK=" + Decimal(f.sectorsPerTrack) + u"\r\n";
    text += u"NUMBER_OF_SECTORS=" + Decimal(f.sectors) + u"\r\n";
    // Where the imaged partition began, as the descriptor says.
    text += u"FIRST_SECTOR=" + Decimal(f.firstSector) + u"\r\n";
    text += u"DESCRIPTION=" + Escape(f.description) + u"\r\n";
    text += u"[FILES]\r\n";
    int64_t number = 1;
    for (const std::u16string& chunk : f.chunks) {
        // The folder is joined as it stands, so it must end with a separator: "C:\Images\" and
        // "a.001" give "C:\Images\a.001". A chunk with any slash of its own is left alone.
        const bool hasFolder = chunk.find(u'\\') != std::u16string::npos || chunk.find(u'/') != std::u16string::npos;
        text += u"FILE" + Decimal(number++) + u"=" + Escape(hasFolder ? chunk : f.folder + chunk) + u"\r\n";
    }
    // A raw image's sum is known only from here: without it a damaged raw
    // image would pass its check.
    if (!f.check.empty())
        text += u"[CHECK]\r\n" + Escape(f.check) + u"\r\n";
    return text;
}

} // namespace imagedescriptor
