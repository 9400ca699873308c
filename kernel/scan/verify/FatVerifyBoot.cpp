/*
 * Tests the fields of a FAT boot sector one by one and fills the geometry that the rest of the
 * check works from. A failed test leaves its bit clear and the others still run, except that a
 * wrong sector size ends the scoring before the geometry is written. The last test relates the
 * fields to one another and runs only if the bits of its inputs are set. A second function grades
 * a FAT32 backup copy by the most serious byte that differs.
 */
#include "kernel/scan/verify/FatVerifyBoot.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

namespace {

// Entries that k FAT sectors of bps bytes hold.
uint64_t EntriesIn(uint8_t code, uint64_t k, uint32_t bps)
{
    switch (code) {
    case FsCode::Fat12:
        // An entry takes one and a half bytes: a 512-byte sector gives 1024 / 3 = 341, the broken
        // one not counted.
        return k * bps * 2 / 3;
    case FsCode::Fat16:
        return k * bps / 2;
    default:
        return k * bps / 4;
    }
}

} // namespace

uint64_t ScoreFatBootSector(const uint8_t* b, uint8_t code, int64_t first, int64_t available,
                            uint32_t deviceSectorsPerTrack, uint32_t deviceHeads, sFatVerifyGeometry& g,
                            uint32_t deviceBytesPerSector)
{
    const bool fat32 = code == FsCode::Fat32;
    uint64_t mask = 0;
    // The short jump counts from its own end at byte 2, so 88 leads to byte 90 and 60 to byte 62,
    // just past the parameter fields.
    if (b[0] == 0xE9 || (b[0] == 0xEB && b[1] >= (fat32 ? 88 : 60) && b[2] == 0x90))
        mask |= 0x1;
    if (le::Load16(b + 510) == 0xAA55)
        mask |= 0x1000000;
    // The volume's sectors must be the device's: every place below counts
    // them.
    const uint32_t bps = le::Load16(b + 11);
    if (bps != deviceBytesPerSector || (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096))
        return mask;
    mask |= 0x4;

    g.code = code;
    g.sectorsPerCluster = b[13];
    g.reservedSectors = le::Load16(b + 14);
    g.fatCount = b[16];
    g.rootEntries = le::Load16(b + 17);
    g.media = b[21];
    const uint32_t total16 = le::Load16(b + 19);
    const uint32_t total32 = le::Load32(b + 32);
    const uint32_t perFat16 = le::Load16(b + 22);
    const uint32_t perFat32 = fat32 ? le::Load32(b + 36) : perFat16;
    g.sectorsPerFat = fat32 ? perFat32 : perFat16;
    g.totalSectors = total16 != 0 ? total16 : total32;
    g.rootCluster = fat32 ? le::Load32(b + 44) : 0;
    // A negative length counts as no room at all, which fails the size tests below.
    const uint64_t avail = available > 0 ? static_cast<uint64_t>(available) : 0;

    const uint32_t spc = g.sectorsPerCluster;
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4.
    if (spc != 0 && spc <= 64 && (spc & (spc - 1)) == 0)
        mask |= 0x8;
    if (g.reservedSectors != 0)
        mask |= 0x10;
    if (g.fatCount == 1 || g.fatCount == 2)
        mask |= 0x20;
    if (fat32 ? g.rootEntries == 0 : g.rootEntries != 0 && g.rootEntries % 16 == 0)
        mask |= 0x40;
    // Just one of the 16-bit and 32-bit totals may be set.
    if ((total16 != 0) != (total32 != 0) && g.totalSectors <= avail)
        mask |= 0x80;
    if (g.media >= 0xF0)
        mask |= 0x100;
    if (fat32 ? perFat16 == 0 && perFat32 != 0 : perFat16 != 0)
        mask |= 0x200;
    if (le::Load16(b + 24) == deviceSectorsPerTrack)
        mask |= 0x400;
    if (le::Load16(b + 26) == deviceHeads)
        mask |= 0x800;
    const uint32_t hidden = le::Load32(b + 28);
    if ((first >= 0 && first <= 0xFFFFFFFFll && hidden == static_cast<uint64_t>(first)) ||
        hidden == deviceSectorsPerTrack)
        mask |= 0x1000;
    // On FAT32 these fields lie 28 bytes further on, behind the extra FAT32 fields.
    const uint8_t drive = b[fat32 ? 64 : 36];
    if (drive == 0 || drive == 0x80)
        mask |= 0x2000;
    const uint8_t signature = b[fat32 ? 66 : 38];
    if (signature == 0x28 || signature == 0x29)
        mask |= 0x4000;
    // Root folder sectors: 32-byte entries in the volume's sectors.
    const uint64_t rootSectors = static_cast<uint64_t>(g.rootEntries) * 32 / bps;
    if (fat32) {
        // The sector just after the root cluster. Cluster 2 starts the data area, so for a root at
        // 2 this is one cluster past that start.
        const uint64_t past =
            g.reservedSectors + g.fatCount * g.sectorsPerFat + rootSectors + spc * (g.rootCluster - 1);
        if (g.rootCluster > 1 && past < g.totalSectors && past < avail)
            mask |= 0x8000;
        const uint16_t fsInfo = le::Load16(b + 48);
        const uint16_t backup = le::Load16(b + 50);
        if (fsInfo != 0)
            mask |= 0x10000;
        if (backup != 0 && backup != fsInfo)
            mask |= 0x20000;
        bool zero = b[65] == 0;
        for (int i = 52; i < 64; ++i)
            zero = zero && b[i] == 0;
        if (zero)
            mask |= 0x400000;
    } else if (b[37] == 0) {
        mask |= 0x400000;
    }
    // 0x2F8 joins the bits for cluster size, reserved sectors, FAT count, root entries, total
    // sectors and FAT size.
    if ((mask & 0x2F8) == 0x2F8 && g.sectorsPerFat > 0) {
        const uint64_t s = g.sectorsPerFat, n = g.fatCount, c = spc, r = g.reservedSectors, d = rootSectors;
        // The FAT must be just large enough: one sector less would not cover the volume. On FAT16
        // with 512-byte sectors, two FATs of 100, 4 sectors per cluster, 1 reserved and 32 root
        // sectors, totals from 101610 to 102633 pass.
        const uint64_t below = n * s + c * EntriesIn(code, s - 1, bps) + r + d;
        const uint64_t atOrAbove = n * s + c * EntriesIn(code, s, bps) + r + d;
        if (below < g.totalSectors && atOrAbove >= g.totalSectors && g.totalSectors <= avail)
            mask |= 0x800000;
    }
    return mask;
}

