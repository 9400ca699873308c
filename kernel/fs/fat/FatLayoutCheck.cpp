/*
 * Tests whether a FAT volume's boot sector and the start of a FAT agree with the format's rules,
 * and words the faults for messages. CheckReservedArea needs only the boot sector, CheckFatStart
 * the first bytes of one FAT copy and the media byte to compare with. Both return the first fault
 * they meet, so the order of their tests decides which one is reported. LayoutFaultText turns a
 * fault into a clause without capital or full stop.
 */
#include "kernel/fs/fat/FatLayoutCheck.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/BootSectorLayout.h"

#include <cstddef>

namespace fat {

namespace {

constexpr size_t kReservedAt = offsetof(bootsec::sBiosParameterBlock, reservedSectors);
constexpr size_t kFatCountAt = offsetof(bootsec::sBiosParameterBlock, fatCount);
constexpr size_t kBytesPerSectorAt = offsetof(bootsec::sBiosParameterBlock, bytesPerSector);
constexpr size_t kRootEntriesAt = offsetof(bootsec::sBiosParameterBlock, rootEntries);
// The FAT32 fields follow directly on the common parameter block, so their offsets are its size
// plus their place in the extension. They have this meaning on FAT32 only.
constexpr size_t kExtensionAt = sizeof(bootsec::sBiosParameterBlock);
constexpr size_t kFsInfoAt = kExtensionAt + offsetof(bootsec::sFat32Extension, fsInfoSector);
constexpr size_t kBackupAt = kExtensionAt + offsetof(bootsec::sFat32Extension, backupBootSector);

// A sector field of 0 or 0xFFFF names no sector (formatters write either
// for "none").
bool NamesSector(uint16_t field) { return field != 0 && field != 0xFFFF; }

// The media values FAT[0] may carry: 0xF0 and 0xF8 to 0xFF.
bool IsMediaValue(uint8_t value) { return value == 0xF0 || value >= 0xF8; }

} // namespace

LayoutFault CheckReservedArea(const uint8_t* boot, uint8_t code)
{
    const uint16_t reserved = le::Load16(boot + kReservedAt);
    // The reserved count includes the boot sector itself, so the smallest usable value is 1.
    if (reserved == 0)
        return LayoutFault::FatOverBootSector;
    if (boot[kFatCountAt] == 0)
        return LayoutFault::NoFat;
    if (code != FsCode::Fat32) {
        const uint16_t bytesPerSector = le::Load16(boot + kBytesPerSectorAt);
        // Each root entry takes 32 bytes. With 512-byte sectors, 512 entries fill exactly 32
        // sectors, while 100 entries make 3200 bytes and leave a remainder of 128, which is
        // reported. A sector size of 0 skips the division.
        const uint32_t rootBytes = static_cast<uint32_t>(le::Load16(boot + kRootEntriesAt)) * 32;
        return bytesPerSector != 0 && rootBytes % bytesPerSector != 0 ? LayoutFault::RootPartSector
                                                                       : LayoutFault::None;
    }
    const uint16_t fsInfo = le::Load16(boot + kFsInfoAt);
    const uint16_t backup = le::Load16(boot + kBackupAt);
    // Reserved sectors are numbered from 0, so with 32 of them sector 31 is the last inside and 32
    // is already a fault.
    if (NamesSector(fsInfo) && fsInfo >= reserved)
        return LayoutFault::FsInfoOutside;
    if (NamesSector(backup) && backup >= reserved)
        return LayoutFault::BackupOutside;
    // The backup needs no NamesSector test here: if it equals an fsInfo that names a sector, it
    // names one too.
    if (NamesSector(fsInfo) && fsInfo == backup)
        return LayoutFault::BackupOnFsInfo;
    return LayoutFault::None;
}

LayoutFault CheckFatStart(const uint8_t* fat, uint8_t code, uint8_t media)
{
    // Both entries compared on 28 bits, as the table reads them: the bits
    // above the FAT's width set. FAT16 and FAT32 keep the clean-shutdown
    // and hard-error flags in FAT[1] (its two highest bits), cleared while
    // a system has the volume mounted or found errors.
    uint32_t first = 0, second = 0, flags = 0;
    // The caller's buffer must hold the first two entries: 3 bytes for FAT12, 4 for FAT16 and 8
    // for FAT32.
    switch (code) {
    case FsCode::Fat12:
        first = 0x0FFFF000u | (le::Load16(fat) & 0x0FFFu);
        // Entry 1 starts in the upper half of byte 1, hence the shift by 4. The bytes F0 FF FF
        // give 0x0FFFFFF0 and 0x0FFFFFFF.
        second = 0x0FFFF000u | (le::Load16(fat + 1) >> 4);
        break;
    case FsCode::Fat16:
        first = 0x0FFF0000u | le::Load16(fat);
        second = 0x0FFF0000u | le::Load16(fat + 2);
        flags = 0xC000u;
        break;
    default:
        // The top four bits of a FAT32 entry are not part of its value and are masked off.
        first = le::Load32(fat) & 0x0FFFFFFFu;
        second = le::Load32(fat + 4) & 0x0FFFFFFFu;
        flags = 0x0C000000u;
        break;
    }
    const uint8_t low = static_cast<uint8_t>(first);
    // All bits above the low byte must be set. The low byte may differ from the boot sector's
    // media byte as long as it is a media value itself.
    if ((first | 0xFFu) != 0x0FFFFFFFu || !(low == media || IsMediaValue(low)))
        return LayoutFault::MediaEntry;
    // Setting the flag bits first lets a volume pass whose flags are cleared. On FAT16, 0x7FFF
    // becomes 0x0FFFFFFF and passes, while 0 becomes 0x0FFFC000 and is a fault. FAT12 has no such
    // flags, so its entry must be an end mark as it stands.
    if ((second | flags) < 0x0FFFFFF8u)
        return LayoutFault::EndEntry;
    return LayoutFault::None;
}

const char16_t* LayoutFaultText(LayoutFault fault)
{
    // The texts are string literals, so the returned pointer stays valid and the caller must not
    // free it.
    switch (fault) {
    case LayoutFault::None: return u"";
    case LayoutFault::FatOverBootSector:
        return u"its boot sector gives 0 reserved sectors, which puts the first FAT over the boot sector";
    case LayoutFault::FsInfoOutside:
        return u"the FSInfo sector its boot sector names lies outside its reserved sectors";
    case LayoutFault::BackupOutside:
        return u"the boot sector copy its boot sector names lies outside its reserved sectors";
    case LayoutFault::BackupOnFsInfo:
        return u"its boot sector names one sector for both the FSInfo sector and the boot sector copy";
    case LayoutFault::NoFat: return u"its boot sector gives no FAT";
    case LayoutFault::RootPartSector:
        return u"its boot sector gives a root folder that ends inside a sector, so that tools disagree where its "
               u"data begins";
    case LayoutFault::MediaEntry:
        return u"a FAT does not begin with the media entry where its boot sector places it";
    case LayoutFault::EndEntry: return u"the second entry of a FAT is not an end-of-chain mark";
    // The two checks above return none of the faults from here on; they only get their wording
    // here.
    case LayoutFault::FatUnreadable: return u"the first sector of a FAT cannot be read";
    case LayoutFault::LiveClusterFree: return u"its FAT calls clusters free that a file or folder it lists holds";
    case LayoutFault::SharedCluster:
        return u"its FAT gives the same clusters to two files or folders it lists (a cross-link)";
    case LayoutFault::BootSectorGone: return u"its boot sector is gone";
    case LayoutFault::BootSectorGoneCopyUsed:
        return u"its boot sector is gone, and the volume was read from the boot sector's copy";
    case LayoutFault::BootSectorDiffers:
        return u"its boot sector gives another layout than the one the volume was read with";
    }
    // Reached only by a value that matches none of the cases, as the switch has no default.
    return u"";
}

} // namespace fat
