#pragma once
// Box widths of a disk bar and of an extended container's nested boxes: a
// blend of a linear and a logarithmic share of each record's size, so that
// small partitions stay visible beside large ones.
//
// With l the linear share, D the whole (device or container) in MiB and m
// each record in MiB, the factor is k = W / (l D + (1 - l) sum log10(m + 1));
// every box but the last gets trunc(((1 - l) log10(m + 1) + l m) k) and the
// last takes what is left of W - 2. The boxes always stay inside the bar:
// a width is never below 0 nor past the space left, a table that claims
// more than the whole is scaled as if the whole were its sum, and when no
// factor exists (everything of size 0) the boxes share the bar equally.
#include <cstdint>
#include <utility>
#include <vector>

namespace partview {

// The linear shares of a disk bar and of an extended container.
constexpr double kBarLinearShare = 0.0005;
constexpr double kContainerLinearShare = 0.00006;

// Sizes in bytes to MiB as the bars take them (negative counts as 0).
double ToMiB(int64_t bytes);

// The widths of the boxes, in order; all 0 when W is below 2.
std::vector<int32_t> BlendedWidths(int32_t width, double wholeMiB, const std::vector<double>& sizesMiB,
                                   double linearShare);

// Where a found partition [first, first + count) lies on a bar without
// boxes (a disk without a table), in proportion to the disk's sectors:
// its left and right pixel, inside [left, left + width], at least one pixel
// wide. Ranges outside the disk are cut to it; no disk gives (left, left).
std::pair<int32_t, int32_t> LinearSpan(int32_t left, int32_t width, int64_t totalSectors, int64_t first,
                                       int64_t count);

} // namespace partview
