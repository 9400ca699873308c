#pragma once
// The texts of the kernel's partition-operation result codes, and the two
// results that mean "written" with a warning.
#include <cstdint>
#include <string>

namespace partresult {
// Written, but the system did not refresh its view (9) or gave no letter (14).
inline bool IsWritten(uint8_t r) { return r == 0 || r == 9 || r == 14; }
// The warning line of a written result; empty for 0.
std::u16string WarningOf(uint8_t r);
} // namespace partresult
