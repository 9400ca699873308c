/*
 * Turns record sizes and sector ranges into whole pixels for a disk bar. BlendedWidths goes over
 * the sizes twice, first to sum them into one scale factor and then to cut each box, while
 * LinearSpan places a single range in plain proportion. Nothing is kept between calls, and
 * negative or non-finite sizes count as 0 so they cannot spoil the sums.
 */
#include "ui/partitions/BarWidths.h"

#include <cmath>

namespace partview {

namespace {
double Clean(double v)
{
    return std::isfinite(v) && v > 0 ? v : 0.0;
}
} // namespace

double ToMiB(int64_t bytes)
{
    return bytes > 0 ? static_cast<double>(bytes) / 1048576.0 : 0.0;
}

std::vector<int32_t> BlendedWidths(int32_t width, double wholeMiB, const std::vector<double>& sizesMiB,
                                   double linearShare)
{
    const size_t n = sizesMiB.size();
    std::vector<int32_t> widths(n, 0);
    if (n == 0 || width < 2)
        return widths;
    const int32_t room = width - 2; // what the boxes may cover together
    const double logShare = 1.0 - linearShare;

    double logSum = 0, linearSum = 0;
    for (double m : sizesMiB) {
        logSum += std::log10(Clean(m) + 1.0);
        linearSum += Clean(m);
    }
    // A table that claims more than the whole is scaled by its own sum.
    double whole = Clean(wholeMiB);
    if (linearSum > whole)
        whole = linearSum;
    const double denominator = linearShare * whole + logShare * logSum;
    const bool hasFactor = std::isfinite(denominator) && denominator > 0;
    const double k = hasFactor ? static_cast<double>(width) / denominator : 0.0;

    int32_t used = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const int32_t left = room - used;
        // Without a factor, a width of 100 and 3 boxes give 98 / 3 = 32, 32 and, for the last, 34.
        double w = hasFactor ? (logShare * std::log10(Clean(sizesMiB[i]) + 1.0) + linearShare * Clean(sizesMiB[i])) * k
                             : static_cast<double>(room / static_cast<int32_t>(n));
        if (!std::isfinite(w) || w < 0)
            w = 0;
        // Comparing as double before the cast keeps a huge w from overflowing int32_t. With 8
        // pixels left, w = 12.7 gives 8 and the boxes after it get 0.
        const int32_t box = w >= static_cast<double>(left) ? left : static_cast<int32_t>(w);
        widths[i] = box;
        used += box;
    }
    widths[n - 1] = room - used;
    return widths;
}

std::pair<int32_t, int32_t> LinearSpan(int32_t left, int32_t width, int64_t totalSectors, int64_t first,
                                       int64_t count)
{
    if (totalSectors <= 0 || width <= 0)
        return {left, left};
    const auto at = [&](int64_t sector) {
        const int64_t cut = sector < 0 ? 0 : sector > totalSectors ? totalSectors : sector;
        // In double: a sector number times a width may pass 64 bits.
        return left + static_cast<int32_t>(static_cast<double>(cut) / static_cast<double>(totalSectors) * width);
    };
    // The end saturates at INT64_MAX because signed overflow would be undefined.
    const int64_t end = count <= 0 ? first : first > INT64_MAX - count ? INT64_MAX : first + count;
    int32_t from = at(first);
    int32_t to = at(end);
    if (to <= from) {
        // A range starting at the right edge steps back one pixel: left 0 and width 100 give (99,
        // 100).
        if (from >= left + width)
            from = left + width - 1;
        to = from + 1;
    }
    return {from, to};
}

} // namespace partview
