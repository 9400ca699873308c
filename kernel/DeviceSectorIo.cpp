/*
 * Adapts a CKDevice to 32-bit sector counts by cutting long transfers into pieces the device call
 * can take, advancing sector number and buffer together. The first error ends the loop and is
 * returned, with the earlier pieces already transferred; a count of 0 succeeds without a transfer.
 */
#include "kernel/DeviceSectorIo.h"

#include "kernel/CKDevice.h"

namespace {
// The piece count travels as uint8_t, where 256 would become 0; 600 sectors go as 255, 255 and 90.
constexpr uint32_t kMaxTransfer = 255;
}

uint16_t CKDeviceSectorIo::ReadSectors(int64_t lba, uint32_t count, void* buffer)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const uint32_t n = count < kMaxTransfer ? count : kMaxTransfer;
        const uint16_t error = m_device.ReadSectors(lba, static_cast<uint8_t>(n), p);
        if (error != 0)
            return error;
        lba += n;
        count -= n;
        p += static_cast<size_t>(n) * m_device.GetBytesPerSector();
    }
    return 0;
}

uint16_t CKDeviceSectorIo::WriteSectors(int64_t lba, uint32_t count, const void* buffer)
{
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const uint32_t n = count < kMaxTransfer ? count : kMaxTransfer;
        const uint16_t error = m_device.WriteSectors(lba, static_cast<uint8_t>(n), p);
        if (error != 0)
            return error;
        lba += n;
        count -= n;
        p += static_cast<size_t>(n) * m_device.GetBytesPerSector();
    }
    return 0;
}

int64_t CKDeviceSectorIo::GetTotalSectors() const { return m_device.GetTotalSectors(); }

uint32_t CKDeviceSectorIo::GetBytesPerSector() const { return m_device.GetBytesPerSector(); }

CKString CKDeviceSectorIo::GetSystemName() const { return m_device.GetSystemName(); }
