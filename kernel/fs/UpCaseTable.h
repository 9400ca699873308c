#pragma once
// The upper-case form of every UTF-16 code unit, as Windows folds file
// names: the $UpCase of current NTFS volumes (mkntfs writes the same), and
// so the case rule FAT names are compared and made by (and, read
// backwards, the lower case an 8.3 name's case bits ask for) and that of
// an NTFS volume whose own $UpCase cannot be read. One rule for both: a
// name one driver takes as new, the other does too.
#include "kernel/base/CKString.h"

#include <cstdint>

namespace upcase {

constexpr uint32_t kEntries = 65536;

// kEntries entries, built on first use; entry i is the upper-case form of i.
const uint16_t* Table();

inline char16_t Upper(char16_t c) { return static_cast<char16_t>(Table()[c]); }

// The lower-case form of c: the unit the table folds to c (c itself when
// none does). The inverse table is built on first use.
char16_t Lower(char16_t c);

// The text with every unit folded.
CKString Fold(const CKString& text);

} // namespace upcase
