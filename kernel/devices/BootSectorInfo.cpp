#include "kernel/devices/BootSectorInfo.h"

#include "kernel/devices/BootSectorLayout.h"
#include "kernel/base/CKString.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/PowerOfTwo.h"

#include <cstring>

using namespace bootsec;

namespace {

// FAT12 or FAT16 by cluster count: below 4085 clusters FAT12, below 0xFFF7
// (65527) FAT16. That is wider than the FAT format's own FAT16 limit of
// 65525: a FAT16 volume of 65525 or 65526 clusters, which Windows mounts as
// FAT16 and fsck.fat refuses, is still read as FAT16. FAT32 is told by its
// own type text.
constexpr uint64_t kFat12ClusterLimit = 4085;
constexpr uint64_t kFat16ClusterLimit = 0xFFF7;

void ClearBootSectorInfo(sBootSectorInfo& info, uint8_t code)
{
    std::memset(&info, 0, sizeof(info));
    info.fileSystem = code;
    info.media = 255;
}

// Keeps the text trimmed of blanks, cut to what the record holds.
void SetLabel(sBootSectorInfo& info, CKString& text)
{
    text.Trim();
    uint32_t n = text.GetLength();
    if (n > sBootSectorInfo::kLabelUnits - 1)
        n = sBootSectorInfo::kLabelUnits - 1;
    std::memcpy(info.label, text.c_str(), n * sizeof(char16_t));
    info.label[n] = 0;
}

void SetAnsiLabel(sBootSectorInfo& info, const uint8_t* bytes, uint32_t count)
{
    CKString text;
    text.AppendAnsiN(reinterpret_cast<const char*>(bytes), count);
    SetLabel(info, text);
}

void SetBigEndianLabel(sBootSectorInfo& info, const uint8_t* bytes, uint32_t units)
{
    char16_t wide[16] = {};
    if (units > 16)
        units = 16;
    for (uint32_t i = 0; i < units; ++i)
        wide[i] = static_cast<char16_t>(le::LoadBE16(bytes + 2 * i));
    CKString text;
    text.AppendN(wide, units, false);
    SetLabel(info, text);
}

// ---- partition-table test --------------------------------------------------

bool IsEntryInUse(const sPartitionEntry& e)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&e);
    for (size_t i = 0; i < sizeof(e); ++i)
        if (b[i] != 0)
            return true;
    return false;
}

bool IsEntryPlausible(const sPartitionEntry& e)
{
    return (e.status & 0x7F) == 0 && e.type != 0 && le::Load32(e.firstLba) != 0 && le::Load32(e.sectorCount) != 0;
}

struct sTableTest {
    bool anyInUse = false;
    bool isTable = false; // at least one entry in use, every one in use plausible
};

sTableTest TestPartitionTable(const sBootSector& bs)
{
    sTableTest t;
    bool allPlausible = true;
    for (const sPartitionEntry& e : bs.entries) {
        if (!IsEntryInUse(e))
            continue;
        t.anyInUse = true;
        if (!IsEntryPlausible(e))
            allPlausible = false;
    }
    t.isTable = t.anyInUse && allPlausible;
    return t;
}

// ---- boot-sector classification --------------------------------------------

