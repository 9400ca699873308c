#pragma once
// Display names of the device kinds (hard disk, floppy, image, virtual ...).
#include <cstdint>

// "Local Disk" (0) ... "Dynamic Disk" (12); "Unknown" for any other kind.
// The text is static; never null.
const char16_t* GetDeviceKindName(uint8_t kind);
