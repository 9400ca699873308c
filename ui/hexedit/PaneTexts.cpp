/*
 * Turns numbers into UTF-16 text for the hex editor's panes. The status and information numbers
 * share one helper that puts the hexadecimal form in brackets after the decimal one. The chain
 * list walks a file's runs with a running cluster offset and makes one row per run, with plain
 * decimal numbers.
 */
#include "ui/hexedit/PaneTexts.h"

#include "ui/hexedit/HexCell.h"

#include <cinttypes>
#include <cstdio>

namespace panetext {
namespace {

// Copies each char as one UTF-16 unit, which is right for ASCII such as the digits formatted here.
std::u16string Widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string WithHex(const char* format, int64_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return Widen(text) + u" (0x" + Widen(FormatOffsetHex(static_cast<uint64_t>(value), 0)) + u")";
}

} // namespace

std::u16string StatusNumber(int64_t value)
{
    return WithHex("%07" PRId64, value);
}

std::u16string InfoNumber(int64_t value)
{
    return WithHex("%" PRId64, value);
}

std::u16string ClusterText(uint64_t cluster, bool fat)
{
    if ((fat && cluster <= 1) || cluster >= UINT64_MAX - 1)
        return u"n\\a";
    return InfoNumber(static_cast<int64_t>(cluster));
}

std::u16string ByteCount(uint64_t count)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, count);
    return Widen(text);
}

std::vector<ChainRow> ChainRows(const std::vector<uint64_t>& starts, const std::vector<uint64_t>& lengths)
{
    std::vector<ChainRow> rows;
    auto number = [](uint64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRIu64, value);
        return Widen(text);
    };
    uint64_t offset = 0;
    // Runs (100, 4), (hole, 2), (50, 3) get units 0, 4 and 6; the first ends at 103, the last at
    // 52.
    for (size_t i = 0; i < starts.size() && i < lengths.size(); ++i) {
        ChainRow row;
        const uint64_t start = starts[i], length = lengths[i];
        row.total = number(length);
        row.unit = static_cast<int64_t>(offset);
        if (start == UINT64_MAX) {
            row.first = u"sparse";
        } else {
            row.offset = number(offset);
            row.first = number(start);
            // For a zero length the sum would fall before the start, so the start is repeated.
            row.last = number(length ? start + length - 1 : start);
        }
        rows.push_back(row);
        if (offset + length < offset)
            break; // no further run can be addressed
        offset += length;
    }
    return rows;
}

} // namespace panetext
