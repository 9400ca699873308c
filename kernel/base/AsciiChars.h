#pragma once
// Character helpers of the kernel's text: the case folding of names, keys
// and drive letters (only a to z, as the system compares short names and
// letters) and the value of a hexadecimal digit.

// A lower-case ASCII letter as its capital; any other unit unchanged.
constexpr char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// 0 to 15 for 0-9, A-F and a-f; -1 for anything else.
constexpr int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
