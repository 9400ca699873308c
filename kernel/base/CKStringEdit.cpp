// CKString edits in place: cutting, trimming, case and resizing.
#include "kernel/base/CKString.h"

#include "kernel/base/AsciiChars.h"
#include "kernel/base/CKStringFills.h"

#include <cstring>

// Slides the tail down over the removed units. The end is clamped to the length first, so an empty
// or reversed span changes nothing, and m_fills gets the same clamped span so that its ranges stay
// on the units they marked.
void CKString::EraseUnits(uint32_t from, uint32_t to)
{
    if (to > m_length)
        to = m_length;
    if (from >= to)
        return;
    std::memmove(m_buf.get() + from, m_buf.get() + to, (m_length - to) * sizeof(char16_t));
    Commit(m_length - (to - from));
    if (m_fills)
        m_fills->Erase(from, to);
}

void CKString::Mid(uint16_t index, uint16_t count)
{
    if (index >= m_length || count == 0) {
        SetLength(0);
        return;
    }
    // Summed in 32 bits because index plus 0xFFFF can wrap in 16. The tail goes first so that
    // index still names the same unit: on "abcdefg", Mid(2, 3) leaves "abcde", then "cde".
    const uint32_t end = static_cast<uint32_t>(index) + count;
    EraseUnits(end, m_length);
    EraseUnits(0, index);
}

void CKString::Trim()
{
    uint32_t end = m_length;
    while (end > 0 && m_buf[end - 1] == u' ')
        --end;
    // For an all-blank text end is already 0 here, so the second loop never starts.
    uint32_t start = 0;
    while (start < end && m_buf[start] == u' ')
        ++start;
    EraseUnits(end, m_length);
    EraseUnits(0, start);
}

void CKString::MakeLower()
{
    for (uint32_t i = 0; i < m_length; ++i)
        if (m_buf[i] >= u'A' && m_buf[i] <= u'Z')
            m_buf[i] = static_cast<char16_t>(m_buf[i] + 32);
}

void CKString::MakeUpper()
{
    for (uint32_t i = 0; i < m_length; ++i)
        m_buf[i] = UpperAscii(m_buf[i]);
}

CKString CKString::CutAfterLast(char16_t c)
{
    uint32_t keep = 0;
    for (uint32_t i = m_length; i > 0; --i) {
        if (m_buf[i - 1] == c) {
            keep = i;
            break;
        }
    }
    EraseUnits(keep, m_length);
    return *this;
}

uint16_t CKString::Resize(uint32_t count, char16_t fill)
{
    if (count > kMaxLength)
        count = kMaxLength;
    if (count < m_length) {
        EraseUnits(count, m_length);
    } else if (count > m_length && fill != 0) {
        const uint32_t from = m_length;
        Reserve(count);
        // The first fill unit overwrites the old terminator, so Commit has to follow.
        for (uint32_t i = from; i < count; ++i)
            m_buf[i] = fill;
        Commit(count);
    }
    return m_length;
}
