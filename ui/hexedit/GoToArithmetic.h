#pragma once
// The arithmetic of the go-to dialog: reading what the user typed,
// cylinder/head/sector to a unit number, and when "GO" may be pressed.
#include <cstdint>
#include <optional>
#include <string>

namespace gotodlg {
// A decimal number of up to 19 digits (leading and trailing blanks allowed);
// anything else -- empty text, a sign, letters, a number past 2^63 - 1 -- is none.
std::optional<int64_t> ParseNumber(const std::u16string& text);

// The unit number of a place given as cylinder, head (0 .. heads - 1) and
// sector (1 .. sectors per track): (c x heads + h) x spt + s - 1, in 64 bits;
// none for a head or sector outside the geometry or a result that overflows.
std::optional<int64_t> ChsToUnit(int64_t cylinder, int64_t head, int64_t sector, uint32_t heads,
                                 uint32_t sectorsPerTrack);

// "GO" takes a value from 0 to the largest unit.
inline bool CanGo(std::optional<int64_t> value, int64_t largest)
{
    return value.has_value() && *value >= 0 && *value <= largest;
}

// The clusters a drive's go-to accepts: on FAT 2 .. the last cluster (0 and
// 1 name no data), elsewhere 0 .. the last cluster.
bool IsClusterInRange(uint64_t cluster, uint64_t lastCluster, bool fat);

// A range label: " 0 - %I64d" (first 0) or " %I64d - %I64d".
std::u16string RangeText(int64_t first, int64_t last);
} // namespace gotodlg
