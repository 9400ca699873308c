#pragma once
// The arithmetic of a partition restore's placement: a found partition
// restored inside a new extended container needs the container to start a
// track or more before it (the logical drive's table sector lies on that
// track, and the container's first sector is wiped when it is made) and to
// reach its end. Typed numbers are never added: a sum of two large ones
// would wrap.
#include <cstdint>
#include <optional>
#include <string>

namespace restorecheck {

// A sector number as typed: decimal digits only (blanks around allowed),
// 0 to 2^63 - 1; anything else, an overflow included, is none.
std::optional<int64_t> ParseSectors(const std::u16string& text);

// Whether [first, first + count) lies inside [areaFirst, areaFirst + areaCount).
bool RangeInside(int64_t first, int64_t count, int64_t areaFirst, int64_t areaCount);

// Whether a container [first, first + count) can hold the partition
// [partFirst, partFirst + partCount): it starts at least one track before
// it and ends at or after its end; a count of 0 or less holds nothing.
bool ContainerHolds(int64_t first, int64_t count, int64_t partFirst, int64_t partCount, uint32_t sectorsPerTrack);

// The container's size grown to a whole number of tracks; when that would
// pass the end of the free area it starts in, the size shrinks to the last
// whole track inside it instead. 0 when the size is 0 or less.
int64_t RoundToTracks(int64_t first, int64_t count, uint32_t sectorsPerTrack, int64_t areaFirst, int64_t areaCount);

} // namespace restorecheck
