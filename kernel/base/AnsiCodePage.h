#pragma once
// The one place where kernel text meets the ANSI code page. Every ANSI
// conversion of the kernel (the strings, WideToAnsi/AnsiToWide) goes through
// these two functions, which call the conversion entries of the Kernel32
// function table, so the code page is decided here alone.
//
// Windows: the system's ANSI code page (CP_ACP). The host build's table:
// Latin-1, where the bytes 0-255 are the code units U+0000-U+00FF and every
// unit above 0xFF becomes '?'.
#include "kernel/base/CodePageText.h"

#include <cstdint>

namespace kansi {

// Converts n bytes of ANSI text (zeros included) into at most outCap UTF-16
// units; returns the number of units written.
inline uint32_t ToWide(const char* s, uint32_t n, char16_t* out, uint32_t outCap)
{
    return codepage::ToWide(codepage::kAnsi, s, n, out, outCap);
}

// Converts n UTF-16 units into at most outCap bytes; a unit without an ANSI
// form becomes '?'. Only whole characters are written: when the bytes of the
// next character do not fit, conversion stops there. Returns the byte count.
inline uint32_t ToAnsi(const char16_t* s, uint32_t n, char* out, uint32_t outCap)
{
    return codepage::FromWide(codepage::kAnsi, s, n, out, outCap);
}

} // namespace kansi
