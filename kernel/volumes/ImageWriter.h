#pragma once
// The image writer behind CKDevice::CreateImage: reads a device range block
// by block and writes raw or zlib-compressed chunk files and the
// descriptor (format in kernel/devices/ImageFormat.h).
#include "kernel/base/CKString.h"

#include <cstdint>

class CKDevice;

struct sImageRequest {
    CKString name;        // NAME
    CKString type;        // IMAGE_TYPE; empty: "SECTORS"
    uint8_t fileSystem = 0;
    int64_t firstSector = 0; // FIRST_SECTOR: where the imaged partition begins
    CKString descriptorPath;
    uint64_t chunkSize = 0;  // 0: the FAT limit where the chunk lands on FAT
    uint8_t ratio = 0;       // zlib level; 0 raw
    int64_t start = 0;       // relative to firstSector
    int64_t count = 0;
    CKString description;
    uint32_t reserved = 0;
    uint8_t lockVolumes = 0;
    uint8_t finishWhenStopped = 1;
    uint8_t rawSingleFile = 0;
};

namespace ImageResult {
constexpr uint8_t Stopped = 1;
constexpr uint8_t BadArguments = 2;
constexpr uint8_t NotSupported = 3;
constexpr uint8_t ReadErrors = 4;
constexpr uint8_t CompressionFailed = 16;
constexpr uint8_t LockFailed = 32;
} // namespace ImageResult

uint8_t WriteDeviceImage(CKDevice& device, const sImageRequest& request);
