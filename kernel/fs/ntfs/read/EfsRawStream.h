#pragma once
// The raw encrypted-file stream that the system's raw EFS functions read
// and write: a header, the $EFS metadata, then each $DATA stream's name and
// its still encrypted data in segments of at most 65536 bytes, each behind
// a 512-byte header. All integers little-endian, marker texts UTF-16.
#include "kernel/base/CKString.h"

#include <cstdint>

namespace efsraw {

constexpr uint32_t kHeadBytes = 66;       // raw header, $EFS stream header and name, $EFS data header
constexpr uint32_t kSegmentHeader = 512;
constexpr uint32_t kSegmentData = 65536;
constexpr uint32_t kStreamHeader = 28;    // then the name

// The raw header, the $EFS stream header with its name and its data header.
void FillHead(uint8_t (&head)[kHeadBytes], uint32_t efsSize);
// A $DATA stream's header and name (":name:$DATA", "::$DATA" unnamed) into
// out; the bytes used (28 + 2 * (name characters + 7)).
uint32_t FillStreamHeader(const CKString& name, uint8_t* out, uint32_t room);
// A segment header: its sector bytes, its index within the stream and the
// data-size bytes that fall into it.
void FillSegmentHeader(uint8_t (&header)[kSegmentHeader], uint32_t sectorBytes, uint64_t index, uint32_t dataBytes);
// The data size rounded up to whole sectors; a whole odd number of sectors
// gets one more sector of zeros.
uint64_t PaddedSize(uint64_t dataSize, uint32_t sectorSize);
// Bytes a stream takes in the raw file: header, name and segments.
// False when the sum would not fit 64 bits.
bool AddStreamBytes(uint64_t& total, uint32_t nameChars, uint64_t dataSize, uint32_t sectorSize);

} // namespace efsraw
