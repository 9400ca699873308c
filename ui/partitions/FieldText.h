#pragma once
// Typed numbers of the sector editors' decimal fields: digits only (the
// edit controls take nothing else), an empty field is 0, at most 64
// characters read. A number that does not fit 64 bits is refused, as a
// number that does not fit its field is (FitsWidth): the editors never
// write a value other than the one shown.
#include <cstdint>
#include <string>

// False for a number above 2^64 - 1; leading and trailing blanks are
// ignored, anything else after the digits too (the control lets none in).
bool ParseDecimalText(const std::string& text, uint64_t& value);
// Whether the value fits an unsigned field of that many bytes (1 to 8).
bool FitsWidth(uint64_t value, int32_t bytes);
