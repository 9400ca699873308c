#pragma once
// Kernel text to and from one of the system's code pages, through the first
// two entries of the Kernel32 function table: the one way the kernel's ANSI
// conversions (kansi) and the OEM ones of FAT's 8.3 names take. No best-fit
// mapping: a character without a form in the code page becomes its default
// character ('?'). Implemented in os/CodePageText.cpp.
//
// Windows: the system's code pages. The host build's table: Latin-1 for
// ANSI, code page 850 for OEM (what mtools reads and writes 8.3 names in
// unless told otherwise).
#include <cstdint>

namespace codepage {

// The system's code pages as Windows numbers them (CP_ACP, CP_OEMCP).
constexpr uint32_t kAnsi = 0;
constexpr uint32_t kOem = 1;

// n bytes (zeros included) into at most outCap UTF-16 units; the number of
// units written.
uint32_t ToWide(uint32_t page, const char* s, uint32_t n, char16_t* out, uint32_t outCap);

// n UTF-16 units into at most outCap bytes, whole characters only; the
// number of bytes written.
uint32_t FromWide(uint32_t page, const char16_t* s, uint32_t n, char* out, uint32_t outCap);

} // namespace codepage
