#pragma once
// LZNT1, the compression of NTFS compressed streams: one compression unit
// of chunks that each expand to at most 4096 bytes.
#include <cstdint>

namespace ntfs {

// Expands the unit in source (size bytes) into destination (size bytes,
// cleared first; what the stream does not fill stays zero). False on any
// inconsistency: a chunk past the source, a back-reference before the
// chunk's start, a chunk expanding past 4096 bytes or past the unit.
bool DecompressLznt1(uint8_t* destination, const uint8_t* source, uint32_t size);

} // namespace ntfs
