#pragma once
// ECMA-167 / UDF structures as they lie on the disc: the descriptor tag, and
// the offsets of the fields the driver reads in the larger descriptors
// (read through the little-endian helper, never laid over the bytes).
#include <cstddef>
#include <cstdint>

namespace udf {

struct sTag {
    uint8_t identifier[2];
    uint8_t version[2];
    uint8_t checksum;
    uint8_t reserved;
    uint8_t serial[2];
    uint8_t crc[2];
    uint8_t crcLength[2];
    uint8_t location[4];
};

static_assert(sizeof(sTag) == 16, "a descriptor tag is 16 bytes");
static_assert(offsetof(sTag, checksum) == 4);
static_assert(offsetof(sTag, crc) == 8);
static_assert(offsetof(sTag, location) == 12);

namespace TagId {
constexpr uint16_t Anchor = 2;
constexpr uint16_t Partition = 5;
constexpr uint16_t LogicalVolume = 6;
constexpr uint16_t Terminating = 8;
constexpr uint16_t FileSet = 256;
constexpr uint16_t FileIdentifier = 257;
constexpr uint16_t AllocationExtent = 258;
constexpr uint16_t FileEntry = 261;
constexpr uint16_t ExtendedFileEntry = 266;
} // namespace TagId

// Anchor volume descriptor pointer: main and reserve sequence extents.
constexpr size_t kAnchorMainLength = 16, kAnchorMainLocation = 20;
constexpr size_t kAnchorReserveLength = 24, kAnchorReserveLocation = 28;

// Partition descriptor.
constexpr size_t kPartitionStart = 188, kPartitionLength = 192;

// Logical volume descriptor.
constexpr size_t kVolumeIdentifier = 84, kVolumeIdentifierBytes = 128;
constexpr size_t kLogicalBlockSize = 212;
constexpr size_t kFileSetLength = 248, kFileSetLocation = 252;
constexpr size_t kMapTableLength = 264, kMapCount = 268, kMaps = 440;

// File set descriptor: the root folder's ICB (long allocation descriptor).
constexpr size_t kRootIcbLength = 400, kRootIcbLocation = 404;

// File entry (261) and extended file entry (266).
constexpr size_t kIcbFileType = 27, kIcbFlags = 34;
constexpr size_t kInformationLength = 56;
constexpr size_t kFeAccessed = 72, kFeModified = 84, kFeUniqueId = 160;
constexpr size_t kFeAttributesLength = 168, kFeAllocationLength = 172, kFeFixed = 176;
constexpr size_t kEfeAccessed = 80, kEfeModified = 92, kEfeCreated = 104, kEfeUniqueId = 200;
constexpr size_t kEfeAttributesLength = 208, kEfeAllocationLength = 212, kEfeFixed = 216;
constexpr uint8_t kFileTypeDirectory = 4;

// File identifier descriptor.
constexpr size_t kFidCharacteristics = 18, kFidNameLength = 19;
constexpr size_t kFidIcbLength = 20, kFidIcbLocation = 24;
constexpr size_t kFidImplementationLength = 36, kFidFixed = 38;
namespace Characteristic {
constexpr uint8_t Hidden = 0x01;
constexpr uint8_t Directory = 0x02;
constexpr uint8_t Deleted = 0x04;
constexpr uint8_t Parent = 0x08;
} // namespace Characteristic

// Allocation extent descriptor: the length of the descriptors that follow.
constexpr size_t kAedLength = 20, kAedFixed = 24;

// Allocation descriptor forms (ICB flags & 7).
namespace AdType {
constexpr uint8_t Short = 0;
constexpr uint8_t Long = 1;
constexpr uint8_t Extended = 2;
constexpr uint8_t Embedded = 3;
} // namespace AdType

// Bytes of one descriptor of a form; 0 for embedded data and unknown forms.
inline uint32_t AdBytes(uint8_t type) { return type == 0 ? 8 : type == 1 ? 16 : type == 2 ? 20 : 0; }

} // namespace udf