bool IsValidSectorSize(uint16_t bytes)
{
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

// "FAT" with any fourth byte ("FAT12", "FAT16", "FAT32", "FAT "), or "TFAT".
bool IsFatTypeText(const uint8_t* text)
{
    return std::memcmp(text, "FAT", 3) == 0 || std::memcmp(text, "TFAT", 4) == 0;
}

uint32_t FatTotalSectors(const sBootSector& bs)
{
    const uint32_t total16 = le::Load16(bs.bpb.totalSectors16);
    return total16 != 0 ? total16 : le::Load32(bs.bpb.totalSectors32);
}

// Sectors of the fixed root folder (sector size already checked, never 0).
uint32_t FatRootSectors(const sBootSector& bs)
{
    const uint32_t bytesPerSector = le::Load16(bs.bpb.bytesPerSector);
    return (le::Load16(bs.bpb.rootEntries) * 32u + bytesPerSector - 1) / bytesPerSector;
}

// Sectors in front of the data area: reserved, FATs and the fixed root
// folder. 64-bit, as two FATs of 2^32 - 1 sectors do not fit 32 bits.
uint64_t FatOverhead(const sBootSector& bs, uint32_t sectorsPerFat)
{
    return static_cast<uint64_t>(sectorsPerFat) * bs.bpb.fatCount + le::Load16(bs.bpb.reservedSectors) +
           FatRootSectors(bs);
}

// FAT12, FAT16, FAT32 or 255 for a sector whose sector size and cluster size
// are already known to be sound. As fsck.fat does, FAT12/16 take their FAT
// size from the 16-bit field, which FAT32 leaves 0 for its 32-bit one; a
// volume whose FATs and root folder alone pass its end is no FAT at all.
uint8_t ClassifyFat(const sBootSector& bs)
{
    if (bs.bpb.fatCount != 1 && bs.bpb.fatCount != 2)
        return FsCode::Unknown;
    const uint32_t total = FatTotalSectors(bs);
    uint8_t code = FsCode::Unknown;

    const uint32_t sectorsPerFat16 = le::Load16(bs.bpb.sectorsPerFat16);
    const uint64_t overhead16 = FatOverhead(bs, sectorsPerFat16);
    if (sectorsPerFat16 != 0 && overhead16 <= total) {
        const uint64_t dataSectors = total - overhead16;
        const uint64_t clusters = dataSectors / bs.bpb.sectorsPerCluster;
        sFat16Extension ext16;
        std::memcpy(&ext16, bs.extension, sizeof(ext16));
        // The 1.44 MB floppy of DOS versions that wrote no type text.
        if (FatRootSectors(bs) == 14 && sectorsPerFat16 == 9 && total == 2880 && dataSectors == 2847 &&
            clusters == 2847)
            code = FsCode::Fat12;
        else if (clusters < kFat16ClusterLimit && IsFatTypeText(ext16.typeText))
            code = clusters < kFat12ClusterLimit ? FsCode::Fat12 : FsCode::Fat16;
    }

    // FAT32 is told by its own type text, which wins over the test above.
    sFat32Extension ext32;
    std::memcpy(&ext32, bs.extension, sizeof(ext32));
    const uint32_t sectorsPerFat32 = le::Load32(ext32.sectorsPerFat32);
    if (IsFatTypeText(ext32.typeText) && sectorsPerFat16 == 0 && sectorsPerFat32 != 0 &&
        FatOverhead(bs, sectorsPerFat32) <= total)
        code = FsCode::Fat32;
    return code;
}

// The file-system code of a boot sector: 1 (partition table, also an empty
// one), 2, 4, 8, 16 or 255.
uint8_t ClassifyBootSector(const sBootSector& bs)
{
    const sTableTest tableTest = TestPartitionTable(bs);
    if (tableTest.isTable)
        return FsCode::Extended;

    uint8_t code = FsCode::Unknown;
    if (IsValidSectorSize(le::Load16(bs.bpb.bytesPerSector)) && bs.bpb.sectorsPerCluster != 0) {
        if (std::memcmp(bs.bpb.oemName, "NTFS    ", 8) == 0)
            code = FsCode::Ntfs;
        else
            code = ClassifyFat(bs);
    }
    // A sector nobody claims, with a blank table area, is an empty table.
    if (code == FsCode::Unknown && !tableTest.anyInUse)
        code = FsCode::Extended;
    return code;
}

bool HasBootMark(const uint8_t* sector, size_t length)
{
    return length >= sizeof(sBootSector) && sector[510] == 0x55 && sector[511] == 0xAA;
}

// ---- NTFS record and index sizes -------------------------------------------

// The size in sectors of an NTFS file record or index block from its boot
// sector byte: a negative byte -n means 2^n bytes, a positive one that many
// clusters. Kept only when it is a power of two between 1 KiB and 2^maxExp
// bytes, else 2^defaultExp bytes; never less than one sector.
uint32_t NtfsUnitSectors(uint8_t raw, uint32_t bytesPerCluster, uint32_t bytesPerSector, int8_t maxExp,
                         int8_t defaultExp)
{
    const int32_t n = static_cast<int8_t>(raw);
    uint32_t bytes;
    if (n < 0)
        bytes = -n <= 31 ? (1u << -n) : (1u << defaultExp); // 2^32 and beyond is no size at all
    else
        bytes = static_cast<uint32_t>(n) * bytesPerCluster; // at most 127 x 255 x 4096
    if (bytes < bytesPerSector)
        bytes = bytesPerSector;
    NormalizePowerOfTwo(bytes, 10, maxExp, defaultExp, false);
    // The 1 KiB default is less than one 2048- or 4096-byte sector.
    if (bytes < bytesPerSector)
        bytes = bytesPerSector;
    return bytes / bytesPerSector;
}

// ---- ISO 9660 --------------------------------------------------------------

bool ReadIsoDescriptor(const uint8_t* sector, size_t length, sIsoVolumeDescriptor& vd)
{
    if (sector == nullptr || length < sizeof(vd))
        return false;
    std::memcpy(&vd, sector, sizeof(vd));
    return (vd.type == 1 || vd.type == 2) && std::memcmp(vd.identifier, "CD001", 5) == 0 && vd.version == 1 &&
           vd.flags == 0;
}

} // namespace

