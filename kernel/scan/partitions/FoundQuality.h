#pragma once
// Quality grade (1-8) of a partition found by the boot-sector or FAT finder,
// from its status flags.
#include <cstdint>

// Status flags of a found partition.
namespace FoundFlag {
constexpr uint32_t Primary = 0x1;     // the boot sector was found or confirmed
constexpr uint32_t Copy = 0x2;        // its copy was found or confirmed
constexpr uint32_t FirstFat = 0x4;    // first FAT (NTFS: $MFT) checked out
constexpr uint32_t Label = 0x20;      // a volume label was found
constexpr uint32_t SecondFat = 0x100; // second FAT (NTFS: $MFTMirr) checked out
} // namespace FoundFlag

// The first grade whose flags are all present: 0x127 8, 0x107 7, 0x005 6,
// 0x102 5, else 3. More evidence never grades lower than less.
uint8_t GetFoundPartitionQuality(uint32_t flags);
