// The text store's sections, keys and values.
#include "kernel/volumes/CKTextBuffer.h"

#include "kernel/base/AsciiChars.h"

#include <algorithm>

const char16_t kTextEscape[] = u"&#x  ;";

namespace {

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// Passing the length keeps zero characters inside the text, where a plain pointer would cut it
// short.
std::u16string Units(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

// Makes a single pass and does not look at its own output again, so "&#x26;#x41;" gives the text
// "&#x41;" and not "A". The pattern must not be empty, since a match of length 0 would not move i
// forward; GetValue checks this.
std::u16string Unescape(const std::u16string& value, const std::u16string& pattern)
{
    std::u16string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        bool match = i + pattern.size() <= value.size();
        uint32_t code = 0;
        // With the kernel's pattern, "&#x0D;" yields 0 * 16 + 0, then 0 * 16 + 13, which is CR. A
        // mismatch drops the partial code, and one character is copied unchanged.
        for (size_t k = 0; match && k < pattern.size(); ++k) {
            const char16_t c = value[i + k];
            if (pattern[k] == u' ')
                code = code * 16 + static_cast<uint32_t>(std::max(HexDigit(c), 0)); // a non-digit counts as 0
            else
                match = pattern[k] == c;
        }
        if (match) {
            out += static_cast<char16_t>(code);
            i += pattern.size();
        } else {
            out += value[i++];
        }
    }
    return out;
}

std::u16string Escape(const std::u16string& value, const std::u16string& pattern)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    // Left as it is, the pattern's first character could begin what reads
    // back as an escape.
    const char16_t lead = pattern.empty() || pattern[0] == u' ' || pattern[0] >= 0x100 ? 0 : pattern[0];
    std::u16string out;
    for (char16_t c : value) {
        if (c >= 0x20 && c != lead) {
            out += c;
            continue;
        }
        int blank = 0;
        for (char16_t p : pattern) {
            if (p != u' ')
                out += p;
            else
                out += blank++ == 0 ? kHex[c / 16] : kHex[c % 16];
        }
    }
    return out;
}

} // namespace

void CKTextBuffer::SetText(const CKString& text)
{
    m_text = Units(text);
    m_encoding = kAnsi;
}

CKString CKTextBuffer::GetText() const
{
    CKString s;
    s.AppendN(m_text.c_str(), static_cast<uint32_t>(m_text.size()), false);
    return s;
}

