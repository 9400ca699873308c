/*
 * Declares the image facade, which starts empty, creates its CKImage in Open and deletes it at the
 * end unless Close has handed it on.
 */
#pragma once
// CIImage: the one implementation of Image, over a CKImage it owns.
#include "kernel/api/Image.h"

class CKImage;

class CIImage : public Image {
public:
    CIImage() = default;
    ~CIImage() override;
    // A copy would hold the same pointer, and both destructors would delete it.
    CIImage(const CIImage&) = delete;
    CIImage& operator=(const CIImage&) = delete;

    uint8_t Open(const CKString& descriptorPath) override;
    uint32_t GetInfo(CKDateTime& created, int64_t& firstSector, int64_t& sizeInBytes, uint32_t& bytesPerSector,
                     CKString& description, uint32_t& sectorsPerTrack) override;
    CKString GetImageType(uint8_t& fileSystem) override;
    uint32_t GetDeviceCount() override;
    bool HasMbr(uint32_t index) override;
    Device* GetDevice(uint32_t index) override;
    int32_t Verify() override;
    uint32_t Close(bool keep) override;
    CKString GetOpenError() override;

private:
    // Null before Open and after a successful Close.
    CKImage* m_image = nullptr;
};
