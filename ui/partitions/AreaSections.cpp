/*
 * Converts between pixels and sectors along a strip of sections, each mapped linearly.
 * CAreaSection::Set stores the ends and both ratios; the set hands a position to the first section
 * that contains it and otherwise answers from its cached bounds. RecomputeBounds must therefore
 * run after the sections change, before positions outside them are converted.
 */
#include "ui/partitions/AreaSections.h"

#include <cmath>
#include <limits>

namespace partview {

namespace {
// A double truncated toward zero into the range of T (NaN gives 0).
template <typename T>
T Truncate(double v)
{
    // Only NaN differs from itself; it has to be caught first, as it would pass both range tests
    // below and reach the cast.
    if (!(v == v))
        return 0;
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    // For int64_t the maximum rounds up to 2^63 as a double, which no longer fits the type, so the
    // test below has to include equality.
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (v <= lo)
        return std::numeric_limits<T>::min();
    if (v >= hi)
        return std::numeric_limits<T>::max();
    return static_cast<T>(std::trunc(v));
}
} // namespace

void CAreaSection::Set(int32_t p1, int64_t s1, int32_t p2, int64_t s2)
{
    firstPixel = p1;
    lastPixel = p2;
    firstSector = s1;
    lastSector = s2;
    // Subtracted as doubles, so that ends far apart cannot overflow.
    const double pixels = static_cast<double>(p2) - static_cast<double>(p1);
    const double sectors = static_cast<double>(s2) - static_cast<double>(s1);
    // A section without extent gets a ratio of 0, which maps every position in it to its start
    // instead of dividing by zero.
    sectorsPerPixel = pixels != 0 ? sectors / pixels : 0.0;
    pixelsPerSector = sectors != 0 ? pixels / sectors : 0.0;
}

int32_t CAreaSection::SnapLeft(int32_t p) const
{
    // The distance must be less than kSnapPixels, and the sum is made in 64 bits so that it cannot
    // overflow near the ends of the int32_t range.
    return ContainsPixel(p) && static_cast<int64_t>(firstPixel) - kSnapPixels < p &&
                   p < static_cast<int64_t>(firstPixel) + kSnapPixels
               ? firstPixel
               : p;
}

int32_t CAreaSection::SnapRight(int32_t p) const
{
    return ContainsPixel(p) && static_cast<int64_t>(lastPixel) - kSnapPixels < p &&
                   p < static_cast<int64_t>(lastPixel) + kSnapPixels
               ? lastPixel
               : p;
}

int64_t CAreaSection::PixelToSector(int32_t p) const
{
    // This 0 can also be a real sector, so callers test ContainsPixel first, as the set does.
    if (!ContainsPixel(p))
        return 0;
    const int64_t offset = Truncate<int64_t>((static_cast<double>(p) - firstPixel) * sectorsPerPixel);
    // Rounds down to whole tracks counted from the section's start, not from sector 0. With a
    // kTrack of 10, an offset of 27 becomes 20.
    const int64_t tracks = offset / kTrack * kTrack;
    // Never past the section's own sectors, whatever the rounding gave.
    if (tracks > lastSector - firstSector)
        return lastSector;
    return firstSector + tracks;
}

int32_t CAreaSection::SectorToPixel(int64_t s) const
{
    if (!ContainsSector(s))
        return 0;
    // With pixels 10..110 for sectors 0..1000, sector 255 lies at 35.5 and gives pixel 35.
    return Truncate<int32_t>((static_cast<double>(s) - static_cast<double>(firstSector)) * pixelsPerSector +
                             firstPixel);
}

void CAreaSectionSet::RecomputeBounds()
{
    // The bounds start at 0, so the least values are never above 0 and the greatest never below
    // it, even if the first section starts later.
    m_leastPixel = 0;
    m_greatestPixel = 0;
    m_leastSector = 0;
    m_greatestSector = 0;
    for (const CAreaSection& s : m_sections) {
        if (s.firstPixel < m_leastPixel)
            m_leastPixel = s.firstPixel;
        if (s.lastPixel > m_greatestPixel)
            m_greatestPixel = s.lastPixel;
        if (s.firstSector < m_leastSector)
            m_leastSector = s.firstSector;
        if (s.lastSector > m_greatestSector)
            m_greatestSector = s.lastSector;
    }
}

int64_t CAreaSectionSet::PixelToSector(int32_t p) const
{
    // The first match wins, so if two neighbours both contain a pixel, the earlier one answers.
    for (const CAreaSection& s : m_sections)
        if (s.ContainsPixel(p))
            return s.PixelToSector(p);
    if (p <= m_leastPixel)
        return m_leastSector;
    if (p >= m_greatestPixel)
        return m_greatestSector;
    // The pixel lies in a gap between sections. Callers must check for -1 before using it as a
    // sector; SettleReportedRange replaces it with the previous end.
    return -1;
}

int32_t CAreaSectionSet::SectorToPixel(int64_t sector) const
{
    for (const CAreaSection& s : m_sections)
        if (s.ContainsSector(sector))
            return s.SectorToPixel(sector);
    // Sectors beyond either end stop at the outermost pixel; only one in a gap gives -1.
    if (sector <= m_leastSector)
        return m_leastPixel;
    if (sector >= m_greatestSector)
        return m_greatestPixel;
    return -1;
}

int32_t CAreaSectionSet::SnapLeft(int32_t p) const
{
    for (const CAreaSection& s : m_sections)
        if (s.ContainsPixel(p))
            return s.SnapLeft(p);
    // A pixel outside the sections has no edge to snap to and comes back unchanged.
    return p;
}

int32_t CAreaSectionSet::SnapRight(int32_t p) const
{
    for (const CAreaSection& s : m_sections)
        if (s.ContainsPixel(p))
            return s.SnapRight(p);
    return p;
}

bool CAreaSectionSet::IsSectionStart(int64_t sector) const
{
    // Only an exact match counts; a sector inside a section or in a gap is no start.
    for (const CAreaSection& s : m_sections)
        if (s.firstSector == sector)
            return true;
    return false;
}

bool CAreaSectionSet::IsSectionEnd(int64_t sector) const
{
    for (const CAreaSection& s : m_sections)
        if (s.lastSector == sector)
            return true;
    return false;
}

} // namespace partview
