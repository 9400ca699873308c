#pragma once
// GUIDs as GPT stores them: the first three groups little-endian, the last
// two as bytes in text order.
#include <cstdint>

struct sGuid {
    uint8_t bytes[16];
};

namespace gptguid {

constexpr uint8_t HexValue(char c)
{
    return c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                                  : 0;
}

constexpr uint8_t HexByte(const char* text, int at)
{
    return static_cast<uint8_t>(HexValue(text[at]) << 4 | HexValue(text[at + 1]));
}

} // namespace gptguid

// The on-disk bytes of a GUID in its usual text form
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (36 characters, trusted: only
// for the program's own constants).
constexpr sGuid GuidFromText(const char* t)
{
    using gptguid::HexByte;
    return sGuid{{HexByte(t, 6), HexByte(t, 4), HexByte(t, 2), HexByte(t, 0), HexByte(t, 11), HexByte(t, 9),
                  HexByte(t, 16), HexByte(t, 14), HexByte(t, 19), HexByte(t, 21), HexByte(t, 24), HexByte(t, 26),
                  HexByte(t, 28), HexByte(t, 30), HexByte(t, 32), HexByte(t, 34)}};
}

// The text form of 16 on-disk bytes, upper case, into 37 characters
// (terminator included).
void FormatGuid(const uint8_t* guid, char (&out)[37]);
bool SameGuid(const uint8_t* a, const uint8_t* b);
// 16 random bytes from the kernel's generator.
void FillRandomGuid(uint8_t* out);
