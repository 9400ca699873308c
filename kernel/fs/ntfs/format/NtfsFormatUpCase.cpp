// The upper-case table a new volume gets as its $UpCase: each entry
// starts as its own code unit and passes four tables in turn (ranges
// lowered, ranges raised, single codes, alternating lower/upper pairs).
// The volume's own names are then ordered by it; other volumes carry
// other tables, which the driver reads from each volume.
#include "kernel/fs/ntfs/format/NtfsFormatTables.h"

#include "kernel/base/LittleEndian.h"

namespace ntfsformat {

namespace {

// Rows sorted by their first code: a table's scan stops at the first row
// past the unit.
struct sFormatRange {
    uint16_t first, end, offset;
};
const sFormatRange kFormatSubtract[] = {
    {0x61, 0x7B, 32},    {0xE0, 0xF7, 32},    {0xF8, 0xFF, 32},    {0x256, 0x258, 205}, {0x28A, 0x28C, 217},
    {0x3AC, 0x3AD, 38},  {0x3AD, 0x3B0, 37},  {0x3B1, 0x3C2, 32},  {0x3C2, 0x3C3, 31},  {0x3C3, 0x3CC, 32},
    {0x3CC, 0x3CD, 64},  {0x3CD, 0x3CF, 63},  {0x430, 0x450, 32},  {0x451, 0x45D, 80},  {0x45E, 0x460, 80},
    {0x561, 0x587, 48},  {0x2170, 0x2180, 16}, {0x24D0, 0x24EA, 26}, {0xFF41, 0xFF5B, 32},
};
const sFormatRange kFormatAdd[] = {
    {0x1F00, 0x1F08, 8},  {0x1F10, 0x1F16, 8},  {0x1F20, 0x1F28, 8},  {0x1F30, 0x1F38, 8},   {0x1F40, 0x1F46, 8},
    {0x1F51, 0x1F52, 8},  {0x1F53, 0x1F54, 8},  {0x1F55, 0x1F56, 8},  {0x1F57, 0x1F58, 8},   {0x1F60, 0x1F68, 8},
    {0x1F70, 0x1F72, 74}, {0x1F72, 0x1F76, 86}, {0x1F76, 0x1F78, 100}, {0x1F78, 0x1F7A, 128}, {0x1F7A, 0x1F7C, 112},
    {0x1F7C, 0x1F7E, 126}, {0x1FB0, 0x1FB2, 8}, {0x1FD0, 0x1FD2, 8},  {0x1FE0, 0x1FE2, 8},   {0x1FE5, 0x1FE6, 7},
};
const uint16_t kFormatSingle[][2] = {
    {0xFF, 0x178},  {0x183, 0x182}, {0x185, 0x184}, {0x188, 0x187}, {0x18C, 0x18B}, {0x192, 0x191},
    {0x199, 0x198}, {0x1A8, 0x1A7}, {0x1AD, 0x1AC}, {0x1B0, 0x1AF}, {0x1B9, 0x1B8}, {0x1BD, 0x1BC},
    {0x1C6, 0x1C4}, {0x1C9, 0x1C7}, {0x1CC, 0x1CA}, {0x1DD, 0x18E}, {0x1F3, 0x1F1}, {0x253, 0x181},
    {0x254, 0x186}, {0x259, 0x18F}, {0x25B, 0x190}, {0x260, 0x193}, {0x263, 0x194}, {0x268, 0x197},
    {0x269, 0x196}, {0x26F, 0x19C}, {0x272, 0x19D}, {0x275, 0x19F}, {0x283, 0x1A9}, {0x288, 0x1AE},
    {0x292, 0x1B7},
};
const uint16_t kFormatAlternate[][2] = {
    {0x100, 0x12F}, {0x132, 0x137}, {0x139, 0x149}, {0x14A, 0x178}, {0x179, 0x17E}, {0x1A0, 0x1A6},
    {0x1B3, 0x1B7}, {0x1CD, 0x1DD}, {0x1DE, 0x1EF}, {0x1F4, 0x1F5}, {0x1FA, 0x200}, {0x200, 0x218},
    {0x3E2, 0x3EF}, {0x460, 0x481}, {0x490, 0x4BF}, {0x4C1, 0x4C4}, {0x4C7, 0x4C8}, {0x4CB, 0x4CC},
    {0x4D0, 0x4EB}, {0x4EE, 0x4F5}, {0x4F8, 0x4F9}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EF9},
};

std::vector<uint16_t> BuildFormatTable()
{
    std::vector<uint16_t> table(kUpCaseEntries);
    for (uint32_t i = 0; i < kUpCaseEntries; ++i) {
        uint32_t v = i;
        for (const sFormatRange& r : kFormatSubtract) {
            if (r.first > i)
                break;
            if (i < r.end) {
                v -= r.offset;
                break;
            }
        }
        for (const sFormatRange& r : kFormatAdd) {
            if (r.first > i)
                break;
            if (i < r.end)
                v += r.offset;
        }
        for (const auto& s : kFormatSingle) {
            if (s[0] > i)
                break;
            if (s[0] == i)
                v = s[1];
        }
        table[i] = static_cast<uint16_t>(v);
    }
    for (const auto& r : kFormatAlternate)
        for (uint32_t c = r[0]; c < r[1]; c += 2)
            table[c + 1] = static_cast<uint16_t>(table[c + 1] - 1);
    return table;
}

} // namespace

void BuildUpCase(std::vector<uint8_t>& out)
{
    const std::vector<uint16_t> table = BuildFormatTable();
    out.assign(kUpCaseEntries * 2, 0);
    for (uint32_t i = 0; i < kUpCaseEntries; ++i)
        le::Store16(&out[2 * i], table[i]);
}

} // namespace ntfsformat
