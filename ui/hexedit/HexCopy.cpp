// CViewContext::CopyAsText: the texts and bytes of a copy.
#include "ui/hexedit/ViewContext.h"

#include "app/TextFormats.h"
#include "nodes/NodeKernel.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The digits of both headers start at character 13, where kOffsetColumns puts the first byte of a
// row; byte 8 stands at 39 in header and rows alike.
constexpr const char* kHeaderDecimal =
    " Offset    | 00 01 02 03 04 05 06 07   08 09 10 11 12 13 14 15 |\r\n";
constexpr const char* kHeaderHex =
    " Offset    |  0  1  2  3  4  5  6  7    8  9  A  B  C  D  E  F |\r\n";
constexpr size_t kOffsetColumns = 13;
constexpr size_t kCharColumn = 65;

// The most significant non-zero byte of a value (0 for 0), at most 7.
unsigned SignificantByte(uint64_t value)
{
    unsigned k = 0;
    for (unsigned b = 1; b < 8; ++b)
        if (value >> (8 * b))
            k = b;
    // The loop runs upwards, so the last hit is the highest non-zero byte: 0x1234 gives 1, which
    // makes FormatOffsetHex write four digits.
    return k;
}

} // namespace

// Clamps the selection to the item, then walks it line by line, filling both outputs until the
// selection ends or one of them is full. A copy that runs out of room is cut short and still
// returns true; false means that the kernel was not held and the range was not fully cached, and
// leaves both outputs empty.
bool CViewContext::CopyAsText(std::vector<uint8_t>& binary, uint64_t binaryCapacity, std::string& text,
                              uint64_t textCapacity, hexclip::CopyKind kind, uint64_t start, uint64_t length)
{
    using hexclip::CopyKind;
    binary.clear();
    text.clear();
    // The length is compared with what is left after start, because start + length could overflow
    // for a huge length.
    if (start >= m_size)
        length = 0;
    else if (length > m_size - start)
        length = m_size - start;
    CKernelTry kernel;
    if (!kernel.Held() && !AllCached(start, length))
        return false;

    const bool dump = kind == CopyKind::ScreenDecimal || kind == CopyKind::ScreenHex;
    // Room left for bytes: 16 of the binary block for the marker, one of the
    // text for its NUL.
    const uint64_t binaryRoom = binaryCapacity > 16 ? binaryCapacity - 16 : 0;
    const uint64_t textRoom = textCapacity > 0 ? textCapacity - 1 : 0;
    auto fits = [&](uint64_t more) { return text.size() + more <= textRoom; };
    if (dump) {
        const std::string header = std::string(kind == CopyKind::ScreenDecimal ? kHeaderDecimal : kHeaderHex) +
                                   std::string(80, '-') + "\r\n";
        if (fits(header.size()))
            text += header;
    }
    // Hexadecimal offsets are as wide as the item's last line needs.
    const uint64_t lastLineOffset = m_lineCount > 0 ? static_cast<uint64_t>(m_lineCount - 1) * 16 : 0;
    // The width comes from the whole item and not from the selection, so offsets line up between
    // copies of one item. With 4097 lines the last offset is 0x10000, k is 2 and each offset takes
    // six digits.
    const unsigned offsetBytes = SignificantByte(lastLineOffset);

    bool full = length == 0;
    const uint64_t end = start + length;
    for (uint64_t line = start / 16; !full && line * 16 < end; ++line) {
        HexLinePtr l = GetLine(static_cast<int64_t>(line));
        std::string row;
        if (dump) {
            char number[32];
            if (kind == CopyKind::ScreenDecimal)
                std::snprintf(number, sizeof number, "%010" PRIu64, line * 16);
            row = kind == CopyKind::ScreenDecimal ? std::string(number) : FormatOffsetHex(line * 16, offsetBytes);
            // Pads short offsets but leaves longer ones whole: an offset of 16 hexadecimal digits
            // would lose its end if it were resized to 13.
            if (row.size() < kOffsetColumns)
                row.resize(kOffsetColumns, ' ');
        }
        std::string chars;
        bool any = false;
        for (int col = 0; col < 16; ++col) {
            const uint64_t offset = line * 16 + static_cast<uint64_t>(col);
            const bool inside = !full && offset >= start && offset < end;
            if (inside && binary.size() + 1 > binaryRoom)
                full = true;
            // Asks for the room of both digits at once, so a full text does not end in half a
            // byte. Both checks come before the byte is added, which keeps the binary block and
            // the text in step.
            if (inside && !full && !dump && !fits(kind == CopyKind::Hex ? 2 : 1))
                full = true;
            if (!inside || full) {
                if (dump) {
                    // Blank cells are as wide as filled ones, five characters after byte 7 and
                    // three elsewhere, so the character column stays in place on partial lines.
                    row += col == 7 ? "   - " : "   ";
                    chars += ' ';
                }
                continue;
            }
            any = true;
            // A line that GetLine does not deliver still takes its place: zeros in the binary
            // block, question marks in the text.
            const uint8_t byte = l ? l->GetByte(col) : 0;
            binary.push_back(byte);
            char digits[3] = {'?', '?', 0};
            if (l)
                FormatHexByteA(digits, byte);
            const char shown = l ? ShownChar(byte) : '?';
            switch (kind) {
            case CopyKind::Hex:
                text += digits;
                break;
            case CopyKind::Text:
                text += shown;
                break;
            default:
                row += digits;
                row += col == 7 ? " - " : " ";
                chars += shown;
                break;
            }
        }
        // A row that got no byte before the room ran out is dropped, and a dump row goes in whole
        // or not at all.
        if (dump && any) {
            // The 16 cells take 15 x 3 + 5 = 50 characters, so this adds the two blanks that bring
            // the characters to column 65 when the offset fits its 13.
            row.resize(row.size() + (kCharColumn - kOffsetColumns - 50), ' ');
            row += chars;
            row += "\r\n";
            if (fits(row.size()))
                text += row;
            else
                full = true;
        }
    }
    // The marker goes in even after an empty selection, into the room set aside above. A paste
    // looks for it to find where the data ends.
    binary.insert(binary.end(), hexclip::kEndMarker, hexclip::kEndMarker + hexclip::kEndMarkerLength);
    return true;
}
