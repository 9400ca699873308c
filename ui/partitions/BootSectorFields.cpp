/*
 * Describes the boot sector layouts as data and judges single fields by rules. BootFamilyOf picks
 * the family, BootSectorTable hands out its rows, and IsTemplateFieldValid first looks the control
 * up in that table and then applies the rule for its id. The same id can stand at different
 * offsets or sizes in different families, so an id means something only together with its family.
 * The rules read fixed offsets in the sector and do not use the table's offsets, so a change to a
 * row's offset must be made in both places.
 */
#include "ui/partitions/BootSectorFields.h"

#include "app/BootSectorCheck.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace {

using S = eFieldShown;

// Each row gives control id, offset, size, label, read-only flag and display kind. The position in
// the list is the row index that CBootSectorEdit works with, so reordering rows changes those
// indexes. The rows cover bytes 0 to 89 without a gap, then the signature at 510.
std::vector<sTemplateField> Fat32Table()
{
    return {
        {6702, 0, 3, u"JMP instruction", true, S::Text},
        {6703, 3, 8, u"System ID", false, S::Text},
        {6704, 11, 2, u"Bytes per sector", false, S::U16},
        {6705, 13, 1, u"Sectors per cluster", false, S::U8},
        {6740, 14, 2, u"Reserved sectors", true, S::U16},
        {6715, 16, 1, u"Number of FATs", false, S::U8},
        {6716, 17, 2, u"Root entries", false, S::U16},
        {6712, 19, 2, u"Sectors (small volume)", false, S::U16},
        {6707, 21, 1, u"Media descriptor", false, S::U8},
        {6714, 22, 2, u"Sectors per FAT (small volume)", false, S::U16},
        {6708, 24, 2, u"Sectors per track", false, S::U16},
        {6709, 26, 2, u"Heads", false, S::U16},
        {6710, 28, 4, u"Hidden Sectors", false, S::U32},
        {6713, 32, 4, u"Sectors (large volume)", false, S::U32},
        {6717, 36, 4, u"Sectors per FAT (large volume)", false, S::U32},
        {6718, 40, 2, u"Flags", false, S::U16},
        {6719, 42, 2, u"Version", false, S::U16},
        {6720, 44, 4, u"Root", false, S::U32},
        {6721, 48, 2, u"FS Info sector", false, S::U16},
        {6722, 50, 2, u"Backup boot sector", false, S::U16},
        {6749, 52, 12, u"Reserved", true, S::Number},
        {6723, 64, 1, u"BIOS Drive", false, S::U8},
        {6745, 65, 1, u"Unused", true, S::Number},
        {6724, 66, 1, u"Boot signature", false, S::U8},
        {6725, 67, 4, u"Volume serial number", false, S::U32},
        {6726, 71, 11, u"Volume label", false, S::Text},
        {6727, 82, 8, u"File System", false, S::Text},
        {6711, 510, 2, u"Signature (55 AA)", false, S::U16},
    };
}

// The first 36 bytes are laid out as in FAT32, but the drive byte follows at once at 36, where
// FAT32 keeps its large FAT size. The serial number is thus at 39 here and at 67 there.
std::vector<sTemplateField> FatTable()
{
    return {
        {6702, 0, 3, u"JMP instruction", true, S::Text},
        {6703, 3, 8, u"System ID", false, S::Text},
        {6704, 11, 2, u"Bytes per sector", false, S::U16},
        {6705, 13, 1, u"Sectors per cluster", false, S::U8},
        {6740, 14, 2, u"Reserved sectors", false, S::U16},
        {6715, 16, 1, u"Number of FATs", false, S::U8},
        {6716, 17, 2, u"Root entries", false, S::U16},
        {6712, 19, 2, u"Sectors (under 32 MB)", false, S::U16},
        {6707, 21, 1, u"Media descriptor", false, S::U8},
        {6714, 22, 2, u"Sectors per FAT", false, S::U16},
        {6708, 24, 2, u"Sectors per track", false, S::U16},
        {6709, 26, 2, u"Heads", false, S::U16},
        {6710, 28, 4, u"Hidden Sectors", false, S::U32},
        {6713, 32, 4, u"Sectors (over 32 MB)", false, S::U32},
        {6723, 36, 1, u"BIOS Drive", false, S::U8},
        {6748, 37, 1, u"Unused", true, S::Number},
        {6724, 38, 1, u"Boot signature", false, S::U8},
        {6725, 39, 4, u"Volume serial number", false, S::U32},
        {6726, 43, 11, u"Volume label", false, S::Text},
        {6727, 54, 8, u"File System", false, S::Text},
        {6711, 510, 2, u"Signature (55 AA)", false, S::U16},
    };
}

