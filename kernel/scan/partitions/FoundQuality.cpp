/*
 * Grades by first match, so rows must stay ordered best first: 0x107 lacks 0x20, misses 8, gets 7.
 */
#include "kernel/scan/partitions/FoundQuality.h"

uint8_t GetFoundPartitionQuality(uint32_t flags)
{
    struct Row {
        uint32_t flags;
        uint8_t quality;
    };
    static const Row kRows[] = {{0x127, 8}, {0x107, 7}, {0x005, 6}, {0x102, 5}};
    for (const Row& row : kRows)
        if ((flags & row.flags) == row.flags)
            return row.quality;
    return 3;
}
