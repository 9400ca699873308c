/*
 * Holds text as a counted, zero-terminated UTF-16 buffer that grows to multiples of 16 units and
 * cuts silently at kMaxLength. Appending runs through Reserve, then the unit copy, then Commit,
 * which sets length and terminator together. An optional fills object belongs to the text and is
 * copied, offset or clipped along with it. Sources lying inside the string's own buffer are
 * handled separately, since growing frees that buffer.
 */
#include "kernel/base/CKString.h"

#include "kernel/base/AnsiCodePage.h"
#include "kernel/base/CKStringFills.h"

#include <cstring>
#include <functional>

namespace {

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Copies n units (the areas may overlap), byte-swapping each when asked.
void CopyUnits(char16_t* d, const char16_t* s, uint32_t n, bool swap)
{
    if (!swap) {
        std::memmove(d, s, n * sizeof(char16_t));
        return;
    }
    auto swapped = [](char16_t c) { return static_cast<char16_t>((c << 8) | (c >> 8)); };
    // With overlapping areas and the source in front, copying from the end reads each unit before
    // it is overwritten. std::less orders pointers even when they belong to different arrays.
    if (std::less<const char16_t*>()(s, d)) {
        for (uint32_t i = n; i > 0; --i)
            d[i - 1] = swapped(s[i - 1]);
    } else {
        for (uint32_t i = 0; i < n; ++i)
            d[i] = swapped(s[i]);
    }
}

} // namespace

// ---- storage ---------------------------------------------------------------

uint16_t CKString::CapacityFor(uint32_t length)
{
    // length is at most kMaxLength, so this is at most 65520.
    return static_cast<uint16_t>((length | 15u) + 1u);
}

bool CKString::Owns(const char16_t* p) const
{
    // The whole capacity counts, not only the text, because Reserve frees all of it.
    const char16_t* b = m_buf.get();
    return p != nullptr && b != nullptr && !std::less<const char16_t*>()(p, b) &&
           std::less<const char16_t*>()(p, b + m_capacity);
}

void CKString::Reserve(uint32_t length)
{
    // Equality is not enough, as the terminator needs a unit of its own: length 15 fits capacity
    // 16, length 16 moves to 32. After growth, pointers into the old buffer are invalid.
    if (length < m_capacity)
        return;
    const uint16_t capacity = CapacityFor(length);
    std::unique_ptr<char16_t[]> grown = std::make_unique<char16_t[]>(capacity);
    if (m_buf)
        std::memcpy(grown.get(), m_buf.get(), (m_length + 1u) * sizeof(char16_t));
    m_buf = std::move(grown);
    m_capacity = capacity;
}

void CKString::Commit(uint32_t length)
{
    // The caller must have reserved length first; the units themselves are not filled.
    m_length = static_cast<uint16_t>(length);
    m_buf[length] = 0;
}

namespace {

template <class Char>
uint32_t BoundedLength(const Char* s, uint32_t max)
{
    uint32_t n = 0;
    // Null counts as empty, and max is tested before s[n] is read, so a full field without a
    // terminator is not overrun.
    if (s != nullptr)
        while (n < max && s[n] != 0)
            ++n;
    return n;
}

} // namespace

uint32_t CKString::WideLength(const char16_t* s, uint32_t max) { return BoundedLength(s, max); }

uint32_t CKString::AnsiLength(const char* s, uint32_t max) { return BoundedLength(s, max); }

// ---- construction and assignment ---------------------------------------------

CKString::CKString()
    : m_buf(std::make_unique<char16_t[]>(kDefaultCapacity)), m_capacity(kDefaultCapacity)
{
}

CKString::CKString(const char16_t* s) : CKString()
{
    AssignUnits(s, WideLength(s, kMaxLength));
}

CKString::CKString(const char* ansi) : CKString()
{
    AppendAnsiN(ansi, kMaxLength);
}

CKString::CKString(const CKString& other) : CKString()
{
    *this = other;
}

CKString::CKString(const char16_t* first, const char16_t* second) : CKString(first)
{
    *this += second;
}

CKString::~CKString() = default;

void CKString::AssignUnits(const char16_t* s, uint32_t n)
{
    n = Min(n, kMaxLength);
    if (Owns(s)) {
        // A part of this very text: it fits, move it to the front.
        std::memmove(m_buf.get(), s, n * sizeof(char16_t));
    } else {
        Reserve(n);
        if (n > 0)
            std::memcpy(m_buf.get(), s, n * sizeof(char16_t));
    }
    // The terminator comes after the move: assigning "abcdef" from its own unit 2 puts the zero on
    // unit 4, which is still source.
    Commit(n);
    m_fills.reset();
}

CKString& CKString::operator=(const char16_t* s)
{
    AssignUnits(s, WideLength(s, kMaxLength));
    return *this;
}

