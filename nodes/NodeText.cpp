/*
 * Fills one placeholder of a message format.
 */
#include "nodes/NodeText.h"

namespace nodetext {

// The format must be non-null and null-terminated.
std::u16string Fill(const char16_t* format, const std::u16string& value)
{
    std::u16string out(format);
    const size_t at = out.find(u"%s");
    if (at != std::u16string::npos)
        out.replace(at, 2, value);
    return out;
}

} // namespace nodetext
