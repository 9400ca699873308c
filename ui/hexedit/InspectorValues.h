#pragma once
// The data inspector's values: the eight bytes at the caret read as ten
// number types, in decimal, hexadecimal or octal, and how the eight bytes
// are gathered across blocks.
#include <array>
#include <cstdint>
#include <string>

class CViewContext;
struct HexCellInfo;

namespace inspector {
constexpr int32_t kDecimal = 100;
constexpr int32_t kHexadecimal = 101;
constexpr int32_t kOctal = 102;
constexpr uint32_t kTypeCount = 10;

struct sType {
    uint32_t id;           // 1 .. 10, the row's value
    const char16_t* name;  // the row's text
    const char16_t* key;   // its shown flag in [hexeditor]
};
// The ten types in table order.
const std::array<sType, kTypeCount>& Types();

using Bytes = std::array<uint8_t, 8>;

// The value of a type in a mode; "n/a" where the mode has no form for it
// (signed types outside decimal), empty for an unknown id.
std::u16string FormatValue(uint32_t typeId, int32_t mode, const Bytes& bytes);
// The byte line: a blank, then each byte as two upper-case digits and a blank.
std::u16string FormatByteLine(const Bytes& bytes);
// A display mode as stored, or decimal for anything else.
int32_t SanitizeMode(int64_t mode);

// The eight bytes from the caret on: through the context's blocks, on into
// the next unit's block at a block's end; bytes past the item's end or in a
// block that cannot be read stay 0. False for an empty record (no byte under
// the caret): nothing to show.
bool ReadCaretBytes(CViewContext& context, const HexCellInfo& cell, Bytes& bytes);
} // namespace inspector
