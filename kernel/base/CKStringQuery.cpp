// CKString comparisons, searches and conversions that leave the text alone.
#include "kernel/base/CKString.h"

#include "kernel/base/AsciiChars.h"

// A null s counts as empty. The loop ends at the first difference or at the terminator of s. A
// zero unit inside this text can match that terminator early, and the length test then gives
// false.
bool CKString::IsEqual(const char16_t* s) const
{
    if (s == nullptr)
        s = u"";
    // Terminator included; never read s past its own terminator.
    for (uint32_t i = 0;; ++i) {
        if (s[i] != m_buf[i])
            return false;
        if (s[i] == 0)
            return i == m_length;
    }
}

bool CKString::IsEqualAnsi(const char* ansi) const
{
    const CKString wide(ansi);
    return IsEqual(wide.c_str());
}

int CKString::CompareNoCase(const char16_t* s, uint16_t n) const
{
    // A null s has length 0 here and is not dereferenced below. "abc" against "ABD" gives 'C' -
    // 'D' = -1; against "AB" it gives 3 - 2 = 1.
    const uint32_t used = WideLength(s, n);
    const uint32_t common = used < m_length ? used : m_length;
    for (uint32_t i = 0; i < common; ++i) {
        const char16_t a = UpperAscii(m_buf[i]);
        const char16_t b = UpperAscii(s[i]);
        if (a != b)
            return static_cast<int>(a) - static_cast<int>(b);
    }
    return static_cast<int>(m_length) - static_cast<int>(used);
}

bool CKString::StartsWithNoCase(const char16_t* s) const
{
    // Measuring one unit beyond this length is enough to tell that s is too long, however long it
    // is.
    const uint32_t n = WideLength(s, static_cast<uint32_t>(m_length) + 1);
    if (n > m_length)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (UpperAscii(m_buf[i]) != UpperAscii(s[i]))
            return false;
    return true;
}

bool CKString::RemovePrefixNoCase(const char16_t* s)
{
    if (!StartsWithNoCase(s))
        return false;
    // The match proved s no longer than this text, so the cap cuts nothing off.
    const uint32_t n = WideLength(s, m_length);
    if (n > 0)
        EraseUnits(0, n);
    return true;
}

int32_t CKString::Find(char16_t c) const
{
    if (c == 0)
        return -1;
    for (uint32_t i = 0; i < m_length; ++i)
        if (m_buf[i] == c)
            return static_cast<int32_t>(i);
    return -1;
}

int64_t CKString::ToInt64(bool hex) const
{
    if (m_length == 0)
        return 0;
    uint32_t i = 0;
    bool negative = false;
    if (m_buf[0] == u'+' || m_buf[0] == u'-') {
        negative = m_buf[0] == u'-';
        i = 1;
    }
    // Unsigned arithmetic: too many digits wrap instead of overflowing.
    uint64_t value = 0;
    for (; i < m_length; ++i) {
        const char16_t c = m_buf[i];
        int digit;
        if (hex)
            digit = HexDigit(c);
        else
            digit = (c >= u'0' && c <= u'9') ? c - u'0' : -1;
        // One bad character discards the digits already read: "12a" gives 0, not 12.
        if (digit < 0)
            return 0;
        value = value * (hex ? 16u : 10u) + static_cast<uint64_t>(digit);
    }
    // Negating in unsigned arithmetic also yields the smallest int64_t, whose magnitude has no
    // positive signed form.
    if (negative)
        value = 0 - value;
    return static_cast<int64_t>(value);
}

bool CKString::IsValidShortName(bool rejectLowerCase) const
{
    static const char16_t kRejected[] = u" \"*+,/:;<=>?[\\]|\x7F";
    int32_t dot = -1;
    for (uint32_t i = 0; i < m_length; ++i) {
        const char16_t c = m_buf[i];
        if (c < 0x20 || c >= 0x80)
            return false;
        for (const char16_t* r = kRejected; *r != 0; ++r)
            if (c == *r)
                return false;
        if (c == u'.') {
            // A dot at index 8 still leaves a full eight-character base before it; a second dot is
            // refused wherever it stands.
            if (dot >= 0 || i > 8)
                return false;
            dot = static_cast<int32_t>(i);
            continue;
        }
        if (rejectLowerCase && c >= u'a' && c <= u'z')
            return false;
        // The base may use indexes 0 to 7 and the extension the three after the dot: in
        // ABCDEFGH.TXT the dot is at 8 and the last T at 11, and 11 - 8 = 3 passes.
        if (dot < 0 ? i > 7 : i - static_cast<uint32_t>(dot) > 3)
            return false;
    }
    return true;
}
