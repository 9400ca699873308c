#pragma once
// The boot sectors a FAT volume receives from the formatter and from the
// fresh boot sector of the partition editors: templates with their jump,
// OEM name, type texts and a small x86 routine that shows why the volume
// cannot start a system, waits for a key and asks the BIOS to boot on; and
// the extended boot code sectors (FAT16 sector 1, FAT32 sector 12). The
// parameter block is left zero for the caller.
#include <cstdint>

namespace fat {

enum class BootTemplate : uint8_t { Fat12, Fat16, Fat32, Generic };

// 512 bytes: the template of that kind, ending with 0x55 0xAA.
void CopyBootTemplate(BootTemplate kind, uint8_t* sector);

// 512 bytes of extended boot code: for FAT12/16 volumes (fat32 false) or for
// FAT32 volumes.
void CopyExtendedBootCode(bool fat32, uint8_t* sector);

// The OEM name every template carries.
constexpr char kOemName[] = "Zymfax  ";

} // namespace fat
