/*
 * Expands a compression unit chunk by chunk: DecompressLznt1 reads each 16-bit chunk header,
 * copies stored chunks itself and hands compressed ones to ExpandChunk. Input and output positions
 * advance separately, the output in fixed 4096-byte steps, and back-references reach only into the
 * chunk being expanded.
 */
#include "kernel/fs/ntfs/Lznt1.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace ntfs {

namespace {

constexpr uint32_t kChunkBytes = 4096;

// One compressed chunk of data [src, srcEnd) into [dst, dst + room).
bool ExpandChunk(uint8_t* dst, uint32_t room, const uint8_t* src, const uint8_t* srcEnd)
{
    uint32_t j = 0;
    while (src < srcEnd) {
        const uint8_t tags = *src++;
        for (int bit = 0; bit < 8 && src < srcEnd; ++bit) {
            if ((tags & (1u << bit)) == 0) {
                if (j >= room)
                    return false;
                dst[j++] = *src++;
                continue;
            }
            // A token needs both its bytes inside the chunk.
            if (srcEnd - src < 2 || j == 0)
                return false;
            const uint16_t token = le::Load16(src);
            src += 2;
            uint32_t lengthMask = 0xFFF;
            uint32_t offsetShift = 12;
            // The further into the chunk, the more token bits go to the offset and the fewer to
            // the length. At j = 20 one step gives 11 length bits, so token 0x1002 means 5 bytes
            // from 3 back; at j = 16 it is still 12.
            for (uint32_t p = j - 1; p >= 0x10; p >>= 1) {
                lengthMask >>= 1;
                --offsetShift;
            }
            const uint32_t length = (token & lengthMask) + 3;
            const uint32_t back = (static_cast<uint32_t>(token) >> offsetShift) + 1;
            if (back > j || length > room - j)
                return false;
            // Goes byte by byte because source and target may overlap: back = 1 repeats the last
            // byte, which memcpy could not do.
            for (uint32_t k = 0; k < length; ++k, ++j)
                dst[j] = dst[j - back];
        }
    }
    return true;
}

} // namespace

bool DecompressLznt1(uint8_t* destination, const uint8_t* source, uint32_t size)
{
    if (destination == nullptr || source == nullptr)
        return false;
    std::memset(destination, 0, size);
    uint32_t in = 0;
    uint32_t out = 0;
    while (out < size && in + 2 <= size) {
        const uint16_t header = le::Load16(source + in);
        if ((header & 0xFFF) == 0 && (header & 0x8000) == 0)
            return true;
        if (header == 0)
            return true;
        // The low 12 bits hold the data length less one: 0xB003 is followed by 4 bytes.
        const uint32_t length = (header & 0xFFFu) + 1;
        in += 2;
        if (length > size - in)
            return false;
        const uint32_t room = size - out < kChunkBytes ? size - out : kChunkBytes;
        if ((header & 0x8000) == 0) {
            if (length > room)
                return false;
            std::memcpy(destination + out, source + in, length);
        } else if (!ExpandChunk(destination + out, room, source + in, source + in + length)) {
            return false;
        }
        in += length;
        // A chunk that expands to less still takes its full 4096 bytes, the gap staying zero.
        out += kChunkBytes;
    }
    return true;
}

} // namespace ntfs
