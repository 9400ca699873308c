#pragma once
// Checks and decoders of UDF descriptors. Pure: they read only the bytes
// handed in, never past the count given, and treat every byte as hostile.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/fs/udf/UdfLayout.h"

#include <cstdint>
#include <vector>

namespace udf {

// The descriptor CRC of ECMA-167 (CRC-ITU-T, polynomial 0x1021, start 0).
uint16_t DescriptorCrc(const uint8_t* bytes, size_t count);

uint16_t TagIdentifier(const uint8_t* tag);
uint16_t TagVersion(const uint8_t* tag);
uint32_t TagLocation(const uint8_t* tag);

// A sound tag: identifier not 0, the version and location expected, its
// checksum, and a CRC over at most available − 16 bytes that matches.
bool CheckTag(const uint8_t* tag, uint16_t version, uint32_t location, size_t available);
// The same without the location (the lost-item search: a found entry may
// lie elsewhere than its tag says).
bool CheckTagAnywhere(const uint8_t* tag, uint16_t version, size_t available);

// A d-characters text: compression 8 (a byte a character) or 16 (big-endian
// pairs) in the first byte, then the characters. False for another
// compression.
bool DecodeCharacters(const uint8_t* bytes, size_t length, CKString& text);
// A date-time from a UDF timestamp (year at 2, month to second at 4-8).
CKDateTime Timestamp(const uint8_t* bytes);

// What a file entry or extended file entry holds.
struct sFileEntry {
    bool extended = false;
    bool folder = false;
    uint8_t adType = 0;
    uint16_t icbFlags = 0;
    uint64_t informationLength = 0;
    uint64_t uniqueId = 0;
    CKDateTime accessed, modified, created;
    std::vector<uint8_t> area; // the allocation descriptors or embedded data
};

// Parses a file entry of one block: fixed part, extended attributes and
// allocation area must lie in the block, the area a whole number of
// descriptors of its form. False for anything else.
bool ParseFileEntry(const uint8_t* block, uint32_t blockBytes, sFileEntry& entry);

// One file identifier at the start of bytes (count readable).
struct sFileIdentifier {
    uint8_t characteristics = 0;
    uint32_t icbLength = 0;
    uint32_t icbLocation = 0;
    uint32_t bytes = 0;      // its length, rounded up to 4
    bool named = false;      // a name of a known compression
    CKString name;
};
// The tag must be a file identifier (version, location given) and the fixed
// part, implementation use and identifier must lie in the bytes.
bool ParseFileIdentifier(const uint8_t* bytes, size_t count, uint16_t version, uint32_t location,
                         sFileIdentifier& fid);

} // namespace udf
