#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF) that GPT headers and entry arrays carry: zlib's.
#include <zlib.h>

#include <cstdint>

// CRC-32 of length bytes; "abc" gives 0x352441C2.
inline uint32_t Crc32(const void* data, uint16_t length)
{
    return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), length));
}
