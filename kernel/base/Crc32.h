#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF) that GPT headers and entry arrays carry.
#include <cstdint>

// CRC-32 of length bytes; "abc" gives 0x352441C2.
uint32_t Crc32(const void* data, uint16_t length);
