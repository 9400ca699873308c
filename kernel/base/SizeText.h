#pragma once
// Byte counts as eight-character texts for the size columns.
#include "kernel/base/CKString.h"

#include <cstdint>

// Below 1000 bytes the number right-aligned in 5 places and " B " ("  512 B ");
// otherwise four significant digits, a blank and the binary unit
// ("0.977 KB", "09.70 KB", "117.7 MB"); from 1000 TB on the whole number of
// terabytes right-aligned in 5 places and " TB" (" 1024 TB").
CKString GetSizeText(uint64_t bytes);
