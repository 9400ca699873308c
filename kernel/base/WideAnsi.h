#pragma once
// Kernel text to and from the ANSI code page: kansi::ToAnsi / ToWide
// (kernel/base/AnsiCodePage.h, through the first two entries of the Kernel32
// function table) with an output of exactly n units. Zeros are converted
// too; a character without an ANSI form becomes '?', and on a multi-byte
// code page only the whole characters that fit in n bytes are written.
// Both return the number of units written, 0 when the conversion failed or
// n is 0.
#include <cstdint>

uint32_t WideToAnsi(const char16_t* text, uint32_t n, char* out);
uint32_t AnsiToWide(const char* bytes, uint32_t n, char16_t* out);
