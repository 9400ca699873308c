/*
 * Builds the headers of a raw encrypted-file stream in buffers the caller supplies, and works out
 * how many bytes a stream takes there. Nothing here does I/O or keeps state, so the caller must
 * write the pieces out in order: the head, then for each stream its name header and its segments.
 * The size sums use the same constants as the headers, so a layout change must reach both.
 */
#include "kernel/fs/ntfs/read/EfsRawStream.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace efsraw {

namespace {

void PutText(uint8_t* at, const char* ascii)
{
    for (uint32_t i = 0; ascii[i] != 0; ++i)
        le::Store16(at + 2 * i, static_cast<uint16_t>(ascii[i]));
}

bool Add(uint64_t& total, uint64_t n)
{
    if (total > UINT64_MAX - n)
        return false;
    total += n;
    return true;
}

} // namespace

void FillHead(uint8_t (&head)[kHeadBytes], uint32_t efsSize)
{
    std::memset(head, 0, sizeof(head));
    le::Store32(head, 0x100);
    PutText(head + 4, "ROBS");
    uint8_t* stream = head + 20;
    le::Store32(stream, 30);
    PutText(stream + 4, "NTFS");
    le::Store32(stream + 24, 2);
    stream[28] = 0x10;
    stream[29] = 0x19;
    uint8_t* info = head + 50;
    // The length counts this 16-byte header too, which ends at 50 + 16 = 66, the size of head.
    le::Store32(info, efsSize + 16);
    PutText(info + 4, "GURE");
}

uint32_t FillStreamHeader(const CKString& name, uint8_t* out, uint32_t room)
{
    // The seven characters are the leading colon and the six of ":$DATA", so an unnamed stream
    // takes 28 + 14 = 42 bytes.
    const uint32_t chars = name.GetLength() + 7;
    const uint32_t bytes = kStreamHeader + 2 * chars;
    if (bytes > room)
        return 0;
    std::memset(out, 0, kStreamHeader);
    le::Store32(out, bytes);
    PutText(out + 4, "NTFS");
    le::Store32(out + 24, 2 * chars);
    uint8_t* p = out + kStreamHeader;
    le::Store16(p, u':');
    p += 2;
    for (uint32_t i = 0; i < name.GetLength(); ++i, p += 2)
        le::Store16(p, name[i]);
    PutText(p, ":$DATA");
    return bytes;
}

void FillSegmentHeader(uint8_t (&header)[kSegmentHeader], uint32_t sectorBytes, uint64_t index, uint32_t dataBytes)
{
    std::memset(header, 0, sizeof(header));
    le::Store32(header, kSegmentHeader + sectorBytes);
    PutText(header + 4, "GURE");
    le::Store64(header + 16, index * kSegmentData);
    le::Store32(header + 24, 496);
    le::Store32(header + 28, dataBytes);
    le::Store32(header + 32, dataBytes);
    le::Store16(header + 38, 0x1010);
    le::Store32(header + 40, 0x0001010C);
}

uint64_t PaddedSize(uint64_t dataSize, uint32_t sectorSize)
{
    // With 512-byte sectors, 512 bytes become 1024, 1024 stay 1024 and 1025 become 1536: a partly
    // filled last sector gets no extra one.
    const uint64_t sectors = dataSize / sectorSize + (dataSize % sectorSize != 0 ? 1 : 0);
    const bool whole = dataSize % sectorSize == 0;
    return (sectors + (whole && sectors % 2 == 1 ? 1 : 0)) * sectorSize;
}

bool AddStreamBytes(uint64_t& total, uint32_t nameChars, uint64_t dataSize, uint32_t sectorSize)
{
    if (!Add(total, kStreamHeader + 2 * (static_cast<uint64_t>(nameChars) + 7)))
        return false;
    // An empty stream has no segments, and going on would wrap padded - 1.
    if (dataSize == 0)
        return true;
    // Sizes come from the disk: far past any volume they only fail.
    if (dataSize > (UINT64_MAX >> 2))
        return false;
    const uint64_t padded = PaddedSize(dataSize, sectorSize);
    return Add(total, padded) && Add(total, kSegmentHeader * ((padded - 1) / kSegmentData + 1));
}

} // namespace efsraw
