/*
 * Looks up the default cluster size and the permitted sizes for a volume to be formatted. The file
 * system code picks one of four static tables, and the first row whose limit reaches the volume
 * size supplies both answers. This relies on the rows being sorted by rising limit. An unknown
 * code gets an empty table and so ends in the same zero result as a volume beyond the last row.
 */
#include "kernel/base/ClusterSizeTable.h"

#include "kernel/base/FileSystemCodes.h"

#include <cstddef>
#include <span>

namespace {

// The first row whose limit is at least the volume size applies. A row with
// mask 0 marks sizes the file system cannot hold.
struct ClusterRow {
    int64_t limit;
    // Bit k permits 2^k sectors per cluster: 0x7C permits 4, 8, 16, 32 and 64. Where the mask is
    // not 0, the row's default is one of the permitted sizes.
    uint8_t mask;
    uint8_t sectorsPerCluster;
};

const ClusterRow kFat12[] = {
    {7, 0x00, 0},     {11, 0x07, 1},      {19, 0x0F, 1},      {35, 0x1F, 1},
    {67, 0x3F, 1},    {4125, 0x7F, 1},    {8212, 0x7E, 2},    {16386, 0x7C, 4},
    {32734, 0x78, 8}, {65430, 0x70, 16},  {130822, 0x60, 32}, {261606, 0x40, 64},
};

const ClusterRow kFat16[] = {
    {37, 0x00, 0},       {39, 0x01, 1},       {43, 0x03, 1},       {51, 0x07, 1},
    {67, 0x0F, 1},       {99, 0x1F, 1},       {163, 0x3F, 1},      {32680, 0x7F, 2},
    {66072, 0x7F, 4},    {131599, 0x7E, 4},   {262653, 0x7C, 4},   {524761, 0x78, 8},
    {1048977, 0x70, 16}, {2097409, 0x60, 32}, {4194273, 0x40, 64},
};

const ClusterRow kFat32[] = {
    {66594, 0x00, 0},      {132131, 0x01, 1},      {263205, 0x03, 1},
    {525353, 0x07, 1},     {1049649, 0x0F, 8},     {2098241, 0x1F, 8},
    {4195425, 0x3F, 8},    {16777216, 0x7F, 8},    {33554432, 0x7F, 16},
    {67108864, 0x7F, 32},  {136314910, 0x7F, 64},  {270532637, 0x7E, 64},
    {538968091, 0x7C, 64}, {1075838999, 0x78, 64}, {2149580815, 0x70, 64},
    {4294967295, 0x60, 64},
};

// The last limit is the largest int64_t, so no NTFS size runs past the end of this table.
const ClusterRow kNtfs[] = {
    {16384, 0x00, 0},
    {1048576, 0xFF, 1},
    {2097152, 0xFF, 2},
    {4194304, 0xFF, 4},
    {12884901888, 0xFF, 8},
    {17179869184, 0xFE, 8},
    {549755813888, 0xFC, 8},
    {17592186044416, 0xF8, 8},
    {281474976710656, 0xF0, 16},
    {4503599627370496, 0xE0, 32},
    {72057594037927936, 0xC0, 64},
    {9223372036854775807, 0x80, 128},
};

std::span<const ClusterRow> TableFor(uint8_t fsCode)
{
    switch (fsCode) {
    case FsCode::Fat12: return kFat12;
    case FsCode::Fat16: return kFat16;
    case FsCode::Fat32: return kFat32;
    case FsCode::Ntfs: return kNtfs;
    default: return {};
    }
}

} // namespace

uint8_t GetDefaultClusterSize(uint8_t fsCode, int64_t sizeInSectors, uint8_t& allowedMask)
{
    for (const ClusterRow& row : TableFor(fsCode)) {
        // Limits are inclusive. A FAT16 volume of 50000 sectors passes the 32680 row and stops at
        // 66072, giving 4 with mask 0x7F.
        if (row.limit >= sizeInSectors) {
            allowedMask = row.mask;
            return row.sectorsPerCluster;
        }
    }
    allowedMask = 0;
    return 0;
}
