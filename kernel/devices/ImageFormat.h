#pragma once
// The disk image format shared by the image writer and the reader: the
// 64-byte header at the start of a compressed image's first chunk, its
// checksum, the 8-byte block index entries, block sizes and chunk names.
//
// An image is a descriptor text plus chunk files whose bytes, in order,
// form one stream: the raw sectors, or (compressed) the header, the block
// index and the zlib blocks, each on a 256-byte boundary.
#include "kernel/base/CKString.h"

#include <cstdint>

// The header as it lies on disk (little-endian); read and written field by
// field through kernel/base/LittleEndian.h, never by casting bytes.
#pragma pack(push, 1)
struct sImageChunkHeader {
    uint32_t magic;             // 0x07AF0A08
    uint32_t signature;         // "SHVV"
    uint16_t version;           // 512
    uint16_t dataOffset;        // where the block index starts
    uint16_t bytesPerSector;
    uint16_t sectorsPerBlock;
    uint64_t sectorCount;
    uint16_t blockUnit;         // 256
    uint32_t adler;             // Adler-32 of the data written so far
    uint64_t checksum;          // ImageHeaderChecksum
    uint32_t descriptionOffset; // 64
    uint32_t descriptionBytes;  // 0: UTF-16 description; else ANSI bytes
    uint8_t zero[16];
    uint16_t mark;              // 0xAA55 (0x55AA: blocks carry an 8-byte prefix)
};
#pragma pack(pop)
static_assert(sizeof(sImageChunkHeader) == 64, "image header is 64 bytes");

namespace ImageFormat {
constexpr uint32_t kMagic = 0x07AF0A08;
constexpr uint32_t kSignature = 0x56564853;
constexpr uint16_t kVersion = 512;
constexpr uint16_t kBlockUnit = 256;
constexpr uint16_t kMark = 0xAA55;
constexpr uint16_t kMarkPrefixed = 0x55AA;
constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kIndexEntryBytes = 8;
// Largest block of sectors, in bytes.
constexpr uint32_t kMaxBlockBytes = 65280;
// Chunk files are numbered .001 to .999: the names repeat after that.
constexpr uint32_t kMaxChunks = 999;
// Sector sizes an image may have.
bool IsValidSectorSize(int64_t bytesPerSector);
// The device's sectors per track, cut to what fits a block.
uint32_t SectorsPerBlock(uint32_t sectorsPerTrack, uint32_t bytesPerSector);
// Bytes zlib may need for the largest block, rounded up to the block unit:
// the writer's output buffer and the reader's stored-block buffer.
uint32_t StoredBufferBytes();
// Rounded up to a multiple of the block unit.
uint64_t RoundToUnit(uint64_t bytes);
// Blocks of a count of sectors (the last may be short); 0 for none.
uint64_t BlockCount(uint64_t sectors, uint32_t sectorsPerBlock);
// 68 + 2 x characters, rounded up to 16.
uint32_t DataOffset(uint32_t descriptionCharacters);

void EncodeHeader(const sImageChunkHeader& header, uint8_t* bytes);
void DecodeHeader(const uint8_t* bytes, sImageChunkHeader& header);
// An index entry as the u64 the checksum adds: position / 256 low, length high.
inline uint64_t IndexEntry(uint32_t position, uint32_t length)
{
    return static_cast<uint64_t>(position) | static_cast<uint64_t>(length) << 32;
}
// The header fields' part of the checksum; add the sum of the entries.
uint64_t HeaderChecksumPart(const sImageChunkHeader& header);
// The chunk path: the descriptor path + ".001" ... ".999"; number 1-999.
CKString ChunkPath(const CKString& descriptorPath, uint32_t number);
} // namespace ImageFormat
