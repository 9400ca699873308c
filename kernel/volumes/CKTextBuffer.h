#pragma once
// CKTextBuffer: a small INI-style text held in memory as UTF-16 (the disk
// image descriptor). Sections start with a line "[NAME]"; value lines are
// KEY=VALUE ended by CR LF. Names compare without regard to the case of
// a-z. The text is loaded from and saved to operating-system files in one
// of four encodings.
//
// Structure is recognised at line starts only: a section header is a "["
// that begins a line, a section's body ends at the next line that begins
// with "[", and a key matches only where it begins a line. A "[" or a
// "KEY=" inside a value therefore never splits a section or shadows a key.
//
// Control characters inside values are escaped with a pattern whose two
// blanks stand for two hexadecimal digits; the kernel's pattern is
// kTextEscape ("&#x  ;"), so CR is stored as "&#x0D;". The pattern's own
// first character is escaped too ("&" as "&#x26;"), so that a value that
// happens to hold text like "&#x41;" reads back as it was written.
//
// The text holds at most kMaxLength characters; a change that would make it
// longer is refused and leaves the text as it was.
#include "kernel/base/CKString.h"

#include <cstdint>
#include <string>

// The kernel's escape pattern for control characters in values.
extern const char16_t kTextEscape[];

class CKTextBuffer {
public:
    enum : uint32_t { kAnsi = 1, kUtf16Le = 2, kUtf16Be = 3, kUtf8 = 4 };
    // Save requests besides 0 (keep) and 1-4: ANSI unless a character is
    // 0x80 or above, then the named Unicode form.
    enum : uint32_t { kAutoUtf16Le = 5, kAutoUtf16Be = 6, kAutoUtf8 = 7 };

    static constexpr uint32_t kMaxLength = 65535;
    // Largest file Load accepts, in bytes.
    static constexpr uint32_t kMaxFileSize = 65023;

    // Replaces the text; the encoding becomes ANSI.
    void SetText(const CKString& text);
    CKString GetText() const;
    uint32_t GetLength() const { return static_cast<uint32_t>(m_text.size()); }
    uint32_t GetEncoding() const { return m_encoding; }

    // Loads a file (an OS path or a path in a kernel volume, as CKFile takes
    // them), detecting its encoding by its mark (FF FE, FE FF, EF BB BF;
    // none: ANSI). 122 when the file is larger than kMaxFileSize, 13 for
    // UTF-8 that is not made of one- to three-byte sequences; open and read
    // errors as the file layer gives them. On failure the store is empty
    // (ANSI).
    uint16_t Load(const CKString& path);
    // Saves in the requested encoding (0 keeps the store's, 1-4, or 5-7:
    // ANSI for pure ASCII). 1 for an unknown request. The old file is
    // replaced only once the new one is complete (WriteWholeFile,
    // kernel/volumes/CKFile.h): on any failure it stays as it was. On success the
    // store takes the encoding written.
    uint16_t Save(const CKString& path, uint32_t request);

    // Body of a section: from the line after its header to the next line
    // that begins with "[" (or the end). Not found: start = end = length.
    bool FindSection(const CKString& name, uint32_t& start, uint32_t& end) const;
    // Value of a key inside start..end: from after "=" to the next CR (or
    // end). An empty key succeeds without change; not found changes nothing.
    bool FindKey(const CKString& key, uint32_t& start, uint32_t& end) const;

    // The value, unescaped with the pattern when one is given (null or empty:
    // none); empty when the section or key is missing.
    CKString GetValue(const CKString& section, const CKString& key, const char16_t* pattern) const;
    // Sets a value, adding the section and the key line when missing. An
    // empty key replaces the whole section body with the value and CR LF.
    // Characters below 0x20, and the pattern's first character, are escaped
    // with the pattern when one is given.
    // 1, or 0 (and no change) when the text would grow past kMaxLength.
    int SetValue(const CKString& section, const CKString& key, const CKString& value, const char16_t* pattern);
    // The number in decimal, stored with kTextEscape.
    int SetValueInt(const CKString& section, const CKString& key, int64_t value);

private:
    // Position of the first occurrence of needle in from..to that begins a
    // line (at lineStart or after CR or LF); npos when none.
    size_t FindAtLineStart(const std::u16string& needle, size_t from, size_t to, size_t lineStart) const;

    uint32_t m_encoding = kAnsi;
    std::u16string m_text;
};
