// The finders' results in a saved scan.
#include "kernel/scan/partitions/CScanResults.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"

#include <cstring>

namespace {

// segment, relative start, total (signed 64-bit each), code, the boot
// values, status flags.
constexpr uint32_t kRecordBytes = 165;
// Three 8-byte numbers and the code byte come first, 25 bytes. The boot values take the next 136,
// which puts the flags at 161. Nothing is aligned, so the fields go through memcpy and the le
// functions.
constexpr uint32_t kValuesOffset = 25;
constexpr uint32_t kFlagsOffset = kValuesOffset + sizeof(sBootSectorInfo);
static_assert(kFlagsOffset + 4 == kRecordBytes, "the result record is 165 bytes");

// ParseRecord rejects a record with a bit outside this mask, so a new flag that gets stored has to
// be added here too, or saved scans that carry it fail to load.
constexpr uint32_t kKnownFlags =
    FoundFlag::Primary | FoundFlag::Copy | FoundFlag::FirstFat | FoundFlag::Label | FoundFlag::SecondFat;

// The fields fill all 165 bytes without a gap, so the record needs no clearing first.
void StoreRecord(const sFoundVolume& v, uint8_t* r)
{
    le::Store64(r, static_cast<uint64_t>(v.segment));
    le::Store64(r + 8, static_cast<uint64_t>(v.relativeStart));
    le::Store64(r + 16, static_cast<uint64_t>(v.totalSectors));
    r[24] = v.fileSystem;
    std::memcpy(r + kValuesOffset, &v.values, sizeof(v.values));
    le::Store32(r + kFlagsOffset, v.flags);
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero
// would pass that test and is ruled out first.
bool IsPowerOfTwoUpTo128(uint32_t n) { return n != 0 && n <= 128 && (n & (n - 1)) == 0; }

// What the finders could have stored for this device: a code of codes, the
// place on the device, and boot values a driver can be mounted with.
bool ParseRecord(const uint8_t* r, const CKDevice& device, uint8_t codes, sFoundVolume& v)
{
    v = sFoundVolume{};
    v.segment = static_cast<int64_t>(le::Load64(r));
    v.relativeStart = static_cast<int64_t>(le::Load64(r + 8));
    v.totalSectors = static_cast<int64_t>(le::Load64(r + 16));
    v.fileSystem = r[24];
    std::memcpy(&v.values, r + kValuesOffset, sizeof(v.values));
    v.flags = le::Load32(r + kFlagsOffset);

    const int64_t total = device.GetTotalSectors();
    const uint8_t code = v.fileSystem;
    // The first test drops code 0 and codes the caller did not ask for; the second drops combined
    // ones. With codes 14, a code of 6 passes the first, but 6 & 5 leaves 4 and it is refused.
    if ((code & codes) == 0 || (code & (code - 1)) != 0 || (v.flags & ~kKnownFlags) != 0)
        return false;
    // Each part on the device, so that the sum cannot wrap.
    if (v.segment < 0 || v.relativeStart < 0 || v.segment >= total || v.relativeStart >= total ||
        v.First() >= total || v.totalSectors <= 0 || v.totalSectors > total - v.First())
        return false;
    const sBootSectorInfo& b = v.values;
    // A label without a zero unit could be read past its end, so such a record is refused.
    bool terminated = false;
    for (char16_t unit : b.label)
        terminated = terminated || unit == 0;
    // A partition placed by hand keeps the sector size its boot sector says.
    const bool sectorSize = b.bytesPerSector >= 512 && b.bytesPerSector <= 4096 &&
                            (b.bytesPerSector & (b.bytesPerSector - 1)) == 0;
    // The code is in the record twice, on its own and inside the boot values, and both have to
    // agree.
    if (!terminated || b.fileSystem != code || !sectorSize || !IsPowerOfTwoUpTo128(b.sectorsPerCluster))
        return false;
    // The two families rely on different fields: NTFS needs its record and index sizes, the FAT
    // types a FAT count of 1 or 2 and at least one reserved sector.
    if (code == FsCode::Ntfs)
        return b.recordSize >= 1 && b.indexSize >= 1;
    return (b.fatCount == 1 || b.fatCount == 2) && b.reservedSectors >= 1;
}

} // namespace

// The file does not say whether drive states follow the records, so LoadState has to be called
// with the same withDrives. GetDrive may mount drives during the save, which leaves the number of
// results unchanged.
bool CScanResults::SaveState(CKFile& file, bool withDrives)
{
    uint8_t count[4];
    le::Store32(count, m_results.GetCount());
    if (file.Write(count, sizeof(count)) != 0)
        return false;
    for (uint32_t i = 0; i < m_results.GetCount(); ++i) {
        uint8_t record[kRecordBytes];
        StoreRecord(**m_results.GetAt(i), record);
        if (file.Write(record, sizeof(record)) != 0)
            return false;
        if (!withDrives)
            continue;
        CKDrive* drive = GetDrive(i);
        if (!drive || !drive->SaveState(file))
            return false;
    }
    return true;
}

bool CScanResults::LoadState(CKFile& file, bool withDrives, uint64_t fileSize, uint8_t codes)
{
    Clear();
    uint8_t countBytes[4];
    uint64_t position = 0;
    // The position is tested against the file size here because the next check subtracts it, and
    // an unsigned difference would wrap.
    if (file.Read(countBytes, sizeof(countBytes)) != 0 || file.GetPosition(position) != 0 || position > fileSize)
        return false;
    const uint32_t count = le::Load32(countBytes);
    // Dividing the bytes left avoids a product that could overflow. A 1000-byte file has 996 bytes
    // after the count, room for 6 records, so a count of 7 is refused before anything is stored.
    // Drive states are not part of this bound.
    if (count > (fileSize - position) / kRecordBytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kRecordBytes];
        sFoundVolume volume;
        if (file.Read(record, sizeof(record)) != 0 || !ParseRecord(record, *m_device, codes, volume))
            return false;
        // The record has to be stored before its drive is asked for, since GetDrive works from the
        // stored result by number.
        const int32_t number = Store(volume);
        if (number < 0)
            return false;
        if (!withDrives)
            continue;
        CKDrive* drive = GetDrive(static_cast<uint32_t>(number));
        if (!drive || !drive->LoadState(file)) {
            // The result stays without its partition; the caller clears.
            CKPartition*& partition = *m_partitions.GetAt(static_cast<uint32_t>(number));
            // GetDrive hands out whatever partition the slot holds, so a drive with half-loaded
            // state would be returned again. With the slot null, the next request makes a new one.
            delete partition;
            partition = nullptr;
            return false;
        }
    }
    return true;
}
