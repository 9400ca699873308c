#pragma once
// Texts for numbers, dates, file attributes and file-system masks.
#include "kernel/base/CKDateTime.h"

#include <cstdint>
#include <string>

// "1,234,567 bytes": grouped by three with ","; no locale is read or set.
std::u16string FormatByteCountText(int64_t count);
// "%d/%m/%Y %H:%M" after clamping bad fields; "0/0/0 00:00" for a date
// that does not exist (the 30th of February).
std::u16string FormatDateTimeText(const CKDateTime& date);
// "R", "H", "S", "A", "C", "E", "D" for 0x1, 0x2, 0x4, 0x20, 0x800, 0x4000, 0x800000.
void FormatFileAttributes(uint32_t attributes, std::u16string& text);
// "FAT32; NTFS;" for 0x18.
void FormatFileSystemFlags(uint8_t mask, std::u16string& text);
// False only for 1970-01-01, the program's empty date.
bool IsDateSet(const CKDateTime& date);
std::u16string FormatHexByte(uint8_t value);
void FormatHexByteA(char* buffer, uint8_t value); // three chars with the terminating zero
