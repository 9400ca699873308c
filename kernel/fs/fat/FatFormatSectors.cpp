/*
 * Computes what the sectors of a new FAT volume hold, without touching a device.
 * BuildFormatBootSector has to run first, since its result is handed to FillFormatSector, which
 * copies it to sector 0 and, on FAT32, to the backup. FillFormatSector works from the sector index
 * alone and keeps no state, so sectors can be asked for in any order and in chunks of any size.
 */
#include "kernel/fs/fat/FatFormatSectors.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/FatBootCode.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstring>

namespace fat {

namespace {

// Sector numbers count from the volume's start and lie within FAT32's 32 reserved sectors. The
// first three sectors are repeated from the backup on: 0, 1 and 2 again at 6, 7 and 8.
constexpr uint32_t kFat32FsInfoSector = 1;
constexpr uint32_t kFat32BackupSector = 6;
constexpr uint32_t kFat32ExtendedCodeSector = 12;
constexpr uint32_t kFat32RootCluster = 2;

void PutBootMark(uint8_t* sector)
{
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

void BuildFsInfo(const sFatFormatLayout& layout, uint8_t* sector)
{
    sFatFsInfo info;
    std::memset(&info, 0, sizeof(info));
    le::Store32(info.leadSignature, kFsInfoLead);
    le::Store32(info.structSignature, kFsInfoStruct);
    // The root folder holds the first cluster.
    le::Store32(info.freeCount, static_cast<uint32_t>(layout.clusters - 1));
    // A hint where the search for a free cluster may start: cluster 2 is taken by the root folder,
    // so 3 is the first free one.
    le::Store32(info.nextFree, kFat32RootCluster + 1);
    le::Store32(info.trailSignature, kFsInfoTrail);
    std::memcpy(sector, &info, sizeof(info));
}

// The reserved entries at the start of each FAT copy.
void PutReservedEntries(const sFatFormatLayout& layout, uint8_t media, uint8_t* sector)
{
    // Entry 0 is the media byte with all higher bits set, entry 1 an end-of-chain value. For FAT12
    // and media 0xF0 the bytes F0 FF FF hold two 12-bit entries, 0xFF0 and 0xFFF. For FAT16 and
    // 0xF8 they read 0xFFF8 and 0xFFFF.
    switch (layout.code) {
    case 2:
        sector[0] = media;
        sector[1] = 0xFF;
        sector[2] = 0xFF;
        break;
    case 4:
        sector[0] = media;
        sector[1] = 0xFF;
        sector[2] = 0xFF;
        sector[3] = 0xFF;
        break;
    default:
        le::Store32(sector, 0x0FFFFF00u | media);
        le::Store32(sector + 4, 0xFFFFFFFFu);
        // Entry 2 lies at byte 8. The value ends the chain after one cluster; left at 0, the entry
        // would call the root folder's cluster free.
        le::Store32(sector + 8, kEntryMask); // the root folder's one cluster
        break;
    }
}

void PutLabelEntry(const sFatFormatParams& params, uint8_t* sector)
{
    sFatDirEntry e;
    std::memset(&e, 0, sizeof(e));
    // A label has no dot: its 11 bytes run on from the name into the extension.
    std::memcpy(e.name, params.label, 11);
    e.attributes = kAttrVolumeLabel;
    StoreDosDateTime(e.modifiedDate, e.modifiedTime, params.dosDateTime);
    std::memcpy(sector, &e, sizeof(e));
}

} // namespace

void BuildFormatBootSector(const sFatFormatLayout& layout, const sFatFormatParams& params, uint8_t* s)
{
    const bool fat32 = layout.code == 8;
    // The template has to come first, because the fields below are stored over it.
    CopyBootTemplate(fat32 ? BootTemplate::Fat32 : (layout.code == 2 ? BootTemplate::Fat12 : BootTemplate::Fat16), s);
    le::Store16(s + 11, 512);
    s[13] = static_cast<uint8_t>(layout.sectorsPerCluster);
    le::Store16(s + 14, static_cast<uint16_t>(layout.reservedSectors));
    s[16] = 2;
    le::Store16(s + 17, static_cast<uint16_t>(layout.rootEntries));
    // The sector count goes into just one of two fields: 65535 is stored here and leaves the
    // 32-bit field at 32 zero, while 65536 is stored there and leaves this one zero.
    le::Store16(s + 19, layout.totalSectors <= 0xFFFF ? static_cast<uint16_t>(layout.totalSectors) : 0);
    s[21] = params.media;
    le::Store16(s + 24, params.sectorsPerTrack);
    le::Store16(s + 26, params.heads);
    le::Store32(s + 28, params.hiddenSectors);
    le::Store32(s + 32, layout.totalSectors > 0xFFFF ? static_cast<uint32_t>(layout.totalSectors) : 0);
    // From byte 36 on the two forms differ: FAT32 has its FAT size where FAT12 and FAT16 have the
    // drive number.
    if (fat32) {
        le::Store32(s + 36, static_cast<uint32_t>(layout.sectorsPerFat));
        le::Store16(s + 40, 0);
        le::Store16(s + 42, 0);
        le::Store32(s + 44, kFat32RootCluster);
        le::Store16(s + 48, kFat32FsInfoSector);
        le::Store16(s + 50, kFat32BackupSector);
        s[64] = params.driveNumber;
        // 0x29 says that the serial, label and type text after it are present.
        s[66] = 0x29;
        le::Store32(s + 67, params.serial);
        std::memcpy(s + 71, params.label, 11);
        std::memcpy(s + 82, "FAT32   ", 8);
    } else {
        le::Store16(s + 22, static_cast<uint16_t>(layout.sectorsPerFat));
        s[36] = params.driveNumber;
        s[37] = 0;
        s[38] = 0x29;
        le::Store32(s + 39, params.serial);
        std::memcpy(s + 43, params.label, 11);
        std::memcpy(s + 54, layout.code == 2 ? "FAT12   " : "FAT16   ", 8);
    }
}

uint64_t FormatAreaSectors(const sFatFormatLayout& layout)
{
    // FAT32's root folder is an ordinary cluster that SystemSectors does not count. It has to be
    // cleared as well, or old data there would be read as folder entries.
    return layout.SystemSectors() + (layout.code == 8 ? layout.sectorsPerCluster : 0);
}

void FillFormatSector(const sFatFormatLayout& layout, const sFatFormatParams& params, const uint8_t* bootSector,
                      uint64_t index, uint8_t* sector)
{
    // Zeros come first, so the branches below only add what differs, and a sector none of them
    // names stays empty.
    std::memset(sector, 0, 512);
    const bool fat32 = layout.code == 8;
    if (index == 0 || (fat32 && index == kFat32BackupSector)) {
        std::memcpy(sector, bootSector, 512);
        return;
    }
    if (index < layout.reservedSectors) {
        if (fat32) {
            if (index == kFat32FsInfoSector || index == kFat32BackupSector + kFat32FsInfoSector)
                BuildFsInfo(layout, sector);
            else if (index == 2 || index == kFat32BackupSector + 2)
                PutBootMark(sector);
            else if (index == kFat32ExtendedCodeSector)
                CopyExtendedBootCode(true, sector);
        } else if (layout.code == 4 && index == 1) {
            CopyExtendedBootCode(false, sector);
        }
        return;
    }
    const uint64_t fat1 = layout.reservedSectors;
    const uint64_t fat2 = fat1 + layout.sectorsPerFat;
    // Only the first sector of each FAT copy has entries in use; zero entries in the rest mark
    // free clusters.
    if (index == fat1 || index == fat2) {
        PutReservedEntries(layout, params.media, sector);
        return;
    }
    // The sector behind the second FAT starts the root folder on all three types, as FAT32's
    // cluster 2 lies there too. With 1 reserved sector and 9 sectors per FAT, the FATs start at 1
    // and 10 and the label goes to sector 19.
    if (index == fat2 + layout.sectorsPerFat)
        PutLabelEntry(params, sector);
}

} // namespace fat
