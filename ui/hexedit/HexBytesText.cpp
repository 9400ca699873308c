/*
 * Converts byte ranges of a record to hexadecimal or character text and writes text back at a
 * fixed width. The vector functions first pass their range through Inside, so a bad range gives
 * empty text or no write at all, not a partial result.
 */
#include "ui/hexedit/HexBytesText.h"

#include "app/TextFormats.h"

#include <vector>

namespace {

// The range lies inside the vector (and is not empty).
bool Inside(const tVECTOR<uint8_t>& v, uint32_t offset, uint32_t count)
{
    // Subtracting avoids a 32-bit wrap: offset 4 plus count 0xFFFFFFFF would add up to 3 and seem
    // to fit.
    return count > 0 && offset < v.GetCount() && count <= v.GetCount() - offset;
}

} // namespace

std::u16string FormatHexBytes(const uint8_t* bytes, size_t count)
{
    std::u16string text;
    if (!bytes)
        return text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += u' ';
        text += FormatHexByte(bytes[i]);
    }
    return text;
}

std::u16string FormatHexBytes(const tVECTOR<uint8_t>& bytes, uint32_t offset, uint32_t count)
{
    if (!Inside(bytes, offset, count))
        return std::u16string();
    // Gathered by index into one contiguous array, which the pointer version needs.
    std::vector<uint8_t> range(count);
    for (uint32_t i = 0; i < count; ++i)
        range[i] = *bytes.GetAt(offset + i);
    return FormatHexBytes(range.data(), range.size());
}

std::string FormatPrintableBytes(const tVECTOR<uint8_t>& bytes, uint32_t offset, uint32_t count)
{
    std::string text;
    if (!Inside(bytes, offset, count))
        return text;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = *bytes.GetAt(offset + i);
        // A blank (32) and bytes from 127 up are kept.
        if (b < 32)
            break;
        text += static_cast<char>(b);
    }
    return text;
}

bool StoreTextBytes(tVECTOR<uint8_t>& bytes, uint32_t offset, uint32_t width, const std::string& text)
{
    if (!Inside(bytes, offset, width))
        return false;
    // Width 8 with "ABC" writes three letters and five blanks, so no old characters remain behind
    // a shorter text.
    for (uint32_t i = 0; i < width; ++i)
        bytes.SetAt(offset + i, i < text.size() ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>(32));
    return true;
}