size_t CKTextBuffer::FindAtLineStart(const std::u16string& needle, size_t from, size_t to, size_t lineStart) const
{
    if (needle.empty() || to > m_text.size())
        return std::u16string::npos;
    for (size_t i = from; i + needle.size() <= to; ++i) {
        // Testing lineStart first also keeps i - 1 from being read at position 0, so a search from
        // 0 must pass 0 as lineStart.
        if (i != lineStart && !IsLineEnd(m_text[i - 1]))
            continue;
        size_t k = 0;
        while (k < needle.size() && UpperAscii(m_text[i + k]) == UpperAscii(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::u16string::npos;
}

bool CKTextBuffer::FindSection(const CKString& name, uint32_t& start, uint32_t& end) const
{
    const uint32_t length = GetLength();
    start = end = length;
    if (name.IsEmpty())
        return false;
    const size_t at = FindAtLineStart(u"[" + Units(name) + u"]", 0, length, 0);
    if (at == std::u16string::npos)
        return false;
    // The 2 stands for the brackets. In "[A]\r\nX=1\r\n[B]", the body of A first falls at 3, moves
    // past the line end to 5 and ends at 10, where "[B]" begins. Blank lines after the header are
    // skipped too, so they lie outside the body.
    size_t body = at + name.GetLength() + 2;
    while (body < length && IsLineEnd(m_text[body]))
        ++body;
    start = static_cast<uint32_t>(body);
    const size_t next = FindAtLineStart(u"[", body, length, body);
    end = next == std::u16string::npos ? length : static_cast<uint32_t>(next);
    return true;
}

bool CKTextBuffer::FindKey(const CKString& key, uint32_t& start, uint32_t& end) const
{
    if (key.IsEmpty())
        return true;
    if (start > end || end > GetLength())
        return false;
    // The first matching line wins when a key occurs twice. In the range 5 to 10 of
    // "[A]\r\nX=1\r\n[B]", "X=" is found at 5 and the value becomes 7 to 8.
    const size_t at = FindAtLineStart(Units(key) + u"=", start, end, start);
    if (at == std::u16string::npos)
        return false;
    const size_t value = at + key.GetLength() + 1;
    size_t cr = value;
    while (cr < end && m_text[cr] != u'\r')
        ++cr;
    start = static_cast<uint32_t>(value);
    end = static_cast<uint32_t>(cr);
    return true;
}

CKString CKTextBuffer::GetValue(const CKString& section, const CKString& key, const char16_t* pattern) const
{
    uint32_t start = 0, end = 0;
    CKString out;
    // FindSection sets the range that FindKey then narrows. An empty key leaves it alone, so the
    // whole section body is returned. A missing key and an empty value look the same to the
    // caller.
    if (!FindSection(section, start, end) || !FindKey(key, start, end))
        return out;
    std::u16string value = m_text.substr(start, end - start);
    if (pattern && *pattern)
        value = Unescape(value, pattern);
    out.AppendN(value.c_str(), static_cast<uint32_t>(value.size()), false);
    return out;
}

int CKTextBuffer::SetValue(const CKString& section, const CKString& key, const CKString& value,
                           const char16_t* pattern)
{
    // Edits go to a copy, so a refusal can simply return. While the section exists, offsets found
    // in m_text are valid in the copy as well.
    std::u16string text = m_text;
    uint32_t start = 0, end = 0;
    const bool found = FindSection(section, start, end);
    if (!found) {
        // A header must begin a line of its own.
        if (!text.empty() && !IsLineEnd(text.back()))
            text += u"\r\n";
        text += u"[" + Units(section) + u"]\r\n";
        start = end = static_cast<uint32_t>(text.size());
    }
    std::u16string encoded = Units(value);
    if (pattern && *pattern)
        encoded = Escape(encoded, pattern);
    size_t from = start, to = end;
    if (key.IsEmpty()) {
        encoded += u"\r\n";
    } else {
        // A section just appended has no keys yet.
        uint32_t keyStart = start, keyEnd = end;
        // FindKey reads m_text, which lacks a section just appended to the copy, so it must not be
        // asked about one.
        if (found && FindKey(key, keyStart, keyEnd)) {
            from = keyStart;
            to = keyEnd;
            // A value not ended by CR runs to the section's end: the line
            // feeds before it end the value's line and put the next header
            // at a line start, and stay.
            if (to == end)
                while (to > from && IsLineEnd(text[to - 1]))
                    --to;
        } else {
            std::u16string line;
            if (end > 0 && !IsLineEnd(text[end - 1]))
                line = u"\r\n"; // the body's last line had no line end
            line += Units(key) + u"=";
            text.insert(end, line + u"\r\n");
            // The empty range lies just after "=", ahead of the line end already inserted. Adding
            // Y to a body that ends at 10 gives "Y=" at 10 and puts the value at 12.
            from = to = end + line.size();
        }
    }
    // The length is checked after escaping, where one CR counts as six characters with the
    // kernel's pattern.
    if (text.size() - (to - from) + encoded.size() > kMaxLength)
        return 0;
    text.replace(from, to - from, encoded);
    m_text.swap(text);
    return 1;
}

int CKTextBuffer::SetValueInt(const CKString& section, const CKString& key, int64_t value)
{
    CKString number(u"%d");
    number.FormatDec(value);
    return SetValue(section, key, number, kTextEscape);
}
