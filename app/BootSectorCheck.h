#pragma once
// The plausibility test of a FAT12/16/32 or NTFS boot sector against the
// partition it lies on (the restore command judges a boot sector and its
// copy with it).
#include <cstddef>
#include <cstdint>

// fsCode: the kernel's file-system code (2, 4, 8, 16; 255 unknown);
// sector: 512 bytes; partitionSectors: the partition's size in sectors;
// deviceSectorBytes: the sector size of the disk it lies on (0: not known).
bool IsValidBootSector(uint8_t fsCode, const uint8_t* sector, int64_t partitionSectors, uint32_t deviceSectorBytes);

// A volume's bytes per sector as its disk gives them: 512, 1024, 2048 or
// 4096, and the disk's own sector size where that is known (not 0). The
// one rule of the restore's check, the boot sector validation and the boot
// sector editor.
bool IsPlausibleBytesPerSector(int64_t bytesPerSector, uint32_t deviceSectorBytes);

// Whether a FAT of fatSectors sectors is plausible for a volume of
// totalSectors with sectorsPerCluster (fsCode 2, 4 or 8): not empty and no
// larger than the entries of every cluster need (a FAT12 entry takes a
// byte and a half, with the two reserved entries).
bool IsPlausibleFatSize(uint8_t fsCode, int64_t fatSectors, int64_t totalSectors, int64_t sectorsPerCluster);

// Whether a FAT volume's reserved sectors are plausible: the boot sector
// itself at least, and fewer than the volume's sectors (Windows reserves
// thousands on FAT32 to align the data).
bool IsPlausibleReservedSectors(int64_t reservedSectors, int64_t totalSectors);
