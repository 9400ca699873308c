#pragma once
// Kernel texts (UTF-16) as std::string, so tests compare them with plain
// literals and failures print readably.
#include "kernel/base/CKString.h"

#include <string>

namespace kvtest {

// Up to the terminator; a null pointer gives "". Unpaired surrogates become U+FFFD.
std::string Utf8(const char16_t* text);
inline std::string Utf8(const CKString& text) { return Utf8(text.c_str()); }
// ASCII only, every unit of the text's length: any other unit becomes '?'.
std::string Narrow(const CKString& text);

} // namespace kvtest
