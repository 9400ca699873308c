/*
 * Judges the raw bytes of a boot sector by range checks alone, reading nothing from the disk.
 * IsValidBootSector tests what both families share, then branches by file-system code into the
 * NTFS or the FAT rules. The shared checks must come first, since they prove the sectors per
 * cluster to be nonzero before it is used as a divisor.
 */
#include "app/BootSectorCheck.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <cstring>
#include <initializer_list>

namespace {

bool IsPowerOfTwoUpTo128(uint8_t v)
{
    // v & (v - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 leaves 8. The byte type sets
    // the upper limit of 128.
    return v != 0 && (v & (v - 1)) == 0;
}

// The size in bytes of a record given as clusters per record (negative: a
// power of two).
int64_t RecordBytes(int8_t v, int64_t sectorsPerCluster, int64_t bytesPerSector)
{
    // A stored -10 means 1 << 10 = 1024 bytes, while 2 clusters of 4 sectors of 512 bytes give
    // 4096. Exponents above 31 yield -1, which matches no accepted size.
    if (v < 0)
        return v < -31 ? -1 : int64_t(1) << -v;
    return v * sectorsPerCluster * bytesPerSector;
}

bool IsOneOf(int64_t v, std::initializer_list<int64_t> values)
{
    for (int64_t x : values)
        if (v == x)
            return true;
    return false;
}

bool IsValidNtfs(const uint8_t* b, int64_t z, int64_t sectorsPerCluster, int64_t bytesPerSector)
{
    if (std::memcmp(b + 3, "NTFS    ", 8) != 0)
        return false;
    if (!(b[36] == 0x80 && b[37] == 0 && b[38] == 0x80 && b[39] == 0))
        return false;
    if (b[16] != 0 || le::Load16(b + 17) != 0 || le::Load16(b + 22) != 0)
        return false;
    int64_t total = static_cast<int64_t>(le::Load64(b + 40));
    if (total <= 2048 || total > z)
        return false;
    // With 8000 sectors and 8 per cluster the last cluster is 999, so both table positions must
    // lie from 1 to 999.
    int64_t lastCluster = total / sectorsPerCluster - 1;
    int64_t mft = static_cast<int64_t>(le::Load64(b + 48));
    int64_t mirror = static_cast<int64_t>(le::Load64(b + 56));
    if (mft <= 0 || mft > lastCluster || mirror <= 0 || mirror > lastCluster)
        return false;
    int8_t fileRecord = static_cast<int8_t>(b[64]);
    int8_t indexRecord = static_cast<int8_t>(b[68]);
    if (fileRecord == 0 || indexRecord == 0)
        return false;
    return IsOneOf(RecordBytes(fileRecord, sectorsPerCluster, bytesPerSector), {1024, 2048, 4096}) &&
           IsOneOf(RecordBytes(indexRecord, sectorsPerCluster, bytesPerSector),
                   {2048, 4096, 8192, 16384, 32768, 65536});
}

} // namespace

bool IsPlausibleBytesPerSector(int64_t bytesPerSector, uint32_t deviceSectorBytes)
{
    return IsOneOf(bytesPerSector, {512, 1024, 2048, 4096}) &&
           (deviceSectorBytes == 0 || bytesPerSector == deviceSectorBytes);
}

bool IsValidBootSector(uint8_t f, const uint8_t* b, int64_t z, uint32_t deviceSectorBytes)
{
    // The null test has to precede the first read. The signature bytes 55 AA read as 0xAA55 in
    // little-endian order.
    if (!b || f == 255 || le::Load16(b + 510) != 0xAA55)
        return false;
    int64_t bytesPerSector = le::Load16(b + 11);
    if (!IsPlausibleBytesPerSector(bytesPerSector, deviceSectorBytes) || !IsPowerOfTwoUpTo128(b[13]))
        return false;
    int64_t sectorsPerCluster = b[13];
    if (f == 16)
        return IsValidNtfs(b, z, sectorsPerCluster, bytesPerSector);

    if ((b[16] != 1 && b[16] != 2) || le::Load16(b + 17) > 512)
        return false;
    int64_t total = le::Load16(b + 19);
    // A count that does not fit in 16 bits is stored as 0 there and in full in the 32-bit field,
    // as with 100000 sectors. If both are 0, the reserved-sector test below refuses the volume.
    if (total == 0)
        total = le::Load32(b + 32);
    if (total > z || !IsPlausibleReservedSectors(le::Load16(b + 14), total))
        return false;
    // FAT32 leaves the 16-bit FAT size at 0 and keeps the real one at offset 36. The size is
    // measured against the partition, not the volume's own total.
    if (f == 8)
        return le::Load16(b + 22) == 0 && IsPlausibleFatSize(8, le::Load32(b + 36), z, sectorsPerCluster);
    return IsPlausibleFatSize(f, le::Load16(b + 22), z, sectorsPerCluster);
}

bool IsPlausibleFatSize(uint8_t fsCode, int64_t fatSectors, int64_t totalSectors, int64_t sectorsPerCluster)
{
    if (sectorsPerCluster <= 0 || totalSectors < 0)
        return false;
    const int64_t clusters = totalSectors / sectorsPerCluster;
    // A 512-byte sector holds 128 four-byte entries: 128000 clusters allow at most 1000 sectors.
    if (fsCode == FsCode::Fat32)
        return fatSectors <= clusters / 128;
    // A FAT of no sectors is no FAT: the volume could not be read.
    if (fatSectors == 0)
        return false;
    if (fsCode == FsCode::Fat16)
        return fatSectors <= clusters / 256;
    // 12-bit entries take a byte and a half each (with the two reserved
    // ones): a third of a byte per cluster less would refuse what mkfs.fat makes.
    return fatSectors <= ((clusters + 2) * 3 + 1023) / 1024;
}

bool IsPlausibleReservedSectors(int64_t reservedSectors, int64_t totalSectors)
{
    return reservedSectors >= 1 && reservedSectors < totalSectors;
}
