#pragma once
// The common part of Device, Part and Drive CreateImage: a range of size
// sectors from base on a device, imaged with the writer of
// kernel/volumes/ImageWriter.h. first and count are relative to base; count
// 0 means to the end. 3 when the range does not lie inside.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;

struct sImageRange {
    CKDevice* device;
    CKString name;
    const char16_t* wholeType; // IMAGE_TYPE when the whole range is imaged
    uint8_t fileSystem;
    int64_t base;
    int64_t size;
};

uint8_t CreateImageOfRange(const sImageRange& range, const CKString& path, int64_t chunkSize, uint8_t compression,
                           int64_t first, int64_t count, const CKString& description, uint32_t reserved,
                           uint8_t lockVolumes, uint32_t finish, bool raw);
