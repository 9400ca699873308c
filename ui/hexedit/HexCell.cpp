/*
 * Builds a cell's digits and shown character from its byte, and formats offsets as hexadecimal
 * with a minimum width.
 */
#include "ui/hexedit/HexCell.h"

#include "app/TextFormats.h"

HexCellInfo::HexCellInfo(uint8_t byte) : value(byte)
{
    FormatHexByteA(hexDigits, byte);
    shown[0] = ShownChar(byte);
}

std::string FormatOffsetHex(uint64_t value, unsigned k)
{
    // Byte k is the lowest top byte: with k = 4, 0x1234 gives "0000001234", while 2^48 gives 14
    // digits.
    unsigned top = k > 7 ? 7 : k;
    for (unsigned b = 7; b > top; --b) {
        if ((value >> (8 * b)) & 0xFF) {
            top = b;
            break;
        }
    }
    std::string text;
    text.reserve(2 * (top + 1));
    for (int b = static_cast<int>(top); b >= 0; --b) {
        char digits[3];
        FormatHexByteA(digits, static_cast<uint8_t>(value >> (8 * b)));
        text += digits;
    }
    return text;
}
