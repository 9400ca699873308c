#pragma once
// Small text helpers of the node messages.
#include <string>

namespace nodetext {

// The format with its first "%s" replaced by value (unchanged without one).
std::u16string Fill(const char16_t* format, const std::u16string& value);

} // namespace nodetext
