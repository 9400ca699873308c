/*
 * Adapts a device whose transfers count sectors in one byte to an interface with 32-bit counts.
 * Reads and writes share InPieces, which gets the single transfer as a lambda; the other methods
 * forward to the device.
 */
#include "kernel/devices/DeviceSectorIo.h"

#include "kernel/devices/CKDevice.h"

namespace {

constexpr uint32_t kMaxTransfer = 255;

// Runs one device transfer per 255 sectors; the first error ends it.
template <typename Byte, typename Step>
uint16_t InPieces(const CKDevice& device, int64_t lba, uint32_t count, Byte* buffer, Step step)
{
    // A count of 600 runs as 255, 255 and 90. A count of 0 leaves the device alone and returns 0.
    while (count > 0) {
        const uint32_t n = count < kMaxTransfer ? count : kMaxTransfer;
        const uint16_t error = step(lba, static_cast<uint8_t>(n), buffer);
        // Earlier pieces are not undone, so a failed write may already have changed the leading
        // sectors.
        if (error != 0)
            return error;
        lba += n;
        count -= n;
        buffer += static_cast<size_t>(n) * device.GetBytesPerSector();
    }
    return 0;
}

} // namespace

uint16_t CKDeviceSectorIo::ReadSectors(int64_t lba, uint32_t count, void* buffer)
{
    return InPieces(m_device, lba, count, static_cast<uint8_t*>(buffer),
                    [this](int64_t at, uint8_t n, uint8_t* p) { return m_device.ReadSectors(at, n, p); });
}

uint16_t CKDeviceSectorIo::WriteSectors(int64_t lba, uint32_t count, const void* buffer)
{
    return InPieces(m_device, lba, count, static_cast<const uint8_t*>(buffer),
                    [this](int64_t at, uint8_t n, const uint8_t* p) { return m_device.WriteSectors(at, n, p); });
}

int64_t CKDeviceSectorIo::GetTotalSectors() const { return m_device.GetTotalSectors(); }

uint32_t CKDeviceSectorIo::GetBytesPerSector() const { return m_device.GetBytesPerSector(); }

CKString CKDeviceSectorIo::GetSystemName() const { return m_device.GetSystemName(); }
