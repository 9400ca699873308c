#pragma once
// Small text helpers of the command reports ("%30s" columns, "Yes"/"No").
#include <cstdint>
#include <string>

namespace commandtext {

// The text right-aligned in a field of the width, as "%Ns" pads it (a
// longer text is kept whole).
inline std::u16string Padded(const std::u16string& text, size_t width)
{
    return text.size() >= width ? text : std::u16string(width - text.size(), u' ') + text;
}

inline std::u16string YesNo(bool on) { return on ? u"Yes" : u"No"; }

inline std::u16string Decimal(int64_t value)
{
    const bool negative = value < 0;
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    return negative ? u"-" + digits : digits;
}

// The format with its first "%s" (or "%d") replaced by the value.
inline std::u16string Fill(std::u16string format, const std::u16string& value)
{
    size_t at = format.find(u'%');
    while (at != std::u16string::npos && at + 1 < format.size() && format[at + 1] != u's' && format[at + 1] != u'd')
        at = format.find(u'%', at + 1);
    if (at != std::u16string::npos && at + 1 < format.size())
        format.replace(at, 2, value);
    return format;
}

} // namespace commandtext
