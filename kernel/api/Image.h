#pragma once
// Image: the kernel's public interface for opening, checking and attaching
// one disk image. Implemented by CIImage (kernel/api/CIImage.h), which owns
// the image set it opens until Close hands it to the device list or drops
// it.
//
// The order of the operations is fixed: the virtual destructor, then the 9
// operations below, 10 slots in all.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>

class Device;

class Image {
public:
    virtual ~Image() {}

    // Reads the descriptor (a path, or "." and the descriptor text) and
    // the chunk list: 0, or 2 when the image cannot be used.
    virtual uint8_t Open(const CKString& descriptorPath) = 0;
    // 1 with the descriptor's values; 0 with 1970-01-01, 0, 0, 512, empty
    // text and 1 when no descriptor file was read.
    virtual uint32_t GetInfo(CKDateTime& created, int64_t& firstSector, int64_t& sizeInBytes, uint32_t& bytesPerSector,
                             CKString& description, uint32_t& sectorsPerTrack) = 0;
    // IMAGE_TYPE and FILE_SYSTEM; empty and 0 without an image set.
    virtual CKString GetImageType(uint8_t& fileSystem) = 0;
    // 1 while an image set is held.
    virtual uint32_t GetDeviceCount() = 0;
    // Index 0 builds the image's device on first use; another index only
    // answers a device built before.
    virtual bool HasMbr(uint32_t index) = 0;
    virtual Device* GetDevice(uint32_t index) = 0;
    // Reads every block: 0 good, else ImageVerify flags
    // (kernel/base/ImageVerify.h); -1 without an image set.
    virtual int32_t Verify() = 0;
    // keep: the image's device joins the device list (1; 0 and the set
    // kept when the device cannot be built); else the set is dropped (1).
    // 0 without an image set.
    virtual uint32_t Close(bool keep) = 0;
    // The reason the last Open answered 2; empty after a success.
    virtual CKString GetOpenError() = 0;
};
