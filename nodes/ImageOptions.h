#pragma once
// What a disk image of a node is asked for: the fields of the disk-image
// options that the node operations read.
#include <cstdint>
#include <string>

struct sImageOptions {
    std::u16string imageFile;
    int64_t chunkSize = 0;
    uint8_t compression = 0;
    int64_t firstSector = 0; // relative to the node's own range
    int64_t endSector = 0;
    std::u16string description;
    uint8_t lockVolumes = 1;
};

class CNode;

namespace nodeimage {
// Throws the text of non-zero image result flags (with the texts of a
// device or partition image, or of a drive image).
void ThrowFlags(uint8_t flags, bool driveTexts);
// True when the path lies on a volume over sectors first .. first+count-1
// of the device with this id: the image would overwrite what it copies.
bool LandsInRange(CNode* anyNode, const std::u16string& path, int64_t deviceId, int64_t first, int64_t count);
} // namespace nodeimage
