#pragma once
// The clipboard formats of the hex editor (registered by name, except the
// system's CF_TEXT) and the end marker of the binary block.
//
//   "HEX_EDIT_BIN"   every copy: the copied bytes, then the 15 characters
//                    "HEX_EDIT_CB_END" (no NUL)
//   CF_TEXT          every copy: the copy's text with its NUL
//   "HEX_EDIT_HEX"   "Copy HEX": the same text
//   "HEX_EDIT_TEXT"  "Copy Text" and "Copy Screen": the same text
//
// A paste reads "HEX_EDIT_BIN" when it is there, else CF_TEXT.
#include <cstddef>
#include <cstdint>

namespace hexclip {

constexpr const wchar_t* kFormatBinary = L"HEX_EDIT_BIN";
constexpr const wchar_t* kFormatHex = L"HEX_EDIT_HEX";
constexpr const wchar_t* kFormatText = L"HEX_EDIT_TEXT";

constexpr char kEndMarker[] = "HEX_EDIT_CB_END";
constexpr size_t kEndMarkerLength = 15;

// Every clipboard block is capped at 1 MiB; a paste takes at most this many
// bytes from a block without its marker.
constexpr uint64_t kBlockCap = 0x100000;
constexpr uint64_t kUnmarkedPasteCap = 0xFFFFF;

// What a copy command makes (the text of CopyAsText).
enum class CopyKind : uint8_t {
    Text = 1,          // "Copy Text": the shown characters
    Hex = 2,           // "Copy HEX": two digits per byte
    ScreenDecimal = 3, // "Copy Screen" with decimal offsets
    ScreenHex = 4,     // "Copy Screen" with hexadecimal offsets
};

// The bytes a pasted "HEX_EDIT_BIN" block holds: up to the LAST end marker
// (the one the copy wrote; data of its own may hold the text too), or,
// without one, the whole block up to kUnmarkedPasteCap.
size_t BinaryPasteLength(const uint8_t* block, size_t size);
// The bytes of a pasted CF_TEXT block: up to its first NUL, or the whole
// block when it has none; at most kBlockCap.
size_t TextPasteLength(const uint8_t* block, size_t size);

} // namespace hexclip

namespace hexclip {

// The sizes of a copy's two blocks for a selection of that length: binary
// min(length + 16, 1 MiB); text min(2 x length + 1, 1 MiB) for Hex,
// min(length + 1, 1 MiB) for Text, 1 MiB for the screen dumps. Worked out
// in 64 bits before anything is narrowed.
void CopyCapacities(CopyKind kind, uint64_t length, uint64_t& binaryCapacity, uint64_t& textCapacity);

} // namespace hexclip
