#pragma once
// Default cluster sizes offered when a volume is formatted, per file system
// and volume size.
#include <cstdint>

// Default sectors per cluster for a volume of sizeInSectors sectors of the
// file system code (2 FAT12, 4 FAT16, 8 FAT32, 16 NTFS). allowedMask
// receives the sectors-per-cluster values the user may pick (bit k: 2^k
// sectors). A volume too small or too large for the file system, or any
// other code, gives 0 with mask 0.
uint8_t GetDefaultClusterSize(uint8_t fsCode, int64_t sizeInSectors, uint8_t& allowedMask);
