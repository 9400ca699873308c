#pragma once
// Whether a FAT32 or NTFS boot sector met on the disk is its volume's
// primary boot sector or the copy of one lying the copy's distance before
// it (FAT32: its backup field; NTFS: the volume's last sector). The
// boot-sector finder and the FAT finder of the full scan decide alike.
#include <cstdint>

// What speaks for one reading of the sector: as the primary of a volume
// starting where it lies, or as the copy of one starting the distance
// before.
struct sBootReading {
    // The boot sector at the reading's other place (its copy after it, the
    // primary before it) holds the same boot sector.
    bool twin = false;
    // The sector's hidden-sector count names the reading's start.
    bool hidden = false;
    // FoundFlag bits of what was found where the reading puts the volume's
    // structures: first and second FAT ($MFT, $MFTMirr), root label.
    uint32_t structures = 0;
};

enum class BootRole : uint8_t { Primary, Copy, Either };

// A twin decides (the primary's first). Without one the reading with more
// evidence wins: its hidden-sector count and each structure found where it
// puts them count one each. Either when they weigh the same.
BootRole ChooseBootRole(const sBootReading& asPrimary, const sBootReading& asCopy);
