/*
 * Turns a signature mask into display text: one walk over the bits feeds each found name to a
 * callback, and the two formatters differ in how they limit or wrap the result.
 */
#include "nodes/SignatureList.h"

#include "app/TextConvert.h"
#include "kernel/base/FileSignatureTypes.h"

namespace {

// Calls f with the short name of each set bit that names a type, bit 0 first.
template <class F>
void ForEachName(uint64_t mask, F&& f)
{
    for (uint32_t bit = 0; bit < 63; ++bit) {
        const uint64_t typeBit = uint64_t{1} << bit;
        if (!(mask & typeBit))
            continue;
        const CKString name = GetFileSignatureText(typeBit, SignatureText::Name);
        if (name.GetLength() == 0)
            continue;
        f(U16FromCKString(name));
    }
}

} // namespace

std::u16string FormatSignatureList(uint64_t mask, uint32_t maxLength)
{
    std::u16string text;
    ForEachName(mask, [&](const std::u16string& name) { text += name + u"; "; });
    // With maxLength 10, 13 characters stay whole and 14 become 10 plus the dots. The cast keeps
    // the sum from wrapping in 32 bits.
    if (maxLength > 3 && text.size() >= static_cast<size_t>(maxLength) + 4)
        text = text.substr(0, maxLength) + u"...";
    return text;
}

std::u16string FormatSignatureLines(uint64_t mask, uint32_t perLine)
{
    std::u16string text;
    uint32_t count = 0;
    ForEachName(mask, [&](const std::u16string& name) {
        text += name + u"; ";
        // A perLine of 0 stops here, before the modulo could divide by zero.
        if (perLine && ++count % perLine == 0)
            text += u"\n      ";
    });
    return text;
}
