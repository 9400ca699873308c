/*
 * Turns the eight bytes at the caret into the texts of the data inspector. ReadCaretBytes collects
 * them block by block, and FormatValue and FormatByteLine then work on that array alone, with no
 * access to the context. Numbers are assembled in little-endian order by shifting, so the result
 * does not depend on the host's byte order.
 */
#include "ui/hexedit/InspectorValues.h"

#include "ui/hexedit/HexCell.h"
#include "ui/hexedit/ViewContext.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace inspector {
namespace {

std::u16string Widen(const char* text)
{
    std::u16string out;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
    // code unit.
    for (const char* c = text; *c; ++c)
        out += static_cast<char16_t>(static_cast<unsigned char>(*c));
    return out;
}

uint64_t LittleEndian(const Bytes& b, unsigned count)
{
    uint64_t value = 0;
    // Starts at the highest byte, so the first one ends up lowest: 34 12 gives 0x1234.
    for (unsigned i = count; i-- > 0;)
        value = (value << 8) | b[i];
    return value;
}

std::u16string HexDigits(const Bytes& b, unsigned count)
{
    char text[24] = {};
    char* at = text;
    for (unsigned i = count; i-- > 0; at += 2)
        std::snprintf(at, 3, "%02X", b[i]);
    return Widen(text);
}

} // namespace

const std::array<sType, kTypeCount>& Types()
{
    static const std::array<sType, kTypeCount> kTypes = {{
        {1, u"Signed 8bit", u"show_8bit"},
        {2, u"Unsigned 8bit", u"show_U8bit"},
        {3, u"Signed 16bit", u"show_16bit"},
        {4, u"Unsigned 16bit", u"show_U16bit"},
        {5, u"Signed 32bit", u"show_32bit"},
        {6, u"Unsigned 32bit", u"show_U32bit"},
        {7, u"Signed 64bit", u"show_64bit"},
        {8, u"Binary", u"show_binary"},
        {9, u"Float", u"show_float"},
        {10, u"Double", u"show_double"},
    }};
    return kTypes;
}

std::u16string FormatValue(uint32_t typeId, int32_t mode, const Bytes& b)
{
    char text[64] = {};
    // Any mode other than hexadecimal and octal counts as decimal, so an unknown mode still shows
    // a value.
    const bool decimal = mode != kHexadecimal && mode != kOctal;
    switch (typeId) {
    case 1:
    case 3:
    case 5:
    case 7: {
        if (!decimal)
            return u"n/a";
        const unsigned count = typeId == 1 ? 1 : typeId == 3 ? 2 : typeId == 5 ? 4 : 8;
        const uint64_t raw = LittleEndian(b, count);
        int64_t value;
        // The cast to the type's own width brings in the sign: the single byte FF becomes -1, not
        // 255.
        if (count == 1)
            value = static_cast<int8_t>(raw);
        else if (count == 2)
            value = static_cast<int16_t>(raw);
        else if (count == 4)
            value = static_cast<int32_t>(raw);
        else
            std::memcpy(&value, &raw, sizeof value);
        std::snprintf(text, sizeof text, "%" PRId64, value);
        return Widen(text);
    }
    case 2:
    case 4:
    case 6: {
        const unsigned count = typeId == 2 ? 1 : typeId == 4 ? 2 : 4;
        const uint64_t value = LittleEndian(b, count);
        if (mode == kHexadecimal)
            return HexDigits(b, count);
        std::snprintf(text, sizeof text, mode == kOctal ? "%" PRIo64 : "%" PRIu64, value);
        return Widen(text);
    }
    case 8:
        // Shows the first byte only, highest bit first, whatever the mode: 5 gives 00000101. The
        // zeroed buffer supplies the terminator.
        for (int bit = 7; bit >= 0; --bit)
            text[7 - bit] = (b[0] >> bit) & 1 ? '1' : '0';
        return Widen(text);
    case 9: {
        const uint32_t raw = static_cast<uint32_t>(LittleEndian(b, 4));
        float value;
        // Copies the bit pattern; a cast would convert the integer's value instead. Bytes 00 00 80
        // 3F show as 1.000000e+00.
        std::memcpy(&value, &raw, sizeof value);
        std::snprintf(text, sizeof text, "%.6e", static_cast<double>(value));
        return Widen(text);
    }
    case 10: {
        const uint64_t raw = LittleEndian(b, 8);
        double value;
        std::memcpy(&value, &raw, sizeof value);
        std::snprintf(text, sizeof text, "%.14e", value);
        return Widen(text);
    }
    default:
        return std::u16string();
    }
}

std::u16string FormatByteLine(const Bytes& bytes)
{
    std::u16string line = u" ";
    for (uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        line += Widen(digits);
    }
    return line;
}

int32_t SanitizeMode(int64_t mode)
{
    // Compares the full 64-bit value before narrowing, so a large stored number cannot wrap round
    // to a valid mode.
    return mode == kDecimal || mode == kHexadecimal || mode == kOctal ? static_cast<int32_t>(mode) : kDecimal;
}

bool ReadCaretBytes(CViewContext& context, const HexCellInfo& cell, Bytes& bytes)
{
    bytes.fill(0);
    if (cell.IsEmpty())
        return false;
    const uint64_t size = context.GetSize();
    const uint32_t blockSize = context.GetBlockSize();
    // Guards the division and remainder below; the caller gets true with eight zero bytes.
    if (blockSize == 0)
        return true;
    // The caret's own block first; the offset inside it from the byte address.
    int64_t unit = static_cast<int64_t>(cell.offset / blockSize);
    uint64_t inBlock = cell.offset % blockSize;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t offset = cell.offset + i;
        if (offset >= size)
            break;
        // With 512-byte blocks and the caret at 510, two bytes come from unit 0, then the walk
        // goes on at byte 0 of unit 1.
        if (inBlock >= blockSize) {
            ++unit;
            inBlock = 0;
        }
        CHexBlock* block = context.GetBlock(unit);
        if (!block)
            break;
        bytes[i] = block->GetByte(static_cast<int64_t>(inBlock));
        ++inBlock;
    }
    return true;
}

} // namespace inspector
