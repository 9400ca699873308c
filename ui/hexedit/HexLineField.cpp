/*
 * Holds a short byte buffer, lowest byte first for numbers, together with the text an edit field
 * shows for it. The setters and LoadBytes fill the buffer, its length and whether it is a number,
 * then call Refresh, which rebuilds the shown text and the length limit from them. Parse goes the
 * other way, from edited text to bytes, and ends in Refresh too, so buffer and shown text agree.
 * TypeChar stands apart: it overwrites digits in a caller's text and does not touch the field.
 */
#include "ui/hexedit/HexLineField.h"

#include "app/TextFormats.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned HexValue(char c)
{
    // Expects a character already known to be a digit. Setting bit 0x20 folds upper case onto
    // lower case, so A and a both give 10.
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Digits read in a base, saturating at the largest value of the width.
uint64_t ReadNumber(const std::string& digits, unsigned base, uint64_t max)
{
    uint64_t v = 0;
    for (char c : digits) {
        const unsigned d = HexValue(c);
        // Tested before the multiplication, which could overflow. With base 16 and max 0xFF, v =
        // 0xF and d = 0xF still pass and give 0xFF, while v = 0x10 returns the maximum. An empty
        // string reads as 0.
        if (v > (max - d) / base)
            return max;
        v = v * base + d;
    }
    return v;
}

std::string Groups(const uint8_t* bytes, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        char digits[3];
        FormatHexByteA(digits, bytes[i]);
        text += digits;
    }
    return text;
}

} // namespace

void CHexLineField::SetInteger(uint64_t value, int32_t width)
{
    // A setter writes only its own low bytes.
    for (int32_t i = 0; i < width; ++i)
        m_buffer[i] = static_cast<uint8_t>(value >> (8 * i));
    m_length = width;
    m_number = true;
    Refresh();
}

uint64_t CHexLineField::Integer() const
{
    uint64_t v = 0;
    // Takes all eight bytes whatever the field's length, so callers must cut the result to the
    // width they want.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | m_buffer[i];
    return v;
}

