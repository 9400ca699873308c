/*
 * Each move clamps the pointer to the bar, then to the gap, snaps the result and looks up the
 * sector at the snapped pixel.
 */
#include "ui/partitions/MarkerDrag.h"

#include <algorithm>

namespace partview {

sMarkerMove MoveFirstMarker(const CAreaSectionSet& sections, int32_t pointer, int32_t secondPixel)
{
    int32_t v = std::max(pointer, 0);
    v = std::min(v, secondPixel - kMarkerGap);
    sMarkerMove move;
    move.pixel = sections.SnapLeft(v);
    // A snap that moved the pixel means an edge; pixel 0 counts as one even when nothing moved.
    move.edge = move.pixel != v || move.pixel == 0;
    move.sector = sections.PixelToSector(move.pixel);
    return move;
}

sMarkerMove MoveSecondMarker(const CAreaSectionSet& sections, int32_t pointer, int32_t barWidth, int32_t firstPixel)
{
    int32_t v = std::min(pointer, barWidth);
    v = std::max(v, firstPixel + kMarkerGap);
    sMarkerMove move;
    move.pixel = sections.SnapRight(v);
    move.edge = move.pixel != v || move.pixel == 0;
    move.sector = sections.PixelToSector(move.pixel);
    return move;
}

} // namespace partview
