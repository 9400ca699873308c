/*
 * Formats a byte count by dividing by 1024 until the quotient rounds below 1000, then setting a
 * point among four digits. Counts too small or too large for that become a padded whole number.
 */
#include "kernel/base/SizeText.h"

namespace {

// The decimal digits of value right-aligned in width places (blanks before).
void AppendPadded(CKString& text, uint64_t value, uint32_t width)
{
    char16_t digits[24];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    char16_t out[32];
    uint32_t len = 0;
    while (len + n < width)
        out[len++] = u' ';
    while (n > 0)
        out[len++] = digits[--n];
    out[len] = 0;
    text += out;
}

} // namespace

CKString GetSizeText(uint64_t bytes)
{
    CKString text;
    if (bytes < 1000) {
        AppendPadded(text, bytes, 5);
        text += u" B ";
        return text;
    }

    static const char16_t kUnits[] = u"KMGT";
    double quotient = static_cast<double>(bytes) / 1024.0;
    int divisions = 1;
    while (quotient + 0.5 >= 1000.0) {
        // kUnits ends at T, so there is no fifth division. The shift drops any part of a terabyte
        // instead of rounding it.
        if (divisions == 4) {
            AppendPadded(text, bytes >> 40, 5);
            text += u" TB";
            return text;
        }
        quotient /= 1024.0;
        ++divisions;
    }

    // Four significant digits: n has exactly 4 digits (leading zeros kept),
    // of which `whole` stand before the point.
    const double rounded = quotient + 0.5;
    const int whole = rounded < 10.0 ? 1 : (rounded < 100.0 ? 2 : 3);
    double scale = 1.0;
    for (int i = 0; i < 4 - whole; ++i)
        scale *= 10.0;
    // For 9933 bytes the quotient is about 9.70, so rounded is 10.2, whole is 2 and scale is 100.
    // That makes n 970, and the loop below fills all four places, giving 0970 and the text "09.70
    // KB".
    const uint32_t n = static_cast<uint32_t>(quotient * scale + 0.5);
    char16_t digits[4];
    uint32_t rest = n;
    for (int i = 3; i >= 0; --i) {
        digits[i] = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    }

    char16_t out[9];
    int pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == whole)
            out[pos++] = u'.';
        out[pos++] = digits[i];
    }
    out[pos++] = u' ';
    out[pos++] = kUnits[divisions - 1];
    out[pos++] = u'B';
    out[pos] = 0;
    text += out;
    return text;
}
