#include "tests/support/Utf8Text.h"

#include "kernel/Utf8Encode.h"

namespace kvtest {

std::string Utf8(const char16_t* text) { return text ? Utf8FromUtf16(text) : std::string(); }

} // namespace kvtest
