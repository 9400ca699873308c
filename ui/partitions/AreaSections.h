#pragma once
// The sector-range selector's model: the map from a disk bar's pixels to
// the device's sectors. The bar writes one section per box (a pixel span
// tied to a sector span); inside a section pixels and sectors are
// proportional, so the map is piecewise linear like the bar's blended
// scale. Chosen sectors are rounded down to whole tracks of 63 sectors
// counted from the section's first sector, and a pixel near a section's
// edge snaps to it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace partview {

class CAreaSection {
public:
    static constexpr int32_t kSnapPixels = 10;
    static constexpr int64_t kTrack = 63;

    CAreaSection() = default;
    CAreaSection(int32_t p1, int64_t s1, int32_t p2, int64_t s2) { Set(p1, s1, p2, s2); }
    virtual ~CAreaSection() = default;

    // Stores the span and recomputes both ratios.
    void Set(int32_t p1, int64_t s1, int32_t p2, int64_t s2);

    bool ContainsPixel(int32_t p) const { return firstPixel <= p && p <= lastPixel; }
    bool ContainsSector(int64_t s) const { return firstSector <= s && s <= lastSector; }
    int32_t SnapLeft(int32_t p) const;
    int32_t SnapRight(int32_t p) const;
    // 0 outside the section; else the first sector plus whole tracks.
    int64_t PixelToSector(int32_t p) const;
    // 0 outside the section.
    int32_t SectorToPixel(int64_t s) const;

    bool free = false;
    bool container = false;
    int32_t firstPixel = 0;
    int32_t lastPixel = 0;
    int64_t firstSector = 0;
    int64_t lastSector = 0;
    double sectorsPerPixel = 0;
    double pixelsPerSector = 0;
};

class CAreaSectionSet {
public:
    void Add(const CAreaSection& section) { m_sections.push_back(section); }
    void Clear() { m_sections.clear(); }
    int32_t Count() const { return static_cast<int32_t>(m_sections.size()); }
    const CAreaSection& At(int32_t i) const { return m_sections[static_cast<size_t>(i)]; }
    const std::vector<CAreaSection>& Sections() const { return m_sections; }
    // The overall bounds start at 0 and take the least first and the
    // greatest last pixel and sector of the sections.
    void RecomputeBounds();

    // The first section holding p answers; outside every section: the least
    // sector at or left of the least pixel, the greatest at or right of the
    // greatest, -1 in a gap between sections.
    int64_t PixelToSector(int32_t p) const;
    // As PixelToSector the other way round.
    int32_t SectorToPixel(int64_t s) const;
    int32_t SnapLeft(int32_t p) const;
    int32_t SnapRight(int32_t p) const;
    bool IsSectionStart(int64_t s) const;
    bool IsSectionEnd(int64_t s) const;
    bool ContainsPixel(int32_t p) const { return m_leastPixel <= p && p <= m_greatestPixel; }

    int32_t LeastPixel() const { return m_leastPixel; }
    int32_t GreatestPixel() const { return m_greatestPixel; }
    int64_t LeastSector() const { return m_leastSector; }
    int64_t GreatestSector() const { return m_greatestSector; }

private:
    std::vector<CAreaSection> m_sections;
    int32_t m_leastPixel = 0;
    int32_t m_greatestPixel = 0;
    int64_t m_leastSector = 0;
    int64_t m_greatestSector = 0;
};

} // namespace partview
