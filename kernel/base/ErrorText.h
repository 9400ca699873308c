#pragma once
// Windows error codes as the lower-case phrases of the kernel's error
// questions ("Error (%s) reading sector %d on %s.").
#include "kernel/base/CKString.h"

#include <cstdint>

// The phrase of a known code, "unknown" for 0xFFFF (a failure without a
// better code), and the decimal number of any other code (0 gives "0").
CKString GetErrorText(uint16_t code);
