#pragma once
// Kernel text to and from the ANSI code page, through the first two entries
// of the Kernel32 function table. Exactly n units are converted (zeros
// included); the output holds n units as well. Both return the number of
// units written, 0 when the conversion failed or n is 0.
#include <cstdint>

uint32_t WideToAnsi(const char16_t* text, uint32_t n, char* out);
uint32_t AnsiToWide(const char* bytes, uint32_t n, char16_t* out);
