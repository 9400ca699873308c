#pragma once
// Image indexes in the node image list (bitmap 202), which the trees, the
// lists and the partition views share. A folder's selected picture is stored
// right after its own (the index plus one).
#include <cstdint>

namespace nodeimage {
constexpr int32_t kMyComputer = 0, kFloppy = 1, kLocalDisk = 2, kCdDrive = 3, kRemote = 4;
// Deleted: recoverable; destroyed: deleted and not recoverable.
constexpr int32_t kFolder = 6, kDeletedFolder = 8, kDestroyedFolder = 10;
constexpr int32_t kFile = 12, kDeletedFile = 13, kDestroyedFile = 14;
constexpr int32_t kNodeList = 15, kDevice = 16, kRemovable = 17, kUnknown = 18, kPartition = 19;
constexpr int32_t kSystemFile = 20; // an entry of the file system's own (ids below 14)
constexpr int32_t kDynamic = 21, kRaid = 24, kDiskImage = 25, kDiskImageFile = 26;
constexpr int32_t kUnallocated = 27; // a free-space record of a partition table
constexpr int32_t kFoundFolder = 28; // made by a lost-item or signature search
constexpr int32_t kVirtualPartition = 30;
constexpr int32_t kParentRow = 32; // the "..." row of a list
constexpr int32_t kScanResults = 33, kScanCompleted = 34, kScanUnfinished = 35;
constexpr int32_t kVirtualDetected = 36; // a detected partition that is a virtual one
// Files found by signature; also a detected partition of unknown quality,
// whose qualities 1 to 8 have the pictures just below.
constexpr int32_t kFoundFiles = 44;
constexpr int32_t kBootCopyDiffers = 46;  // a local disk whose boot sector copy differs
constexpr int32_t kDetectedExisting = 47; // a detected partition that is an existing drive
} // namespace nodeimage