// Some ids change size here: 6725 is an 8-byte serial number instead of 4, and 6745 covers 3 bytes
// instead of 1. The cluster numbers and the sector total are 64-bit.
std::vector<sTemplateField> NtfsTable()
{
    return {
        {6702, 0, 3, u"JMP instruction", true, S::Text},
        {6703, 3, 8, u"System ID", false, S::Text},
        {6704, 11, 2, u"Bytes per sector", false, S::U16},
        {6705, 13, 1, u"Sectors per cluster", false, S::U8},
        {6740, 14, 2, u"Reserved sectors", true, S::U16},
        {6741, 16, 3, u"Reserved (zeros)", false, S::Number},
        {6742, 19, 2, u"Unused", true, S::Number},
        {6707, 21, 1, u"Media descriptor", false, S::U8},
        {6743, 22, 2, u"Unused", true, S::Number},
        {6708, 24, 2, u"Sectors per track", false, S::U16},
        {6709, 26, 2, u"Heads", false, S::U16},
        {6710, 28, 4, u"Hidden Sectors", false, S::U32},
        {6744, 32, 4, u"Unused", true, S::Number},
        {6747, 36, 4, u"Always 80 00 80 00", true, S::Number},
        {6728, 40, 8, u"Total sectors", false, S::U64},
        {6729, 48, 8, u"Start #MFT", false, S::U64},
        {6730, 56, 8, u"Start #MFT Mirror", false, S::U64},
        {6731, 64, 1, u"Clusters per MFT record", false, S::U8},
        {6745, 65, 3, u"Reserved", true, S::Number},
        {6732, 68, 1, u"Clusters per index block", false, S::U8},
        {6746, 69, 3, u"Reserved", true, S::Number},
        {6725, 72, 8, u"Volume serial number", false, S::U64},
        {6733, 80, 4, u"Check Sum", false, S::U32},
        {6711, 510, 2, u"Signature (55 AA)", false, S::U16},
    };
}

// Keeps a rule from reading bytes that mean something else in this family. Id 6717, for example,
// would read bytes 36 to 39, which in the FAT12/16 table are drive, unused byte, boot signature
// and the start of the serial number.
bool InTable(int32_t controlId, eBootFamily family)
{
    for (const sTemplateField& f : BootSectorTable(family))
        if (f.controlId == controlId)
            return true;
    return false;
}

// Bytes of an NTFS record or index block from its per-cluster byte: a
// negative byte b gives 2^-b bytes, any other b clusters of the volume.
// 0 when the byte names nothing (0, or an exponent past 2^31).
uint64_t NtfsUnitBytes(uint8_t b, const uint8_t* sector)
{
    // 0xF6 is -10 as a signed byte and gives 2^10 = 1024 bytes. The byte 1 with 8 sectors of 512
    // bytes per cluster gives 4096.
    const int8_t s = static_cast<int8_t>(b);
    if (s == 0)
        return 0;
    if (s < 0) {
        // Negating as int matters for -128, whose positive value does not fit int8_t; it becomes
        // 128 and is refused below.
        const int exponent = -static_cast<int>(s);
        return exponent <= 31 ? (UINT64_C(1) << exponent) : 0;
    }
    return static_cast<uint64_t>(s) * sector[13] * le::Load16(sector + 11);
}

bool IsOneOf(uint64_t v, std::initializer_list<uint64_t> values)
{
    for (uint64_t x : values)
        if (v == x)
            return true;
    return false;
}

} // namespace

eBootFamily BootFamilyOf(uint8_t fileSystem)
{
    if (fileSystem == FsCode::Fat12 || fileSystem == FsCode::Fat16)
        return eBootFamily::Fat;
    return fileSystem == FsCode::Fat32 ? eBootFamily::Fat32 : eBootFamily::Ntfs;
}

// The tables are built on the first call and live until the program ends, so callers may keep
// references to rows and labels.
const std::vector<sTemplateField>& BootSectorTable(eBootFamily family)
{
    static const std::vector<sTemplateField> fat = FatTable();
    static const std::vector<sTemplateField> fat32 = Fat32Table();
    static const std::vector<sTemplateField> ntfs = NtfsTable();
    return family == eBootFamily::Fat ? fat : (family == eBootFamily::Fat32 ? fat32 : ntfs);
}

