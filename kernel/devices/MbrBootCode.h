#pragma once
// The boot code a fresh master boot record carries: it finds the active
// entry, loads that partition's boot sector to 0000:7C00 (by LBA through the
// BIOS disk extensions when present, else by the entry's CHS) and starts it
// with DS:SI at the entry and DL the boot drive; otherwise it prints
// "Invalid partition table", "Error loading operating system" or "Missing
// operating system" and halts.
#include <cstdint>

// Bytes 0-439 of sector 0 (the disk signature follows at 440).
constexpr uint32_t kMbrBootCodeBytes = 440;
extern const uint8_t kMbrBootCode[kMbrBootCodeBytes];
