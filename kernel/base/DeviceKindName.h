#pragma once
// The device kinds (one byte, what Device::GetMediaType answers) and their
// display names (hard disk, floppy, image, virtual ...).
#include <cstdint>

constexpr uint8_t kKindLocalDisk = 0;
constexpr uint8_t kKindFloppy = 1;
constexpr uint8_t kKindFixedDisk = 2;
constexpr uint8_t kKindRemovableDisk = 3;
constexpr uint8_t kKindCdrom = 4;
constexpr uint8_t kKindRemote = 5;
constexpr uint8_t kKindRamDisk = 6;
constexpr uint8_t kKindDynamicRaid = 7;
constexpr uint8_t kKindImage = 8;
constexpr uint8_t kKindBackup = 9;
constexpr uint8_t kKindHardwareRaid = 10;
constexpr uint8_t kKindVirtual = 11;
constexpr uint8_t kKindDynamicDisk = 12;
constexpr uint8_t kKindUnknown = 255;

// "Local Disk" (0) ... "Dynamic Disk" (12); "Unknown" for any other kind.
// The text is static; never null.
const char16_t* GetDeviceKindName(uint8_t kind);