bool IsTemplateFieldValid(int32_t controlId, eBootFamily family, const uint8_t* s, int64_t volumeOffset,
                          uint32_t deviceSectorBytes)
{
    if (!InTable(controlId, family))
        return true;
    const bool ntfs = family == eBootFamily::Ntfs;
    const bool fat32 = family == eBootFamily::Fat32;
    switch (controlId) {
    case 6703: return !ntfs || std::memcmp(s + 3, "NTFS    ", 8) == 0;
    case 6704: return IsPlausibleBytesPerSector(le::Load16(s + 11), deviceSectorBytes);
    case 6705: return IsOneOf(s[13], {1, 2, 4, 8, 16, 32, 64, 128});
    // The two sides are opposite: NTFS requires 0 here, while FAT needs at least the boot sector
    // itself to be reserved.
    case 6740: return ntfs ? le::Load16(s + 14) == 0 : le::Load16(s + 14) != 0;
    case 6715: return s[16] == 1 || s[16] == 2;
    case 6716: {
        const uint32_t entries = le::Load16(s + 17);
        if (fat32)
            return entries == 0;
        // The root folder fills whole sectors: mkfs.fat's 112 entries of a
        // 720 KB floppy are 7 sectors.
        const uint32_t bps = le::Load16(s + 11);
        // An entry takes 32 bytes: 512 entries are 16384 bytes, or 32 sectors of 512, while 100
        // entries are 3200 bytes and fail. The zero test must stay ahead of the remainder, which
        // would otherwise divide by zero.
        return entries >= 1 && entries <= 512 && bps != 0 && (entries * 32) % bps == 0;
    }
    case 6712:
    // Exactly one of the two totals may be set. Both rows share the answer, so they turn invalid
    // together when both are 0 or both are filled.
    case 6713: return (le::Load16(s + 19) != 0) != (le::Load32(s + 32) != 0);
    case 6707: return s[21] == 0xF0 || s[21] >= 0xF8;
    case 6714: return fat32 ? le::Load16(s + 22) == 0 : le::Load16(s + 22) != 0;
    // Zero hidden sectors is accepted only for a volume that starts at the device's first sector.
    case 6710: return le::Load32(s + 28) != 0 || volumeOffset == 0;
    case 6717: return le::Load32(s + 36) != 0;
    case 6720: {
        const uint32_t root = le::Load32(s + 44);
        // Cluster numbering starts at 2, and values from 0x0FFFFFF8 up mark the end of a chain.
        return root >= 2 && root < 0x0FFFFFF8u;
    }
    // The sector has to lie inside the reserved area, past the boot sector. With 32 reserved
    // sectors, 1 to 31 pass and 32 fails; the backup sector below follows the same rule.
    case 6721: return le::Load16(s + 48) > 0 && le::Load16(s + 48) < le::Load16(s + 14);
    case 6722: return le::Load16(s + 50) > 0 && le::Load16(s + 50) < le::Load16(s + 14);
    case 6723: {
        const uint8_t drive = s[fat32 ? 64 : 36];
        return ntfs || drive == 0 || drive == 0x80;
    }
    case 6724: {
        const uint8_t sig = s[fat32 ? 66 : 38];
        return ntfs || sig == 0x28 || sig == 0x29;
    }
    case 6741: return s[16] == 0 && s[17] == 0 && s[18] == 0;
    case 6747: return s[36] == 0x80 && s[37] == 0 && s[38] == 0x80 && s[39] == 0;
    // Read as signed, a total with its top bit set is negative and fails.
    case 6728: return static_cast<int64_t>(le::Load64(s + 40)) >= 2048;
    case 6729:
    case 6730: {
        const int64_t v = static_cast<int64_t>(le::Load64(s + (controlId == 6729 ? 48 : 56)));
        const int64_t total = static_cast<int64_t>(le::Load64(s + 40));
        if (s[13] == 0)
            return false;
        // 80000 sectors at 8 per cluster make 10000 clusters, so starts from 1 to 9998 pass.
        const int64_t clusters = total / s[13];
        return v > 0 && clusters > 1 && v < clusters - 1;
    }
    // A size byte that names nothing comes back as 0, which is not in the list and so fails.
    case 6731: return IsOneOf(NtfsUnitBytes(s[64], s), {1024, 2048, 4096});
    case 6732: return IsOneOf(NtfsUnitBytes(s[68], s), {2048, 4096, 8192, 16384, 32768, 65536});
    case 6733: return le::Load32(s + 80) == 0;
    // The bytes 55 AA on disk read as 0xAA55 in little-endian order.
    case 6711: return le::Load16(s + 510) == 0xAA55;
    default: return true;
    }
}
