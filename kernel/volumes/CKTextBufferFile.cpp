// Loading and saving the text store in its four encodings.
#include "kernel/volumes/CKTextBuffer.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/Utf8Encode.h"
#include "kernel/base/WideAnsi.h"

#include <memory>
#include <string>

namespace {


// Continuation bytes have the top bits 10.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-8 made of one-, two- and three-byte sequences into 16-bit units.
// Truncated sequences, stray continuation bytes, overlong forms and longer
// sequences are refused.
bool DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out)
{
    // On failure, out may already hold the characters decoded so far, so the caller must discard
    // it.
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
        } else if ((b & 0xE0) == 0xC0) {
            if (n - i < 2 || !IsContinuation(s[i + 1]))
                return false;
            // C3 A9 gives 3 << 6 | 0x29, or 0xE9. C1 81 would give 0x41, which fits in one byte,
            // and is refused as overlong.
            const uint32_t c = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            if (c < 0x80)
                return false;
            out += static_cast<char16_t>(c);
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (n - i < 3 || !IsContinuation(s[i + 1]) || !IsContinuation(s[i + 2]))
                return false;
            // E2 82 AC gives 0x2000 + 0x80 + 0x2C, or 0x20AC. Surrogate values pass, as EncodeUtf8
            // writes them in this form.
            const uint32_t c = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            if (c < 0x800)
                return false;
            out += static_cast<char16_t>(c);
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Unit by unit: a surrogate goes out as a three-byte sequence of its own,
// which the loader reads back as the same unit.
void EncodeUtf8(const std::u16string& text, std::string& out)
{
    for (char16_t c : text)
        AppendUtf8(out, c);
}

uint16_t ReadWholeFile(const CKString& path, std::string& bytes)
{
    CKFile file;
    uint16_t error = file.Open(path, true);
    if (error)
        return error;
    uint64_t size = 0;
    error = file.GetSize(size);
    // The size is tested before anything is allocated, which also ensures that the casts below
    // lose nothing.
    if (!error && size > CKTextBuffer::kMaxFileSize)
        error = kInsufficientBuffer;
    if (!error) {
        bytes.resize(static_cast<size_t>(size));
        // An empty file succeeds without a read.
        error = size ? file.Read(&bytes[0], static_cast<uint32_t>(size)) : 0;
    }
    file.Close();
    return error;
}

} // namespace

uint16_t CKTextBuffer::Load(const CKString& path)
{
    // Cleared before the file is opened, so every error return below leaves an empty ANSI store.
    // The decoded text is built aside and swapped in at the end.
    m_text.clear();
    m_encoding = kAnsi;
    std::string bytes;
    if (const uint16_t error = ReadWholeFile(path, bytes))
        return error;
    const size_t size = bytes.size();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::u16string text;
    uint32_t encoding = kAnsi;
    if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool big = b[0] == 0xFE;
        // Units start after the two-byte mark. A last byte without a partner is ignored: with 5
        // bytes, i = 2 takes bytes 2 and 3, and the loop ends at i = 4.
        for (size_t i = 2; i + 1 < size; i += 2)
            text += static_cast<char16_t>(big ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]));
        encoding = big ? kUtf16Be : kUtf16Le;
    } else if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        if (!DecodeUtf8(b + 3, size - 3, text))
            return kInvalidData;
        encoding = kUtf8;
    } else if (size > 0) {
        // Makes room for one unit per byte, then cuts the text to the number actually converted. A
        // result of 0 for a non-empty file counts as invalid data.
        text.resize(size);
        const uint32_t got = AnsiToWide(bytes.data(), static_cast<uint32_t>(size), &text[0]);
        if (got == 0)
            return kInvalidData;
        text.resize(got);
    }
    m_text.swap(text);
    m_encoding = encoding;
    return 0;
}

uint16_t CKTextBuffer::Save(const CKString& path, uint32_t request)
{
    bool wide = false;
    for (char16_t c : m_text)
        wide = wide || c >= 0x80;
    // The automatic requests lie 3 above their encodings, so 5, 6 and 7 become 2, 3 and 4; the two
    // enums must keep that distance. An unknown request returns before any file is touched.
    uint32_t encoding = request;
    if (request == 0)
        encoding = m_encoding;
    else if (request >= kAutoUtf16Le && request <= kAutoUtf8)
        encoding = wide ? request - 3 : kAnsi;
    else if (request > kUtf8)
        return 1;

    std::string bytes;
    const size_t n = m_text.size();
    if (encoding == kAnsi) {
        bytes.resize(n);
        if (n)
            bytes.resize(WideToAnsi(m_text.data(), static_cast<uint32_t>(n), &bytes[0]));
    } else if (encoding == kUtf16Le || encoding == kUtf16Be) {
        const bool big = encoding == kUtf16Be;
        // The mark is appended as a zero-terminated string, which works because neither byte is
        // zero. The text's own units may contain zero bytes and are therefore added one byte at a
        // time.
        bytes += big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : m_text) {
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            bytes += big ? hi : lo;
            bytes += big ? lo : hi;
        }
    } else {
        bytes += "\xEF\xBB\xBF";
        EncodeUtf8(m_text, bytes);
    }
    // An empty text still gets its mark in the Unicode forms, but gives an empty file in ANSI.
    // Since the encoding changes on success alone, a later request of 0 repeats the last form
    // loaded or written.
    const uint16_t error = WriteWholeFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!error)
        m_encoding = encoding;
    return error;
}