uint64_t ScoreFat32Copy(const uint8_t* boot, const uint8_t* copy)
{
    if (!copy)
        return 0;
    // 0 minor, 1 moderate, 2 critical, by byte offset.
    auto classOf = [](int i) {
        if ((i >= 11 && i <= 20) || i == 22 || i == 23 || (i >= 32 && i <= 39) || (i >= 44 && i <= 47) ||
            i >= 510)
            return 2;
        if ((i >= 3 && i <= 10) || i == 21 || (i >= 24 && i <= 31) || (i >= 40 && i <= 43) ||
            (i >= 48 && i <= 51) || i == 64 || (i >= 66 && i <= 89))
            return 1;
        return 0;
    };
    // Stays -1 if no byte differs. Differences at bytes 3 and 100 are of class 1 and 0, so the
    // worst is 1 and the result 0x8000000.
    int worst = -1;
    for (int i = 0; i < 512; ++i) {
        if (boot[i] == copy[i])
            continue;
        const int k = classOf(i);
        if (k == 2)
            return 0;
        if (k > worst)
            worst = k;
    }
    // The better grades include the bits of the lesser ones, so the 0x8000000 bit is set for any
    // copy that passes.
    return worst < 0 ? 0xE000000 : worst == 0 ? 0xC000000 : 0x8000000;
}
