#pragma once
// File-system codes (one bit per kind, 255 for none or unknown), their
// names, and the mapping between them and MBR partition type bytes.
#include <cstdint>
#include <optional>

namespace FsCode {
constexpr uint8_t Unallocated = 0;
constexpr uint8_t Extended = 1;
constexpr uint8_t Fat12 = 2;
constexpr uint8_t Fat16 = 4;
constexpr uint8_t Fat32 = 8;
constexpr uint8_t Ntfs = 16;
constexpr uint8_t Cdfs = 32; // ISO 9660
constexpr uint8_t Udf = 64;
constexpr uint8_t Dynamic = 128;
constexpr uint8_t Unknown = 255;
} // namespace FsCode

// Whether a code names a file system a volume is made of (FAT12, FAT16,
// FAT32, NTFS, CDFS, UDF), not a gap, a container or an unknown kind.
bool IsVolumeFileSystem(uint8_t code);

// "Unallocated", "Extended", "FAT12", "FAT16", "FAT32", "NTFS", "CDFS", "UDF",
// "Dynamic"; "Unknown" for any other code. The text is static; never null.
const char16_t* GetFileSystemName(uint8_t code);

// The file-system code an MBR partition type byte announces: 0 for an empty
// entry, 1 for an extended container, 128 for a dynamic-disk entry (0x42),
// 255 for any type the kernel does not know.
uint8_t PartitionTypeToFsCode(uint8_t type);

// The MBR partition type byte to write for a file-system code. lba picks the
// LBA variants (0x0F extended, 0x0C FAT32) used in the MBR itself; logical
// partitions take the plain ones (0x05, 0x0B).
//
// Codes without a partition type of their own -- 0 (unallocated), 32 (CDFS),
// 128 (dynamic) and any code not listed -- give std::nullopt, never 0: a 0
// written into a table would be an empty entry that hides the partition.
// Callers must check the result and refuse the operation ("bad argument").
// UDF gives 0x07 (installable file system): UDF has no type of its own, and
// unlike a FAT type (0x06) 0x07 does not make anyone read the volume as FAT.
[[nodiscard]] std::optional<uint8_t> FsCodeToPartitionType(uint8_t code, bool lba);