CKString& CKString::operator=(const char* ansi)
{
    Commit(0);
    m_fills.reset();
    AppendAnsiN(ansi, kMaxLength);
    return *this;
}

CKString& CKString::operator=(const CKString& other)
{
    // Self-assignment would otherwise lose the fills, which AssignUnits drops.
    if (this == &other)
        return *this;
    AssignUnits(other.m_buf.get(), other.m_length);
    if (other.m_fills && !other.m_fills->IsEmpty())
        m_fills = std::make_unique<CKStringFills>(*other.m_fills);
    return *this;
}

// ---- appending -----------------------------------------------------------------

void CKString::AppendUnits(const char16_t* s, uint32_t n, bool swap)
{
    n = Min(n, kMaxLength - m_length);
    if (n == 0)
        return;
    if (Owns(s)) {
        // The source would move with a reallocation: append a copy.
        CKString copy;
        // The copy is made unswapped, so the bytes are swapped just once, by the second call.
        copy.AppendUnits(s, n, false);
        AppendUnits(copy.m_buf.get(), n, swap);
        return;
    }
    Reserve(m_length + n);
    CopyUnits(m_buf.get() + m_length, s, n, swap);
    Commit(m_length + n);
}

void CKString::AppendFills(const CKString& other, uint32_t offset)
{
    if (!other.m_fills || other.m_fills->IsEmpty())
        return;
    if (!m_fills)
        m_fills = std::make_unique<CKStringFills>();
    // offset is the length before the append, while Clip uses the length after it, so the units
    // have to be appended first.
    m_fills->Append(*other.m_fills, offset);
    m_fills->Clip(m_length);
}

CKString& CKString::operator+=(const char16_t* s)
{
    AppendUnits(s, WideLength(s, kMaxLength), false);
    return *this;
}

CKString& CKString::operator+=(const CKString& other)
{
    if (this == &other) {
        // Appending to itself works from a copy, so neither units nor fills are read while they
        // change.
        const CKString copy(other);
        return *this += copy;
    }
    const uint32_t offset = m_length;
    AppendUnits(other.m_buf.get(), other.m_length, false);
    AppendFills(other, offset);
    return *this;
}

CKString operator+(const char16_t* a, const CKString& b)
{
    CKString r(a);
    r += b;
    return r;
}

CKString operator+(const CKString& a, const char16_t* b)
{
    CKString r(a);
    r += b;
    return r;
}

CKString operator+(const CKString& a, const CKString& b)
{
    CKString r(a);
    r += b;
    return r;
}

void CKString::AppendN(const char16_t* s, uint32_t n, bool swap)
{
    AppendUnits(s, WideLength(s, n), swap);
}

void CKString::AppendAnsiN(const char* ansi, uint32_t n)
{
    n = AnsiLength(ansi, Min(n, kMaxLength));
    if (n == 0)
        return;
    // An ANSI character never gives more than one UTF-16 unit.
    CKString wide;
    wide.Reserve(n);
    wide.Commit(kansi::ToWide(ansi, n, wide.m_buf.get(), n));
    AppendUnits(wide.m_buf.get(), wide.m_length, false);
}

// ---- low-level primitives --------------------------------------------------------

uint16_t CKString::SetLength(uint32_t n)
{
    n = Min(n, kMaxLength);
    // Growing does not clear the new units: the old terminator and whatever lay behind it become
    // part of the text until overwritten.
    Reserve(n);
    Commit(n);
    if (m_fills)
        m_fills->Clip(n);
    return m_length;
}

bool CKString::SetAt(uint32_t index, char16_t c)
{
    // The terminator at m_length cannot be reached; storing 0 inside the text leaves the length as
    // it was.
    if (index >= m_length)
        return false;
    m_buf[index] = c;
    return true;
}

void CKString::PutChars(const char16_t* s, uint32_t n, bool swap, uint32_t index)
{
    // Null writes a single zero at index without shortening m_length.
    if (s == nullptr) {
        if (index < m_length)
            m_buf[index] = 0;
        return;
    }
    if (index >= m_length)
        return;
    // Units past the current length are dropped, so SetLength has to make room first. Zeros do not
    // stop the copy, unlike in AppendN.
    n = Min(n, m_length - index);
    CopyUnits(m_buf.get() + index, s, n, swap);
}

void CKString::PutAnsiChars(const char* ansi, uint32_t n, uint32_t index)
{
    if (ansi == nullptr || index >= m_length)
        return;
    kansi::ToWide(ansi, n, m_buf.get() + index, m_length - index);
}

uint32_t CKString::ToAnsi(char* buffer, uint32_t size) const
{
    if (buffer == nullptr || size == 0)
        return 0;
    // Passing size - 1 keeps a byte for the terminator, which the returned count leaves out.
    const uint32_t n = kansi::ToAnsi(m_buf.get(), m_length, buffer, size - 1);
    buffer[n] = 0;
    return n;
}
