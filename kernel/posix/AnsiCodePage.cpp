#include "kernel/AnsiCodePage.h"

// Without an operating-system code page the kernel reads ANSI as Latin-1.
namespace kansi {

uint32_t ToWide(const char* s, uint32_t n, char16_t* out, uint32_t outCap)
{
    const uint32_t count = n < outCap ? n : outCap;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(s[i]));
    return count;
}

uint32_t ToAnsi(const char16_t* s, uint32_t n, char* out, uint32_t outCap)
{
    const uint32_t count = n < outCap ? n : outCap;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = s[i] <= 0xFF ? static_cast<char>(static_cast<unsigned char>(s[i])) : '?';
    return count;
}

} // namespace kansi
