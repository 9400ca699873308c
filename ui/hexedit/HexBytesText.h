#pragma once
// Byte texts of the field editors (partition table, boot sector): bytes as
// blank-separated hexadecimal groups, the printable text of a byte range,
// and the writer that puts a text back into a record.
//
// Texts of bytes are single-byte characters (the system's ANSI code page on
// Windows); the windows convert them where they show them.
#include "kernel/base/tVECTOR.h"

#include <cstdint>
#include <string>

// "%02X" groups separated by single blanks, no trailing blank: {0x12, 0xAB} -> "12 AB".
std::u16string FormatHexBytes(const uint8_t* bytes, size_t count);
// The same for count bytes of a vector from an offset; empty unless the
// range lies inside the vector.
std::u16string FormatHexBytes(const tVECTOR<uint8_t>& bytes, uint32_t offset, uint32_t count);
// The bytes of the range as characters, ending at the first byte below 32;
// empty unless the range lies inside the vector.
std::string FormatPrintableBytes(const tVECTOR<uint8_t>& bytes, uint32_t offset, uint32_t count);
// Writes the text's bytes into the vector from the offset on, padded with
// blanks (32) to width bytes (a longer text is cut there); nothing unless
// offset + width lies inside the vector. Returns whether it wrote.
bool StoreTextBytes(tVECTOR<uint8_t>& bytes, uint32_t offset, uint32_t width, const std::string& text);
