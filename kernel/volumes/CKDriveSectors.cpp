// A volume's sectors: where its transfers go (the system's volume or the
// partition) and the in-memory replacements of its boot sector and copy.
#include "kernel/volumes/CKDrive.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/SectorTransfer.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kOverrideBytes = 512;
constexpr uint32_t kIsoBlockBytes = 2048;

} // namespace

uint32_t CKDrive::GetDeviceSectorBytes() const
{
    const uint32_t bps = m_partition ? m_partition->GetBytesPerSector() : m_info.bytesPerSector;
    return IsTransferSectorSize(bps) ? bps : 512;
}

void CKDrive::PutBootTemplate(const uint8_t* record, tVECTOR<uint8_t>& vector, int64_t copy,
                              uint64_t& copySector) const
{
    const uint32_t device = GetDeviceSectorBytes();
    const uint32_t own = IsTransferSectorSize(m_info.bytesPerSector) ? m_info.bytesPerSector : 512;
    const uint32_t bytes = own > device ? own : device;
    vector.RemoveAll();
    for (uint32_t i = 0; i < bytes; ++i)
        vector.Add(i < 512 ? record[i] : 0);
    copySector = copy > 0 ? static_cast<uint64_t>(copy) * (own > device ? own / device : 1) : 0;
}

uint32_t CKDrive::GetSectorUnit() const
{
    if (IsTransferSectorSize(m_sectorUnit))
        return m_sectorUnit;
    // ISO 9660 counts 2048-byte blocks whatever the device's sectors are
    // (an image of a disc on a disk of 512-byte sectors); UDF its own block
    // size, which its volume values carry as bytes per sector.
    if (m_fileSystem == FsCode::Cdfs)
        return kIsoBlockBytes;
    return IsTransferSectorSize(m_info.bytesPerSector) ? m_info.bytesPerSector : GetDeviceSectorBytes();
}

uint16_t CKDrive::TransferDeviceSectors(bool write, uint64_t sector, uint32_t count, uint8_t* buffer, uint32_t bps)
{
    const bool discFormat = m_fileSystem == FsCode::Cdfs || m_fileSystem == FsCode::Udf;
    uint16_t first = 0;
    while (count > 0) {
        const uint8_t n = static_cast<uint8_t>(count < 255 ? count : 255);
        uint16_t error = 0;
        // Writes through the system's volume pass no device object: this
        // volume hears of them here (writes through the partition hear of
        // them from the device).
        if ((!discFormat && m_letter < 26) || m_osVolume >= 0) {
            const bool letter = !discFormat && m_letter < 26;
            error = TransferSectors(write ? 1 : 0, letter ? m_letter : static_cast<uint8_t>(m_osVolume), sector, n,
                                    buffer, n * bps, bps, 0, 0, 0, letter ? 0 : 1);
            if (write)
                DeviceSectorsWritten(sector, n, error == 0 ? buffer : nullptr);
        } else if (!m_partition) {
            return kGeneralFailure;
        } else {
            // Sectors past 2^63 are no partition's; the partition refuses them.
            const int64_t lba = sector > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(sector);
            error = write ? m_partition->WriteSectors(lba, n, buffer) : m_partition->ReadSectors(lba, n, buffer);
        }
        if (error != 0 && (write || error == kEndOfFile))
            return error;
        if (error != 0 && first == 0)
            first = error;
        sector += n;
        count -= n;
        buffer += static_cast<size_t>(n) * bps;
    }
    return first;
}

uint16_t CKDrive::TransferUnits(bool write, uint64_t sector, uint8_t count, uint8_t* buffer, uint32_t unit,
                                uint32_t bps)
{
    if (sector > UINT64_MAX / unit - count)
        return kSectorNotFound;
    const uint64_t start = sector * unit;
    const uint64_t bytes = static_cast<uint64_t>(count) * unit;
    const uint64_t first = start / bps;
    const uint64_t sectors = (start + bytes - 1) / bps - first + 1;
    const size_t at = static_cast<size_t>(start - first * bps);
    std::vector<uint8_t> run(static_cast<size_t>(sectors) * bps, 0);
    // Device sectors the units cover only in part are read first, so that
    // a write keeps the rest of them.
    const bool whole = at == 0 && bytes == run.size();
    uint16_t error = 0;
    if (!write || !whole)
        error = TransferDeviceSectors(false, first, static_cast<uint32_t>(sectors), run.data(), bps);
    if (!write) {
        std::memcpy(buffer, run.data() + at, static_cast<size_t>(bytes));
        return error;
    }
    if (error != 0)
        return error;
    std::memcpy(run.data() + at, buffer, static_cast<size_t>(bytes));
    return TransferDeviceSectors(true, first, static_cast<uint32_t>(sectors), run.data(), bps);
}

