/*
 * Checks a caller's sector range against the volume, partition or device it belongs to, then packs
 * it with the image options into one request that the device's own CreateImage carries out.
 */
#include "kernel/api/ImageRequest.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/ImageWriter.h"

uint8_t CreateImageOfRange(const sImageRange& range, const CKString& path, int64_t chunkSize, uint8_t compression,
                           int64_t first, int64_t count, const CKString& description, uint32_t reserved,
                           uint8_t lockVolumes, uint32_t finish, bool raw)
{
    // Also refuses an empty range, since first 0 is not below size 0; past here at least one
    // sector remains.
    if (first < 0 || count < 0 || first >= range.size)
        return ImageResult::NotSupported;
    if (count == 0)
        count = range.size - first;
    // Subtracting avoids the overflow that first + count could hit: with size 100 and first 40, 60
    // passes and 61 is refused.
    if (count > range.size - first)
        return ImageResult::NotSupported;
    sImageRequest request;
    request.name = range.name;
    // Relies on count 0 having been resolved above, so first 0 with count 0 also gets the whole
    // type.
    request.type = first == 0 && count == range.size ? CKString(range.wholeType) : CKString();
    request.fileSystem = range.fileSystem;
    request.firstSector = range.base;
    request.descriptorPath = path;
    // A negative size becomes 0 instead of wrapping to a huge unsigned value.
    request.chunkSize = chunkSize > 0 ? static_cast<uint64_t>(chunkSize) : 0;
    request.ratio = compression;
    request.start = first;
    request.count = count;
    request.description = description;
    request.reserved = reserved;
    request.lockVolumes = lockVolumes;
    request.finishWhenStopped = finish != 0 ? 1 : 0;
    request.rawSingleFile = raw ? 1 : 0;
    return range.device->CreateImage(request);
}
