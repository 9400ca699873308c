#pragma once
// CKString: the kernel's counted UTF-16 string. It carries every text of the
// kernel and every text that crosses the kernel interfaces.
//
// Layout rules other code relies on:
//  - the length is a 16-bit count of code units, the terminator excluded;
//  - the capacity is a 16-bit count of units in the buffer; after any
//    reallocation it is (length | 15) + 1: a multiple of 16 above the length;
//    a new string is empty with capacity 16;
//  - the unit at index length is always 0 after every public operation.
//
// Length limit: at most kMaxLength (65519) units, the largest length whose
// capacity still fits in 16 bits. Texts often come from disk, so no operation
// ever goes past it: every operation CLAMPS to the limit, keeping the first
// kMaxLength units of its result and dropping the rest (the same rule for
// construction, assignment, append, concatenation, Resize, SetLength and the
// placeholder fills). Operations that report a length report the clamped one.
// Low-level writes (PutChars, PutAnsiChars, SetAt) only touch units inside
// the current length: call SetLength first to make room.
//
// Placeholder filling (FormatStr, FormatDec, FormatHex) replaces the first
// "%s"/"%d"/"%x" (either case) of the template text. Text put in by an earlier
// fill is never searched again, so a "%s" or "%d" inside an inserted name
// stays as it is; template placeholders before or after it can still be
// filled in any order.
//
// Not thread-safe; a string belongs to one thread at a time. ANSI means the
// system's ANSI code page on Windows and Latin-1 elsewhere (kernel/base/AnsiCodePage.h).
#include <cstdint>
#include <memory>

class CKStringFills;

class CKString {
public:
    static constexpr uint16_t kMaxLength = 65519;
    static constexpr uint16_t kDefaultCapacity = 16;

    CKString();
    CKString(const char16_t* s);
    CKString(const char* ansi);
    CKString(const CKString& other);
    CKString(const char16_t* first, const char16_t* second);
    ~CKString();

    CKString& operator=(const char16_t* s);
    CKString& operator=(const char* ansi);
    CKString& operator=(const CKString& other);

    // Appending an empty text changes nothing.
    CKString& operator+=(const char16_t* s);
    CKString& operator+=(const CKString& other);

    friend CKString operator+(const char16_t* a, const CKString& b);
    friend CKString operator+(const CKString& a, const char16_t* b);
    friend CKString operator+(const CKString& a, const CKString& b);

    // Access for callers: always zero-terminated, valid until the next change.
    const char16_t* c_str() const { return m_buf.get(); }
    const char16_t* GetBuffer() const { return m_buf.get(); }
    uint16_t GetLength() const { return m_length; }
    uint16_t GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_length == 0; }
    // Unit at index; 0 at or past the length.
    char16_t operator[](uint32_t index) const { return index < m_length ? m_buf[index] : 0; }
    // Overwrites one unit inside the length; false (and no change) outside.
    bool SetAt(uint32_t index, char16_t c);

    // Exact, case-sensitive equality of the whole text (lengths must match).
    bool IsEqual(const char16_t* s) const;
    bool IsEqualAnsi(const char* ansi) const;
    // s is taken up to n units or its terminator; ASCII letters compare without
    // case. First difference: this unit minus that unit (upper-cased); else
    // this length minus the used length of s.
    int CompareNoCase(const char16_t* s, uint16_t n) const;
    // True when the text begins with s (ASCII letters without case); an empty
    // s always matches.
    bool StartsWithNoCase(const char16_t* s) const;
    // Removes s from the front when StartsWithNoCase(s) holds.
    bool RemovePrefixNoCase(const char16_t* s);
    // Index of the first c; -1 when absent, when the text is empty or c is 0.
    int32_t Find(char16_t c) const;

    // Keeps at most count units from index on (0xFFFF: the rest); an index at
    // or past the length, or count 0, leaves the string empty.
    void Mid(uint16_t index, uint16_t count);
    // Removes leading and trailing blanks (U+0020 only).
    void Trim();
    void MakeLower(); // ASCII letters only
    void MakeUpper(); // ASCII letters only
    // Drops the units after the last c (c stays); empty when c does not occur.
    // Returns a copy of the result.
    CKString CutAfterLast(char16_t c);
    // Shorter count truncates; a longer count appends fill units (nothing when
    // fill is 0). Returns the new length.
    uint16_t Resize(uint32_t count, char16_t fill);
    // Appends at most n units of s (stopping at its terminator), each
    // byte-swapped when swap is set (big-endian UTF-16 sources).
    void AppendN(const char16_t* s, uint32_t n, bool swap);
    // Appends at most n characters of an ANSI text.
    void AppendAnsiN(const char* ansi, uint32_t n);

    // Writes the text in ANSI, at most size - 1 bytes and a terminating 0;
    // returns the number of bytes before the terminator. size 0 writes nothing.
    uint32_t ToAnsi(char* buffer, uint32_t size) const;
    // The whole text as a signed number: an optional leading + or -, then
    // decimal digits (hex: 0-9, A-F, a-f). Anything else, or the empty text,
    // gives 0. Digits beyond 64 bits wrap around.
    int64_t ToInt64(bool hex) const;
    // 8.3 short-name test; the empty text is valid.
    bool IsValidShortName(bool rejectLowerCase) const;

    // Replace the first open placeholder of their kind; false (and no change)
    // when there is none. FormatDec writes a '-' before negative values.
    bool FormatDec(int64_t value);
    // FormatDec for a count followed by its noun ("%d partitions"): a count
    // of 1 also drops the final 's' of the template's word after it.
    bool FormatCount(int64_t value);
    bool FormatHex(uint64_t value, uint32_t minDigits);
    bool FormatStr(const char16_t* s);
    bool FormatStr(const CKString& s);

    // Low-level primitives for code that builds a text unit by unit.
    // SetLength: within the capacity only sets the length; beyond it
    // reallocates to (n | 15) + 1 keeping the old units. New units read as
    // whatever the buffer held (zero in a fresh buffer); the terminator is
    // always written. Returns the length set (clamped to kMaxLength).
    uint16_t SetLength(uint32_t n);
    // Copies n units of s to index on (byte-swapped when swap is set); a null
    // s writes a single 0 at index. Only units inside the length are written.
    void PutChars(const char16_t* s, uint32_t n, bool swap, uint32_t index);
    // Converts n ANSI bytes to units written from index on (inside the length).
    void PutAnsiChars(const char* ansi, uint32_t n, uint32_t index);
    // Length of s up to max; 0 for a null pointer.
    static uint32_t WideLength(const char16_t* s, uint32_t max);
    static uint32_t AnsiLength(const char* s, uint32_t max);

private:
    static uint16_t CapacityFor(uint32_t length);
    bool Owns(const char16_t* p) const;
    // Makes room for length units plus the terminator, keeping the current
    // units; does not change the length.
    void Reserve(uint32_t length);
    void Commit(uint32_t length);
    void AssignUnits(const char16_t* s, uint32_t n);
    void AppendUnits(const char16_t* s, uint32_t n, bool swap);
    void AppendFills(const CKString& other, uint32_t offset);
    void EraseUnits(uint32_t from, uint32_t to);
    int32_t FindPlaceholder(char16_t letter) const;
    bool Fill(char16_t letter, const char16_t* text, uint32_t n);

    std::unique_ptr<char16_t[]> m_buf;
    // Ranges put in by the placeholder fills; none until the first fill.
    std::unique_ptr<CKStringFills> m_fills;
    uint16_t m_length = 0;
    uint16_t m_capacity = 0;
};