void CHexLineField::StoreInteger(uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        m_buffer[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies part of the vector into the field; a count of -1 means up to the end of the vector, at
// most kMaxLength. All checks come before the first write, so a refused call leaves the field as
// it was.
bool CHexLineField::LoadBytes(const tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count, bool number)
{
    const int64_t size = bytes.GetCount();
    if (offset < 0 || offset >= size)
        return false;
    if (count == -1)
        count = static_cast<int32_t>(size - offset < kMaxLength ? size - offset : kMaxLength);
    // The sum is made in 64 bits, since offset + count could overflow 32 bits and pass the test.
    if (count <= 0 || count > kMaxLength || offset + static_cast<int64_t>(count) > size)
        return false;
    // Clears what a longer value left behind; Integer would otherwise mix it into a shorter one.
    std::memset(m_buffer, 0, sizeof m_buffer);
    for (int32_t i = 0; i < count; ++i)
        m_buffer[i] = *bytes.GetAt(static_cast<uint32_t>(offset + i));
    m_length = count;
    m_number = number;
    Refresh();
    return true;
}

// Overwrites bytes inside the vector and does not grow it. For a field of 4 bytes at offset 8 of a
// 10 byte vector, count -1 stores the 2 that fit, while count 4 is refused.
bool CHexLineField::StoreBytes(tVECTOR<uint8_t>& bytes, int32_t offset, int32_t count) const
{
    const int64_t size = bytes.GetCount();
    if (m_length <= 0 || offset < 0 || offset >= size)
        return false;
    int64_t n = m_length;
    if (count == -1) {
        if (n > size - offset)
            n = size - offset;
    } else {
        if (count <= 0 || offset + static_cast<int64_t>(count) > size)
            return false;
        if (n > count)
            n = count;
    }
    for (int64_t i = 0; i < n; ++i)
        bytes.SetAt(static_cast<uint32_t>(offset + i), m_buffer[i]);
    return true;
}

void CHexLineField::SetText(const std::string& text, int32_t length)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
    int32_t n = 0;
    // A length in this range fixes the field's size, padded with zeros: AB with length 4 becomes
    // 41 42 00 00. Any other length takes the text up to its first NUL or kMaxLength.
    if (length > 0 && length < kMaxLength) {
        for (; n < length; ++n)
            m_buffer[n] = n < static_cast<int32_t>(text.size()) ? static_cast<uint8_t>(text[n]) : 0;
    } else {
        for (; n < kMaxLength && n < static_cast<int32_t>(text.size()) && text[n] != 0; ++n)
            m_buffer[n] = static_cast<uint8_t>(text[n]);
    }
    m_length = n;
    m_number = false;
    Refresh();
}

void CHexLineField::SetHexMode(bool hex)
{
    m_hex = hex;
    Refresh();
}

void CHexLineField::Refresh()
{
    std::string text;
    // Numbers of a width without a case below set no limit of their own, so the previous one
    // stays.
    uint32_t limit = m_limit;
    if (m_hex) {
        text = m_length > 0 ? Groups(m_buffer, m_length) : std::string();
        limit = static_cast<uint32_t>(text.size());
    } else if (m_number) {
        char number[32] = "";
        // SetInteger leaves the bytes above its width alone, so the cast and the masks below are
        // what keep old bytes out of the shown number.
        const uint32_t low = static_cast<uint32_t>(Integer());
        switch (m_length) {
        case 8:
            std::snprintf(number, sizeof number, "%" PRIu64, Integer());
            // The limits are the digit counts of the largest values: 20 for 64 bits, 10 for
            // 4294967295, 5 for 65535 and 3 for 255.
            limit = 20;
            break;
        case 4:
            std::snprintf(number, sizeof number, "%u", low);
            limit = 10;
            break;
        case 2:
            std::snprintf(number, sizeof number, "%u", low & 0xFFFFu);
            limit = 5;
            break;
        case 1:
            std::snprintf(number, sizeof number, "%u", low & 0xFFu);
            limit = 3;
            break;
        default:
            if (m_length > 0)
                std::snprintf(number, sizeof number, "%u", low);
            break;
        }
        text = number;
    } else {
        limit = 0;
        if (m_length > 0) {
            for (int32_t i = 0; i < m_length && m_buffer[i] != 0; ++i)
                text += static_cast<char>(m_buffer[i]);
            // The text stops at the first NUL, but the user may fill the field's whole length.
            limit = static_cast<uint32_t>(m_length);
        }
    }
    m_shownText = text;
    m_limit = limit;
}

std::string CHexLineField::Text() const
{
    return m_shownText;
}

uint32_t CHexLineField::TextLimit() const
{
    return m_limit;
}

void CHexLineField::Parse(const std::string& text)
{
    // What was shown comes back as the bytes it was made from.
    if (m_length <= 0 || text == m_shownText)
        return;
    if (m_number && m_hex && (IsPlainWidth() || m_length < 4)) {
        std::string digits;
        for (char c : text) {
            // Two digits per byte are enough; separators and other characters are skipped and
            // further digits ignored.
            if (digits.size() >= static_cast<size_t>(2 * m_length))
                break;
            if (IsHexDigit(c))
                digits += c;
        }
        // The first shown group is the least significant byte.
        std::string reversed;
        // Turns the groups round without swapping the digits in them: 34 12 becomes 1234, which is
        // stored as 34 12 again. Rounding up keeps an odd last digit as a group of its own, so 341
        // reads as 0x134.
        for (size_t g = (digits.size() + 1) / 2; g-- > 0;)
            reversed += digits.substr(2 * g, 2);
        StoreInteger(ReadNumber(reversed, 16, m_length == 8 ? UINT64_MAX : UINT32_MAX));
    } else if (m_number && !m_hex) {
        size_t i = 0;
        while (i < text.size() && i < 23 && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::string digits;
        for (; i < text.size() && i < 23 && text[i] >= '0' && text[i] <= '9'; ++i)
            digits += text[i];
        // Too large an entry saturates: 99999999999 in a four-byte field becomes 4294967295. Text
        // without a leading number gives 0.
        const uint64_t value = ReadNumber(digits, 10, m_length == 8 ? UINT64_MAX : UINT32_MAX);
        if (IsPlainWidth()) {
            StoreInteger(value);
        } else {
            // Other widths show their first four bytes: only those come back.
            for (int32_t b = 0; b < 4 && b < m_length; ++b)
                m_buffer[b] = static_cast<uint8_t>(value >> (8 * b));
        }
    } else if (m_hex) {
        // Byte strings, and numbers wider than a plain integer: the groups in order.
        for (int32_t k = 0; k < m_length && static_cast<size_t>(3 * k) < text.size(); ++k) {
            std::string pair;
            for (size_t j = 3 * static_cast<size_t>(k); j < text.size() && j < 3 * static_cast<size_t>(k) + 2; ++j) {
                if (!IsHexDigit(text[j]))
                    break;
                pair += text[j];
            }
            // A group that does not start with a digit leaves the pair empty and sets the byte to
            // 0.
            m_buffer[k] = static_cast<uint8_t>(ReadNumber(pair, 16, 0xFF));
        }
    } else {
        // Text shorter than the field clears the bytes after it.
        for (int32_t k = 0; k < m_length; ++k)
            m_buffer[k] = static_cast<size_t>(k) < text.size() ? static_cast<uint8_t>(text[k]) : 0;
    }
    Refresh();
}

// Types over the hex text without changing its length, so the groups stay in place. False means no
// digit was changed, though a caret past the end has still been pulled back.
bool CHexLineField::TypeChar(std::string& text, size_t& caret, char c, size_t* changed)
{
    if (caret > text.size())
        caret = text.size();
    if (c == '\b') {
        size_t at = caret;
        // Backspace passes over separators to the nearest digit on the left and zeroes it. In 12
        // AB with the caret at 3 it gives 10 AB and leaves the caret at 1.
        while (at > 0 && !IsHexDigit(text[at - 1]))
            --at;
        if (at == 0)
            return false;
        text[at - 1] = '0';
        caret = at - 1;
        if (changed)
            *changed = at - 1;
        return true;
    }
    if (!IsHexDigit(c))
        return false;
    size_t at = caret;
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at >= text.size())
        return false;
    text[at] = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    if (changed)
        *changed = at;
    ++at;
    // Moves on to the next digit, so typing can run across groups: f typed at 1 in 12 AB gives 1F
    // AB and puts the caret at 3.
    while (at < text.size() && text[at] == ' ')
        ++at;
    caret = at;
    return true;
}
