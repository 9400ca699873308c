#pragma once
// Where a dragged marker of the sector-range selector lands: the pointer in
// bar coordinates kept 20 pixels from the other marker and inside the bar,
// snapped to a section edge within 10 pixels, and the sector the section
// map gives there.
#include "ui/partitions/AreaSections.h"

#include <cstdint>

namespace partview {

constexpr int32_t kMarkerGap = 20;

struct sMarkerMove {
    int32_t pixel = 0;  // bar coordinates
    int64_t sector = 0; // as the map answers: -1 in a gap between sections
    bool edge = false;  // the marker sits on a section edge
};

sMarkerMove MoveFirstMarker(const CAreaSectionSet& sections, int32_t pointer, int32_t secondPixel);
sMarkerMove MoveSecondMarker(const CAreaSectionSet& sections, int32_t pointer, int32_t barWidth, int32_t firstPixel);

} // namespace partview
