// A volume's sectors: where its transfers go (the system's volume or the
// partition) and the in-memory replacements of its boot sector and copy.
#include "kernel/volumes/CKDrive.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/SectorTransfer.h"

#include <cstring>

namespace {

constexpr uint32_t kOverrideBytes = 512;

} // namespace

uint16_t CKDrive::TransferDirect(bool write, uint64_t sector, uint8_t count, void* buffer)
{
    const uint32_t bps = m_info.bytesPerSector != 0 ? m_info.bytesPerSector : 512;
    const bool discFormat = m_fileSystem == FsCode::Cdfs || m_fileSystem == FsCode::Udf;
    // Writes through the system's volume pass no device object: this volume
    // hears of them here (writes through the partition hear of them from
    // the device).
    if ((!discFormat && m_letter < 26) || m_osVolume >= 0) {
        const bool letter = !discFormat && m_letter < 26;
        const uint16_t error =
            TransferSectors(write ? 1 : 0, letter ? m_letter : static_cast<uint8_t>(m_osVolume), sector, count, buffer,
                            count * bps, bps, 0, 0, 0, letter ? 0 : 1);
        if (write)
            SectorsWritten(sector, count, error == 0 ? static_cast<const uint8_t*>(buffer) : nullptr);
        return error;
    }
    if (!m_partition)
        return kGeneralFailure;
    // Sectors past 2^63 are no partition's; the partition refuses them.
    const int64_t lba = sector > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(sector);
    return write ? m_partition->WriteSectors(lba, count, buffer) : m_partition->ReadSectors(lba, count, buffer);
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
    const uint32_t bps = m_info.bytesPerSector != 0 ? m_info.bytesPerSector : 512;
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
