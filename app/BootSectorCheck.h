#pragma once
// The plausibility test of a FAT12/16/32 or NTFS boot sector against the
// partition it lies on (the restore command judges a boot sector and its
// copy with it).
#include <cstddef>
#include <cstdint>

// fsCode: the kernel's file-system code (2, 4, 8, 16; 255 unknown);
// sector: 512 bytes; partitionSectors: the partition's size in sectors.
bool IsValidBootSector(uint8_t fsCode, const uint8_t* sector, int64_t partitionSectors);
