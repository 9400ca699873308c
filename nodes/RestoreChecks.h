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
#include <utility>
#include <vector>

struct sRestorePartOptions;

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

// The letters offered for a restored partition: "C:" to "Y:" whose bit is
// not set in the used mask (bit 0 A).
std::vector<std::u16string> FreeLetters(uint32_t usedMask);
// A letter as chosen: empty or "none" is none (255); "C" to "Y", either case, with or
// without a colon, its index; anything else none as well (nullopt).
std::optional<uint8_t> LetterIndex(const std::u16string& text);

// What the restore dialog read from its controls.
struct sRestoreChoice {
    std::u16string letter;
    bool setActive = false;
    bool backup = false;
    std::u16string backupPath;
    // The user agreed to replace a file at the backup path.
    bool replaceBackup = false;
    bool createExtended = false;
    std::u16string extendedFirst;
    std::u16string extendedTotal;
};

// Where the partition lies and what is free around it.
struct sRestorePlace {
    int64_t first = 0;
    int64_t count = 0;
    uint32_t sectorsPerTrack = 0;
    std::vector<std::pair<int64_t, int64_t>> freeAreas; // first sector, count
};

// The free area that holds [first, first + count), or none.
std::optional<std::pair<int64_t, int64_t>> AreaHolding(const sRestorePlace& place, int64_t first, int64_t count);

// What "Use All Unallocated Space" proposes for the container: the free
// area holding the partition, when it starts a track or more before it (the
// container's table sector needs that track); none otherwise.
std::optional<std::pair<int64_t, int64_t>> ContainerProposal(const sRestorePlace& place);

// Checks the choice and writes it into the options (and the backup folder,
// the path without its file name); answers the refusal's text, empty when
// the choice is accepted. Nothing is written on a refusal.
std::u16string ApplyRestoreChoice(const sRestoreChoice& choice, const sRestorePlace& place,
                                  sRestorePartOptions& options, std::u16string& backupFolder);

} // namespace restorecheck
