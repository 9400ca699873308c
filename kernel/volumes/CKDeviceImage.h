#pragma once
// CKDeviceImage: the device over a disk image set (kernel/volumes/CKImage.h).
// Partitions, volumes and editors read and write it like a disk; its
// transfers go to the image. Its id is a virtual-device id, so it is never
// taken for a drive letter's or a physical disk's device.
//
// Normally the image set owns its device. Once the set is kept (handed to
// the device list) the device owns the set instead and deletes it with
// itself.
#include "kernel/devices/CKDevice.h"

class CKImage;

class CKDeviceImage : public CKDevice {
public:
    // Null when no virtual-device id is free or memory runs out.
    static CKDeviceImage* Build(CKImage* image);
    ~CKDeviceImage() override;

    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override;
    uint16_t WriteSectors(int64_t lba, uint8_t count, const void* buffer) override;

    CKImage* GetImage() const { return m_image; }
    // From now on the device deletes the set with itself.
    void TakeImage() { m_ownsImage = true; }

private:
    CKDeviceImage(const sDeviceInformation& info, CKImage* image);
    // After the table read: a lone empty record becomes a partition of the
    // image's partition type byte (when it has one).
    void TakeImageFileSystem(uint8_t typeByte);

    CKImage* m_image;
    bool m_ownsImage = false;
};
