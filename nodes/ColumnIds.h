#pragma once
// Column ids: the texts a node answers through GetColumnText, and the ids
// the column tables (sNodeColumn rows) of the node lists show. One id space
// for every node class: a class answers the ids it knows and the empty text
// for the others. Names follow the list headers; ids without a header serve
// property rows, status texts and tooltips. The numbers are kept in the
// settings (the sort key, the header menu's commands) and must not change.
#include <cstdint>

namespace nodecolumn {
constexpr int32_t kDiskUsage = 0; // the devices tree draws it as a bar: no text
constexpr int32_t kName = 1;       // display name, the tree item's text ("Name", "Group")
constexpr int32_t kSecondName = 2; // devices: the display name; drives: the letter, empty without one
constexpr int32_t kDescription = 3; // "Description", "Details"

// The root's system texts.
constexpr int32_t kComputerName = 4, kOperatingSystem = 5, kBuild = 6, kSystemPlatform = 7, kServicePack = 8,
                  kProcessorCount = 9, kProcessorType = 10, kUserName = 11;

constexpr int32_t kTotalSize = 12;      // "Total Size", "Size" (or the count a header names)
constexpr int32_t kTotalSizeExact = 13; // the size followed by the exact byte count
constexpr int32_t kSizeOnDisk = 14, kSizeOnDiskExact = 15;
constexpr int32_t kAccessed = 16; // "Accessed (Deleted)"
constexpr int32_t kCreated = 17, kModified = 18, kAttributes = 19, kId = 20, kParentId = 21;
constexpr int32_t kType = 22;      // "Type", "Drive type"
constexpr int32_t kPlainName = 23; // GetName: the name used in paths (a drive without a letter: its number)
constexpr int32_t kLocation = 24, kShortPath = 25, kFullPath = 26;
constexpr int32_t kStatus = 27, kFileStreams = 28, kReady = 29;
constexpr int32_t kScanState = 30; // "Scanned", "Not Scanned", "Not Scannable"
constexpr int32_t kFileSystem = 31;
constexpr int32_t kFreeSpace = 32, kFreeSpaceExact = 33, kUsedSpace = 34, kUsedSpaceExact = 35;
constexpr int32_t kSerialNumber = 36, kVolumeName = 38, kBytesPerCluster = 39;
constexpr int32_t kCylinders = 40, kTracksPerCylinder = 41, kSectorsPerTrack = 42, kBytesPerSector = 43;
constexpr int32_t kDevicePlatform = 44, kBiosName = 45, kBiosVersion = 46, kUnallocatedSpace = 47;
constexpr int32_t kActive = 48;
constexpr int32_t kOffsetInSectors = 49; // "Offset in Sectors", "First Sectors"
constexpr int32_t kTotalSectors = 50, kFirstSector = 51, kLastSector = 52, kSegment = 53;

// Disk-scan reports.
constexpr int32_t kStartedAt = 54, kFinishedAt = 55, kStartSector = 56, kEndSector = 57, kCompletedSectors = 58,
                  kReport = 59, kPartitionsDetected = 60, kFilesDetected = 61;
} // namespace nodecolumn
