#pragma once
// HexCellInfo: the description of one byte of the hex editor, handed to the
// panes and the data inspector (a value type; copies are deep), and the
// offset text of the offset column.
#include <cstdint>
#include <string>

struct HexCellInfo {
    uint8_t value = 0;
    char hexDigits[3] = {0, 0, 0}; // two upper-case digits and a NUL; empty: no byte
    char shown[2] = {0, 0};        // the byte, or '.' below 32, and a NUL
    uint64_t offset = 0;           // in the item
    std::u16string unitLabel = u"Sector";
    int64_t blockNumber = 0;
    bool changed = false;

    // The empty description: no byte (an unreadable line, no view).
    HexCellInfo() = default;
    // A byte alone: value, digits and character; offset and block 0.
    explicit HexCellInfo(uint8_t byte);

    bool IsEmpty() const { return hexDigits[0] == 0; }
};

// The character a byte shows as: '.' below 32, else the byte itself.
inline char ShownChar(uint8_t byte) { return byte < 32 ? '.' : static_cast<char>(byte); }

// Two upper-case hexadecimal digits ("%02X") per byte of the value, from its
// most significant non-zero byte down to byte 0, and always at least bytes
// k .. 0: FormatOffsetHex(0x1234, 4) is "0000001234".
std::string FormatOffsetHex(uint64_t value, unsigned k);
