#pragma once
// The device area selector's ranges: the device's allowed range, ranges the
// range selector reports after a drag or a layout, and ranges the user
// types. Sectors are inclusive (first .. last) and every range that leaves
// the selector lies inside the device: the section map counts a box's end
// one past its last sector and answers -1 for a pixel in a gap, and neither
// may reach a scan.
#include "ui/partitions/AreaSections.h"

#include <cstdint>
#include <string>

namespace partview {

struct sSectorRange {
    int64_t first = 0;
    int64_t last = 0;
    bool operator==(const sSectorRange& o) const { return first == o.first && last == o.last; }
    bool operator!=(const sSectorRange& o) const { return !(*this == o); }
};

// The whole device: 0 .. total - 1; 0 .. 0 without sectors.
sSectorRange AllowedRange(int64_t totalSectors);

// A reported range made one the device has: an end in a gap (negative)
// keeps its previous value, both ends are clamped into the allowed range,
// and a first past the last keeps the previous range.
sSectorRange SettleReportedRange(const sSectorRange& reported, const sSectorRange& previous,
                                 const sSectorRange& allowed);

enum class AreaEdit { first, last };
enum class AreaWarning { none, minimum, maximum };

struct sTypedRange {
    bool accepted = false;
    sSectorRange range;                     // what was typed, when accepted
    AreaWarning warning = AreaWarning::none; // which warning a refusal shows
    int64_t low = 0, high = 0;               // the two numbers of the warning
};

// Both typed texts are checked whichever edit the user is typing in: a
// first below the device or not below the last, a last past the device or
// not above the first, and a text that is no sector number are refused.
// The warning is the one of the edit at fault (the typed-in one first):
// minimum within the allowed first and the current last, maximum within
// the current first and the allowed last.
sTypedRange CheckTypedRange(const std::u16string& firstText, const std::u16string& lastText, AreaEdit typing,
                            const sSectorRange& allowed, const sSectorRange& current);

// "WARNING! The minimum amount allowed within %I64d and %I64d." or its
// maximum form; empty without a warning.
std::u16string AreaWarningText(const sTypedRange& check);

// The unallocated areas as the two edits show them: the first free
// section's first sector and the last free section's last, inside the
// allowed range; false without a free section.
bool UnallocatedSpan(const CAreaSectionSet& sections, const sSectorRange& allowed, sSectorRange& span);

} // namespace partview
