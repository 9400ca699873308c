#pragma once
// Reading the directory records of one ISO 9660 directory block, and the
// names they carry. Pure: nothing but the bytes handed in is read, and every
// byte is hostile.
#include "kernel/base/CKString.h"
#include "kernel/fs/iso/IsoLayout.h"

#include <cstdint>

namespace iso {

// One record as the listing uses it.
struct sListedRecord {
    uint32_t extent = 0;
    uint32_t dataLength = 0;
    uint8_t flags = 0;
    const uint8_t* recorded = nullptr; // 7 bytes inside the block
    const uint8_t* identifier = nullptr;
    uint32_t identifierLength = 0;
    bool self = false;   // "." (identifier byte 0)
    bool parent = false; // ".." (identifier byte 1)
};

// Walks the records of one block by their length bytes. A length of 0, or
// one that runs past the block, ends the block; a record shorter than 34
// bytes or too short for its identifier is passed over.
class CIsoRecordWalker {
public:
    CIsoRecordWalker(const uint8_t* block, uint32_t bytes) : m_block(block), m_bytes(bytes) {}
    // The next usable record; false at the end of the block.
    bool Next(sListedRecord& record);

private:
    const uint8_t* m_block;
    uint32_t m_bytes;
    uint32_t m_offset = 0;
};

// The name of a record: 8-bit identifiers one character a byte, Joliet ones
// big-endian UTF-16 (an odd last byte dropped); each up to ";" (the version),
// and a "." that then ends the name (a name without extension) dropped.
CKString DecodeIdentifier(const uint8_t* identifier, uint32_t length, bool joliet);

// Blocks of bytes, rounded up.
inline uint64_t BlocksOf(uint64_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; }

} // namespace iso
