#pragma once
// The file-signature types of a mask as one line of short names, as the
// scan dialogs and the disk-scan node show them.
#include <cstdint>
#include <string>

// The short name of every type bit set in the mask, bit 0 first, each
// followed by "; " ("JPG; PNG; "); bits without a type are left out. When
// maxLength is above 3 and the text holds at least maxLength + 4
// characters, it is cut to its first maxLength characters and "..." is
// appended. maxLength 0: no limit.
std::u16string FormatSignatureList(uint64_t mask, uint32_t maxLength);

// The names of the set bits as "%s; " with "\n      " after every
// perLine names (the scan reports).
std::u16string FormatSignatureLines(uint64_t mask, uint32_t perLine);
