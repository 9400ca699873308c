#pragma once
// Conversions between the program's UTF-16 text and the UTF-8 of files and
// of the C library, plus the ASCII case folding of settings keys.
#include <string>
#include <string_view>

class CKString;

std::string Utf8FromU16(std::u16string_view text);
std::u16string U16FromUtf8(std::string_view text);
// Plain ASCII text (formats, times, numbers) widened one to one.
std::u16string U16FromAscii(std::string_view text);
// A kernel string's text up to its first zero unit; empty for a string
// without a buffer.
std::u16string U16FromCKString(const CKString& text);

// Compares ignoring the case of the letters A to Z.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// Removes blanks and tabs at both ends.
std::u16string_view TrimBlanks(std::u16string_view text);
