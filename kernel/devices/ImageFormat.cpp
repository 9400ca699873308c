/*
 * Holds the arithmetic and byte layout that the image writer and reader must agree on: block
 * sizes, rounding, header fields, checksum and chunk names. The functions keep no state, and
 * decoding only loads the fields, leaving it to the caller to judge their values.
 */
#include "kernel/devices/ImageFormat.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>
#include <zlib.h>

using namespace le;

namespace ImageFormat {

bool IsValidSectorSize(int64_t bytesPerSector)
{
    return bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096;
}

// A track of 63 sectors of 512 bytes is kept, as 32256 bytes fit a block; 255 sectors would take
// 130560 bytes and are cut to 65280 / 512 = 127. The result is at least 1, so it can be used as a
// divisor.
uint32_t SectorsPerBlock(uint32_t sectorsPerTrack, uint32_t bytesPerSector)
{
    uint32_t n = sectorsPerTrack != 0 ? sectorsPerTrack : 1;
    if (bytesPerSector != 0 && static_cast<uint64_t>(n) * bytesPerSector > kMaxBlockBytes)
        n = kMaxBlockBytes / bytesPerSector;
    return n != 0 ? n : 1;
}

uint32_t StoredBufferBytes()
{
    // Data that does not compress can grow, so the buffer must exceed the block size itself.
    return static_cast<uint32_t>(RoundToUnit(compressBound(kMaxBlockBytes)));
}

uint64_t RoundToUnit(uint64_t bytes) { return (bytes + kBlockUnit - 1) / kBlockUnit * kBlockUnit; }

uint64_t BlockCount(uint64_t sectors, uint32_t sectorsPerBlock)
{
    // Subtracting first rounds up without overflow: 128 sectors in blocks of 127 give 127 / 127 +
    // 1 = 2.
    return sectors == 0 || sectorsPerBlock == 0 ? 0 : (sectors - 1) / sectorsPerBlock + 1;
}

// Ten characters give (68 + 20 + 15) / 16 * 16 = 96.
uint32_t DataOffset(uint32_t descriptionCharacters) { return (68 + 2 * descriptionCharacters + 15) / 16 * 16; }

// Writes exactly 64 bytes at packed offsets, so adler sits at 26 and checksum at 30, both
// unaligned. DecodeHeader must mirror each offset.
void EncodeHeader(const sImageChunkHeader& h, uint8_t* b)
{
    std::memset(b, 0, kHeaderBytes);
    Store32(b + 0, h.magic);
    Store32(b + 4, h.signature);
    Store16(b + 8, h.version);
    Store16(b + 10, h.dataOffset);
    Store16(b + 12, h.bytesPerSector);
    Store16(b + 14, h.sectorsPerBlock);
    Store64(b + 16, h.sectorCount);
    Store16(b + 24, h.blockUnit);
    Store32(b + 26, h.adler);
    Store64(b + 30, h.checksum);
    Store32(b + 38, h.descriptionOffset);
    Store32(b + 42, h.descriptionBytes);
    std::memcpy(b + 46, h.zero, sizeof h.zero);
    Store16(b + 62, h.mark);
}

void DecodeHeader(const uint8_t* b, sImageChunkHeader& h)
{
    h.magic = Load32(b + 0);
    h.signature = Load32(b + 4);
    h.version = Load16(b + 8);
    h.dataOffset = Load16(b + 10);
    h.bytesPerSector = Load16(b + 12);
    h.sectorsPerBlock = Load16(b + 14);
    h.sectorCount = Load64(b + 16);
    h.blockUnit = Load16(b + 24);
    h.adler = Load32(b + 26);
    h.checksum = Load64(b + 30);
    h.descriptionOffset = Load32(b + 38);
    h.descriptionBytes = Load32(b + 42);
    std::memcpy(h.zero, b + 46, sizeof h.zero);
    h.mark = Load16(b + 62);
}

// The sum wraps modulo 2^64. The checksum itself and the fields after it are left out.
uint64_t HeaderChecksumPart(const sImageChunkHeader& h)
{
    return (static_cast<uint64_t>(h.signature) << 32 | h.magic) + h.version + h.dataOffset + h.bytesPerSector +
           h.sectorsPerBlock + h.sectorCount + h.blockUnit + h.adler;
}

CKString ChunkPath(const CKString& descriptorPath, uint32_t number)
{
    // Three digits only: 7 gives .007, while 1000 would give .000.
    char16_t suffix[5] = {u'.', static_cast<char16_t>(u'0' + number / 100 % 10),
                          static_cast<char16_t>(u'0' + number / 10 % 10), static_cast<char16_t>(u'0' + number % 10), 0};
    return descriptorPath + suffix;
}

} // namespace ImageFormat