uint16_t CKDrive::TransferDirect(bool write, uint64_t sector, uint8_t count, void* buffer)
{
    if (count == 0)
        return kGeneralFailure;
    const uint32_t unit = GetSectorUnit();
    const uint32_t bps = GetDeviceSectorBytes();
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (unit == bps)
        return TransferDeviceSectors(write, sector, count, bytes, bps);
    return TransferUnits(write, sector, count, bytes, unit, bps);
}

uint16_t CKDrive::ReadSectorsDirect(uint64_t sector, uint8_t count, void* buffer)
{
    return TransferDirect(false, sector, count, buffer);
}

int64_t CKDrive::GetBootCopySector() const
{
    if (m_fileSystem == FsCode::Fat32)
        return m_fat32BootCopy;
    // The last sector of the volume, which its boot sector counts to (the
    // parsed count includes that sector).
    if (m_fileSystem == FsCode::Ntfs)
        return m_info.totalSectors > 0 ? m_info.totalSectors - 1 : -1;
    return -1;
}

bool CKDrive::CopyOverrideCovers(uint64_t sector, uint8_t count) const
{
    const int64_t copy = GetBootCopySector();
    if (!m_copyOverride || copy < 0 || count == 0)
        return false;
    const uint64_t c = static_cast<uint64_t>(copy);
    return c >= sector && c - sector < count;
}

uint16_t CKDrive::ReadSectors(uint64_t sector, uint8_t count, void* buffer)
{
    const bool copyCovers = CopyOverrideCovers(sector, count);
    if ((sector != 0 || !m_primaryOverride) && !copyCovers)
        return ReadSectorsDirect(sector, count, buffer);
    const uint32_t bps = GetSectorUnit();
    const int64_t copy = GetBootCopySector();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t result = 0;
    for (uint8_t i = 0; i < count; ++i, out += bps) {
        const uint64_t s = sector + i;
        if (s == 0 && m_primaryOverride) {
            std::memcpy(out, m_primaryOverride.get(), kOverrideBytes);
        } else if (copyCovers && static_cast<int64_t>(s) == copy) {
            std::memcpy(out, m_copyOverride.get(), kOverrideBytes);
        } else {
            const uint16_t error = ReadSectorsDirect(s, 1, out);
            if (error != 0)
                result = error;
        }
    }
    return result;
}

uint16_t CKDrive::WriteSectors(uint64_t sector, uint8_t count, const void* data)
{
    if (sector == 0)
        m_primaryOverride.reset();
    if (CopyOverrideCovers(sector, count))
        m_copyOverride.reset();
    // The transfer only reads from the buffer in the write direction.
    return TransferDirect(true, sector, count, const_cast<void*>(data));
}

void CKDrive::SectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data)
{
    if (count == 0)
        return;
    if (sector == 0)
        m_primaryOverride.reset();
    const int64_t copy = GetBootCopySector();
    if (m_copyOverride && copy >= 0 && static_cast<uint64_t>(copy) >= sector &&
        static_cast<uint64_t>(copy) - sector < count)
        m_copyOverride.reset();
    OnSectorsWritten(sector, count, data);
}

void CKDrive::DeviceSectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data)
{
    const uint64_t unit = GetSectorUnit();
    const uint64_t bps = GetDeviceSectorBytes();
    if (unit == bps || count == 0) {
        SectorsWritten(sector, count, data);
        return;
    }
    if (sector > UINT64_MAX / bps || count > (UINT64_MAX / bps) - sector) {
        SectorsWritten(0, UINT64_MAX, nullptr);
        return;
    }
    const uint64_t start = sector * bps;
    const uint64_t end = start + count * bps;
    const uint64_t first = start / unit;
    const uint64_t last = (end + unit - 1) / unit;
    // Bytes that do not begin and end on units cannot stand for them: the
    // caches of the units drop what they hold instead.
    const bool aligned = start % unit == 0 && end % unit == 0;
    SectorsWritten(first, last - first, aligned ? data : nullptr);
}

void CKDrive::OnSectorsWritten(uint64_t, uint64_t, const uint8_t*) {}

uint16_t CKDrive::OpenReadHandle(const CKString&, CKHandle*& handle, CKDateTime&)
{
    handle = nullptr;
    return kListingServesReads;
}

bool CKDrive::HasBootSectorOverride(bool primary) const
{
    return primary ? m_primaryOverride != nullptr : m_copyOverride != nullptr;
}

void CKDrive::SetBootSectorOverride(bool primary, const uint8_t* sector)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[kOverrideBytes]);
    std::memcpy(copy.get(), sector, kOverrideBytes);
    (primary ? m_primaryOverride : m_copyOverride) = std::move(copy);
}

void CKDrive::DropBootSectorOverride(bool primary) { (primary ? m_primaryOverride : m_copyOverride).reset(); }
