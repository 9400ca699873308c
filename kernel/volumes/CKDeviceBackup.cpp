// The partitioning backup: every sector that describes a device's
// partitioning, saved to a file and written back from it.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/devices/BackupSectors.h"
#include "kernel/devices/DeviceFileHeader.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/DeviceFileIo.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// A record is the LBA, then the sector in the device's size: 512 bytes on
// the disks the format was first made for, so their files are unchanged.
constexpr uint32_t kLbaBytes = 8;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;

bool IsPlainDisk(const CKDevice& d)
{
    return d.GetKind() == kKindFixedDisk || d.GetKind() == kKindRemovableDisk;
}

// Whether the device's sectors can be saved and written back: a disk with a
// medium whose sector size the transfer takes.
bool CanHoldBackup(const CKDevice& d)
{
    return d.GetTotalSectors() > 0 && IsTransferSectorSize(d.GetBytesPerSector()) && IsPlainDisk(d);
}

} // namespace

uint32_t CKDevice::BackupPartitionTable(const CKString& path)
{
    if (!CanHoldBackup(*this))
        return 0;
    std::vector<int64_t> lbas;
    if (!CollectBackupSectors(*this, lbas))
        return 0;
    const uint32_t recordBytes = kLbaBytes + m_bytesPerSector;
    const uint64_t bytes = sizeof(sDeviceFileHeader) + static_cast<uint64_t>(lbas.size()) * recordBytes;
    if (bytes > kMaxFileBytes)
        return 0;
    std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!file)
        return 0;
    sDeviceFileHeader header;
    BuildDeviceFileHeader(*this, devfile::kBackupMagic, header);
    std::memcpy(file.get(), &header, sizeof(header));
    uint8_t* record = file.get() + sizeof(header);
    for (int64_t lba : lbas) {
        le::Store64(record, static_cast<uint64_t>(lba));
        if (ReadSectors(lba, 1, record + kLbaBytes) != 0)
            return 0;
        record += recordBytes;
    }
    // The old backup stays until the new one is complete.
    return WriteWholeFile(path, file.get(), static_cast<uint32_t>(bytes)) == 0 ? 1 : 0;
}

uint32_t CKDevice::RestorePartitionTable(const CKString& path)
{
    if (!CanHoldBackup(*this))
        return 0;
    // The whole file is checked before the first sector is written: a cut
    // or damaged backup must not leave half a table behind.
    sFileBytes file;
    if (!ReadFileBytes(path, static_cast<uint32_t>(kMaxFileBytes), file) || file.size < sizeof(sDeviceFileHeader))
        return 0;
    sDeviceFileHeader header;
    std::memcpy(&header, file.data.get(), sizeof(header));
    // The records are as large as the header says the sectors are, which
    // must be this device's.
    if (DeviceFileMagic(header) != devfile::kBackupMagic || !DeviceFileGeometryMatches(*this, header))
        return 0;
    const uint32_t recordBytes = kLbaBytes + m_bytesPerSector;
    const uint32_t body = file.size - static_cast<uint32_t>(sizeof(header));
    if (body % recordBytes != 0)
        return 0;
    const uint32_t records = body / recordBytes;
    const uint8_t* first = file.data.get() + sizeof(header);
    for (uint32_t i = 0; i < records; ++i)
        if (le::Load64(first + static_cast<size_t>(i) * recordBytes) >= static_cast<uint64_t>(m_totalSectors))
            return 0;

    bool written = true;
    for (uint32_t i = 0; i < records && written; ++i) {
        const uint8_t* record = first + static_cast<size_t>(i) * recordBytes;
        written = WriteSectors(static_cast<int64_t>(le::Load64(record)), 1, record + kLbaBytes) == 0;
    }
    const uint16_t refresh = ::RefreshPartitionTable(m_id);
    ReadPartitionTable(0, 0);
    return written && refresh == 0 ? 1 : 0;
}
