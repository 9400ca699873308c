#pragma once
// ISO 9660 directory records as they lie in a directory's blocks. Only the
// little-endian halves of the both-endian fields are read.
#include <cstddef>
#include <cstdint>

namespace iso {

constexpr uint32_t kBlockBytes = 2048;

struct sDirectoryRecord {
    uint8_t length;
    uint8_t extendedAttributeLength;
    uint8_t extent[8];     // both-endian u32
    uint8_t dataLength[8]; // both-endian u32
    uint8_t recorded[7];   // years since 1900, month, day, hour, minute, second, zone
    uint8_t flags;
    uint8_t unitSize;
    uint8_t gapSize;
    uint8_t volumeSequence[4];
    uint8_t identifierLength;
};

static_assert(sizeof(sDirectoryRecord) == 33, "a directory record's fixed part is 33 bytes");
static_assert(offsetof(sDirectoryRecord, extent) == 2);
static_assert(offsetof(sDirectoryRecord, dataLength) == 10);
static_assert(offsetof(sDirectoryRecord, recorded) == 18);
static_assert(offsetof(sDirectoryRecord, flags) == 25);
static_assert(offsetof(sDirectoryRecord, identifierLength) == 32);

// The smallest record: the fixed part and a one-byte identifier.
constexpr uint32_t kMinRecordBytes = 34;

namespace FileFlag {
constexpr uint8_t Hidden = 0x01;
constexpr uint8_t Directory = 0x02;
constexpr uint8_t MultiExtent = 0x80; // more pieces of this file follow
} // namespace FileFlag

} // namespace iso
