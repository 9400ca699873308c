/*
 * Translates between file-system codes, display names and partition type bytes with plain switches
 * and no state. The two mappings are not inverses: several type bytes fold into one code, so 0x0E
 * reads as FAT16 and is written back as 0x06, while UDF is written as 0x07 and reads back as NTFS.
 */
#include "kernel/base/FileSystemCodes.h"

bool IsVolumeFileSystem(uint8_t code)
{
    // Codes are compared whole, so an OR of two kinds, such as 6, is not a volume.
    switch (code) {
    case FsCode::Fat12:
    case FsCode::Fat16:
    case FsCode::Fat32:
    case FsCode::Ntfs:
    case FsCode::Cdfs:
    case FsCode::Udf:
        return true;
    default:
        return false;
    }
}

const char16_t* GetFileSystemName(uint8_t code)
{
    switch (code) {
    case FsCode::Unallocated: return u"Unallocated";
    case FsCode::Extended: return u"Extended";
    case FsCode::Fat12: return u"FAT12";
    case FsCode::Fat16: return u"FAT16";
    case FsCode::Fat32: return u"FAT32";
    case FsCode::Ntfs: return u"NTFS";
    case FsCode::Cdfs: return u"CDFS";
    case FsCode::Udf: return u"UDF";
    case FsCode::Dynamic: return u"Dynamic";
    default: return u"Unknown";
    }
}

uint8_t PartitionTypeToFsCode(uint8_t type)
{
    switch (type) {
    case 0x00: return FsCode::Unallocated;
    case 0x05:
    case 0x0F: return FsCode::Extended;
    case 0x01: return FsCode::Fat12;
    case 0x04:
    case 0x06:
    case 0x0E: return FsCode::Fat16;
    case 0x0B:
    case 0x0C: return FsCode::Fat32;
    case 0x07:
    case 0x27: return FsCode::Ntfs;
    case 0x42: return FsCode::Dynamic;
    default: return FsCode::Unknown;
    }
}

std::optional<uint8_t> FsCodeToPartitionType(uint8_t code, bool lba)
{
    switch (code) {
    case FsCode::Extended: return lba ? 0x0F : 0x05;
    case FsCode::Fat12: return 0x01;
    case FsCode::Fat16: return 0x06;
    case FsCode::Fat32: return lba ? 0x0C : 0x0B;
    case FsCode::Ntfs: return 0x07;
    // UDF has no type of its own; 0x07 (installable file system) is one
    // Windows mounts, and unlike 0x06 it does not claim a FAT volume.
    case FsCode::Udf: return 0x07;
    // 0xFF reads back as Unknown through the default case of PartitionTypeToFsCode.
    case FsCode::Unknown: return 0xFF;
    default: return std::nullopt;
    }
}
