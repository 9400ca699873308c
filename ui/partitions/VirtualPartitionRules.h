#pragma once
// Whether a virtual partition's typed place suits its file system and its
// device: the number of sectors within the file system's bounds, the place
// inside the device. Typed numbers are parsed without overflow and never
// added together.
#include <cstdint>
#include <string>

namespace partrules {

struct sSectorBounds {
    int64_t smallest = 0;
    int64_t largest = 0; // 0: the device's end
};
// FAT12 4-8,400; FAT16 4-4,194,304; FAT32 66,600-67,108,864; NTFS from
// 16,384 (any other code counts as NTFS).
sSectorBounds VirtualPartitionBounds(uint8_t fsCode);

bool IsVirtualPartitionValid(uint8_t fsCode, const std::u16string& first, const std::u16string& count,
                             int64_t deviceSectors);

} // namespace partrules
