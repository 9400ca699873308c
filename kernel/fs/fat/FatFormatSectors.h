#pragma once
// The sectors of a freshly formatted FAT volume: its boot sector and,
// sector by sector, what the system area holds (FAT32 information sector
// and backups, extended boot code, the FATs' reserved entries, the root
// folder's label entry). Everything else of a new volume is zero.
#include "kernel/fs/fat/FatFormatLayout.h"

#include <cstdint>

struct sFatFormatParams {
    uint8_t media = 0xF8;        // 0xF0 on a floppy
    uint8_t driveNumber = 0x80;  // 0 on a floppy
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    uint32_t hiddenSectors = 0;
    uint32_t serial = 0;
    uint8_t label[11] = {};      // blank-padded, ANSI
    uint32_t dosDateTime = 0;    // of the root folder's label entry
};

namespace fat {

// The 512-byte boot sector of the new volume.
void BuildFormatBootSector(const sFatFormatLayout& layout, const sFatFormatParams& params, uint8_t* sector);

// Sectors a quick format writes: reserved sectors, both FATs and the root
// folder (the fixed one, or FAT32's first cluster).
uint64_t FormatAreaSectors(const sFatFormatLayout& layout);

// The content of sector index (from the volume's start) of the new volume;
// bootSector is the one BuildFormatBootSector made.
void FillFormatSector(const sFatFormatLayout& layout, const sFatFormatParams& params, const uint8_t* bootSector,
                      uint64_t index, uint8_t* sector);

} // namespace fat
