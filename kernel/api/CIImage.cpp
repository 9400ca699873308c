/*
 * Opens an image, reports on it, and closes it or hands it to the kernel's device list. Open must
 * come first: until then the other methods answer with fixed defaults. Close either deletes the
 * image or passes it on, and the facade is then empty and can be opened again.
 */
#include "kernel/api/CIImage.h"

#include "kernel/api/CIDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/volumes/CKDeviceImage.h"
#include "kernel/volumes/CKImage.h"

#include <new>

CIImage::~CIImage() { delete m_image; }

uint8_t CIImage::Open(const CKString& descriptorPath)
{
    // A second Open reuses the existing CKImage; 2 is the answer when none could be allocated.
    if (!m_image)
        m_image = new (std::nothrow) CKImage;
    return m_image ? m_image->Open(descriptorPath) : 2;
}

uint32_t CIImage::GetInfo(CKDateTime& created, int64_t& firstSector, int64_t& sizeInBytes, uint32_t& bytesPerSector,
                          CKString& description, uint32_t& sectorsPerTrack)
{
    uint64_t first = 0, size = 0;
    uint32_t result = 0;
    if (m_image) {
        result = m_image->GetInfo(created, first, size, bytesPerSector, description, sectorsPerTrack);
    } else {
        // The caller's variables are filled even with no image open, so none is left unset.
        created = CKDateTime();
        bytesPerSector = 512;
        description = CKString();
        sectorsPerTrack = 1;
    }
    firstSector = static_cast<int64_t>(first);
    sizeInBytes = static_cast<int64_t>(size);
    return result;
}

CKString CIImage::GetImageType(uint8_t& fileSystem)
{
    fileSystem = 0;
    return m_image ? m_image->GetImageType(fileSystem) : CKString();
}

uint32_t CIImage::GetDeviceCount() { return m_image ? 1 : 0; }

bool CIImage::HasMbr(uint32_t index)
{
    if (!m_image)
        return false;
    // The index becomes a flag: 0 gives false, any other value true.
    CKDeviceImage* device = m_image->GetDevice(index != 0);
    return device && device->HasMbr();
}

Device* CIImage::GetDevice(uint32_t index)
{
    CKDeviceImage* device = m_image ? m_image->GetDevice(index != 0) : nullptr;
    return device ? new (std::nothrow) CIDevice(device) : nullptr;
}

int32_t CIImage::Verify() { return m_image ? m_image->Verify() : -1; }

uint32_t CIImage::Close(bool keep)
{
    if (!m_image)
        return 0;
    if (!keep) {
        delete m_image;
        m_image = nullptr;
        return 1;
    }
    CKDevices* devices = GetKernelDevices();
    CKDeviceImage* device = m_image->GetDevice(false);
    if (!devices || !device)
        return 0;
    // The device pointer was fetched beforehand, as the image is let go here. Clearing m_image
    // afterwards keeps the destructor from deleting an image that the device has taken over.
    m_image->ReleaseDevice();
    device->TakeImage();
    m_image = nullptr;
    return devices->AddImage(device) ? 1 : 0;
}

CKString CIImage::GetOpenError() { return m_image ? m_image->GetOpenError() : CKString(); }
