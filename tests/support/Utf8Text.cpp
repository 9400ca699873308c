/*
 * Turns the kernel's UTF-16 texts into byte strings, either converted to UTF-8 or cut down to
 * ASCII unit by unit.
 */
#include "tests/support/Utf8Text.h"

#include "kernel/base/Utf8Encode.h"

namespace kvtest {

std::string Utf8(const char16_t* text) { return text ? Utf8FromUtf16(text) : std::string(); }

std::string Narrow(const CKString& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
}

} // namespace kvtest