void ParseBootSector(const uint8_t* sector, size_t length, sBootSectorInfo& info)
{
    ClearBootSectorInfo(info, FsCode::Unknown);
    if (sector == nullptr || !HasBootMark(sector, length))
        return;
    sBootSector bs;
    std::memcpy(&bs, sector, sizeof(bs));
    const uint8_t code = ClassifyBootSector(bs);
    if (code == FsCode::Unknown)
        return;
    info.fileSystem = code;
    if (code == FsCode::Extended) {
        info.serial = le::Load32(bs.diskSignature);
        return;
    }

    sFat16Extension ext16;
    sFat32Extension ext32;
    sNtfsExtension ntfs;
    std::memcpy(&ext16, bs.extension, sizeof(ext16));
    std::memcpy(&ext32, bs.extension, sizeof(ext32));
    std::memcpy(&ntfs, bs.extension, sizeof(ntfs));

    if (code == FsCode::Fat32) {
        info.serial = le::Load32(ext32.serial);
        SetAnsiLabel(info, ext32.label, sizeof(ext32.label));
    } else if (code == FsCode::Ntfs) {
        info.serial = le::Load32(ntfs.serial);
    } else {
        info.serial = le::Load32(ext16.serial);
        SetAnsiLabel(info, ext16.label, sizeof(ext16.label));
    }

    const sBiosParameterBlock& bpb = bs.bpb;
    info.media = bpb.media == 0xF8 ? 2 : (bpb.media == 0xF0 ? 3 : 255);
    info.sectorsPerTrack = le::Load16(bpb.sectorsPerTrack);
    info.heads = le::Load16(bpb.heads);
    info.hiddenSectors = le::Load32(bpb.hiddenSectors);
    // NTFS keeps its boot-sector copy in the sector after its counted ones.
    info.totalSectors = code == FsCode::Ntfs ? static_cast<int64_t>(le::Load64(ntfs.totalSectors) + 1)
                                             : static_cast<int64_t>(FatTotalSectors(bs));
    info.bytesPerSector = le::Load16(bpb.bytesPerSector);
    info.reservedSectors = le::Load16(bpb.reservedSectors);
    info.fatCount = bpb.fatCount;
    info.rootEntries = le::Load16(bpb.rootEntries);
    info.sectorsPerCluster = bpb.sectorsPerCluster;
    info.sectorsPerFat = code == FsCode::Fat32 ? le::Load32(ext32.sectorsPerFat32) : le::Load16(bpb.sectorsPerFat16);

    if (code == FsCode::Fat32) {
        info.firstCluster = le::Load32(ext32.rootCluster);
    } else if (code == FsCode::Ntfs) {
        info.firstCluster = static_cast<int64_t>(le::Load64(ntfs.mftCluster));
        info.mirrorCluster = static_cast<int64_t>(le::Load64(ntfs.mirrorCluster));
        const uint32_t bytesPerCluster = static_cast<uint32_t>(info.sectorsPerCluster) * info.bytesPerSector;
        info.recordSize = NtfsUnitSectors(ntfs.clustersPerRecord, bytesPerCluster, info.bytesPerSector, 12, 10);
        info.indexSize = NtfsUnitSectors(ntfs.clustersPerIndex, bytesPerCluster, info.bytesPerSector, 16, 12);
    }
}

void ParseIsoDescriptor(const uint8_t* sector, size_t length, sBootSectorInfo& info)
{
    ClearBootSectorInfo(info, 0);
    sIsoVolumeDescriptor vd;
    if (!ReadIsoDescriptor(sector, length, vd))
        return;
    info.fileSystem = FsCode::Cdfs;
    if (vd.type == 2)
        SetBigEndianLabel(info, vd.volumeId, sizeof(vd.volumeId) / 2);
    else
        SetAnsiLabel(info, vd.volumeId, sizeof(vd.volumeId));
    info.media = 4;
    info.sectorsPerTrack = 1;
    info.heads = 1;
    info.totalSectors = le::Load32(vd.volumeSpaceSize);
    const uint16_t blockSize = le::Load16(vd.logicalBlockSize);
    info.bytesPerSector = blockSize != 0 ? blockSize : 2048;
    info.sectorsPerCluster = 1;
    info.firstCluster = le::Load32(vd.root.extent);
    // Whole blocks, rounded up; a root of length 0 has none.
    const uint64_t rootBytes = le::Load32(vd.root.dataLength);
    info.recordSize = static_cast<uint32_t>((rootBytes + info.bytesPerSector - 1) / info.bytesPerSector);
    info.fatCount = vd.type;
}

uint8_t MatchFileSystem(const uint8_t* sector, size_t length, uint8_t mask)
{
    if (mask & FsCode::Cdfs) {
        sIsoVolumeDescriptor vd;
        if (ReadIsoDescriptor(sector, length, vd))
            return FsCode::Cdfs;
    }
    if (sector == nullptr || !HasBootMark(sector, length))
        return 0;
    sBootSector bs;
    std::memcpy(&bs, sector, sizeof(bs));
    const uint8_t code = ClassifyBootSector(bs);
    return code == FsCode::Unknown ? 0 : static_cast<uint8_t>(code & mask);
}
