#pragma once
// Kernel text to and from the OEM code page, the one FAT's 8.3 names are
// written in. Windows: the system's OEM code page (CP_OEMCP). The host
// build's table: code page 850, the one mtools uses unless told otherwise.
// Implemented over the Kernel32 function table as the ANSI conversion is.
#include <cstdint>

namespace koem {

// Converts n bytes of OEM text into at most outCap UTF-16 units; returns the
// number of units written.
uint32_t ToWide(const char* s, uint32_t n, char16_t* out, uint32_t outCap);

// Converts n UTF-16 units into at most outCap bytes; a unit without an OEM
// form becomes '?', and only whole characters are written. Returns the
// byte count.
uint32_t ToOem(const char16_t* s, uint32_t n, char* out, uint32_t outCap);

} // namespace koem
