#pragma once
// The packed cylinder/sector word of a partition-table entry (bytes 2-3
// and 6-7, little-endian): sector in bits 0-5, cylinder bits 8-9 in bits
// 6-7 and cylinder bits 0-7 in the high byte. Heads take the byte before.
#include <cstdint>

struct sChsSectorCylinder {
    uint32_t sector = 0;
    uint32_t cylinder = 0;
};

constexpr uint32_t kMaxChsCylinder = 1023;
constexpr uint32_t kMaxChsSector = 63;
constexpr uint32_t kMaxChsHead = 255;

sChsSectorCylinder UnpackChs(uint16_t word);
// False, and nothing packed, when a value does not fit its bits: a value
// the user did not type must never reach the disk.
bool PackChs(uint32_t cylinder, uint32_t sector, uint16_t& word);
