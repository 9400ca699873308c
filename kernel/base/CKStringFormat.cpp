// CKString placeholder filling: the kernel's message templates are filled
// one value at a time, each into the first open placeholder of its kind.
#include "kernel/base/CKString.h"

#include "kernel/base/CKStringFills.h"

#include <cstring>

int32_t CKString::FindPlaceholder(char16_t letter) const
{
    static const CKStringFills kNone;
    const auto& ranges = (m_fills ? *m_fills : kNone).Ranges();
    size_t r = 0;
    uint32_t i = 0;
    while (i + 1 < m_length) {
        while (r < ranges.size() && ranges[r].end <= i)
            ++r;
        if (r < ranges.size() && ranges[r].start <= i) {
            i = ranges[r].end; // inserted text: skip it whole
            continue;
        }
        // Both units of the placeholder must belong to the template.
        const bool nextInserted = r < ranges.size() && ranges[r].start == i + 1;
        if (m_buf[i] == u'%' && (m_buf[i + 1] | 0x20) == letter && !nextInserted)
            return static_cast<int32_t>(i);
        ++i;
    }
    return -1;
}

bool CKString::Fill(char16_t letter, const char16_t* text, uint32_t n)
{
    const int32_t found = FindPlaceholder(letter);
    if (found < 0)
        return false;
    if (Owns(text)) {
        const CKString copy(*this);
        return Fill(letter, copy.m_buf.get() + (text - m_buf.get()), n);
    }
    const uint32_t at = static_cast<uint32_t>(found);
    const uint32_t tail = m_length - at - 2;
    // Clamp to the length limit: the inserted text first, then the tail.
    const uint32_t added = n < kMaxLength - at ? n : kMaxLength - at;
    const uint32_t room = kMaxLength - at - added;
    const uint32_t kept = tail < room ? tail : room;
    const uint32_t length = at + added + kept;

    Reserve(length);
    char16_t* b = m_buf.get();
    std::memmove(b + at + added, b + at + 2, kept * sizeof(char16_t));
    if (added > 0)
        std::memcpy(b + at, text, added * sizeof(char16_t));
    Commit(length);

    if (!m_fills)
        m_fills = std::make_unique<CKStringFills>();
    m_fills->Replace(at, 2, added);
    m_fills->Clip(length);
    return true;
}

bool CKString::FormatStr(const char16_t* s)
{
    return Fill(u's', s, WideLength(s, kMaxLength));
}

bool CKString::FormatStr(const CKString& s)
{
    return Fill(u's', s.m_buf.get(), s.m_length);
}

bool CKString::FormatDec(int64_t value)
{
    char16_t digits[21];
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Count the digits first (one for 0), then write them from the most
    // significant on.
    uint32_t count = 1;
    for (uint64_t v = magnitude; v >= 10; v /= 10)
        ++count;
    uint32_t n = 0;
    if (value < 0)
        digits[n++] = u'-';
    for (uint32_t i = count; i > 0; --i) {
        digits[n + i - 1] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    }
    return Fill(u'd', digits, n + count);
}

bool CKString::FormatCount(int64_t value)
{
    const int32_t at = FindPlaceholder(u'd');
    if (!FormatDec(value))
        return false;
    if (value != 1)
        return true;
    // The digit "1" stands where the placeholder began; the word follows its blank.
    uint32_t i = static_cast<uint32_t>(at) + 1;
    if (i >= m_length || m_buf[i] != u' ')
        return true;
    const uint32_t start = ++i;
    while (i < m_length && ((m_buf[i] | 0x20) >= u'a' && (m_buf[i] | 0x20) <= u'z'))
        ++i;
    // Only the template's own word: text filled in earlier stays as it came.
    if (m_fills)
        for (const CKStringFills::Range& r : m_fills->Ranges())
            if (r.start < i && r.end > start)
                return true;
    if (i - start > 1 && m_buf[i - 1] == u's')
        EraseUnits(i - 1, i);
    return true;
}

bool CKString::FormatHex(uint64_t value, uint32_t minDigits)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    char16_t digits[16];
    uint32_t count = 0;
    do {
        digits[15 - count++] = kHex[value & 15];
        value >>= 4;
    } while (value != 0);
    if (minDigits <= count)
        return Fill(u'x', digits + 16 - count, count);
    CKString padded;
    padded.Resize(minDigits - count, u'0');
    padded.AppendUnits(digits + 16 - count, count, false);
    return Fill(u'x', padded.m_buf.get(), padded.m_length);
}
