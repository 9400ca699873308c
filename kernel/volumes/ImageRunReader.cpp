/*
 * Reads long sector runs through a handle opened on first use, and after a failure refuses runs
 * that start before the failed one's end.
 */
#include "kernel/volumes/ImageRunReader.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/SectorTransfer.h"

#include <typeinfo>

ImageRunReader::ImageRunReader(CKDevice& device) : m_device(device), m_bytesPerSector(device.GetBytesPerSector()) {}

ImageRunReader::~ImageRunReader()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        DeviceApi().CloseHandle(m_handle);
}

bool ImageRunReader::CanRead()
{
    if (!m_opened) {
        // Set before the attempt, so a failed open is not tried again.
        m_opened = true;
        if (typeid(m_device) == typeid(CKDevice) && IsTransferSectorSize(m_bytesPerSector))
            m_handle = Platform().OpenReadHandle(m_device.GetId());
    }
    return m_handle != INVALID_HANDLE_VALUE;
}

bool ImageRunReader::Read(int64_t lba, uint32_t count, void* buffer)
{
    if (!CanRead() || lba < m_failedEnd || count == 0)
        return false;
    if (RawHandleRead(m_handle, static_cast<uint64_t>(lba), count, buffer, m_bytesPerSector) == 0)
        return true;
    // After 1008 sectors at 1000 fail, runs starting below 2008 are refused without a transfer.
    m_failedEnd = lba + count;
    return false;
}
