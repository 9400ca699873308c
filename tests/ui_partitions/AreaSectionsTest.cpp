// The sector-range selector's map: pixels to sectors in whole tracks of 63
// from the section's start, sectors to pixels, snapping to section edges,
// and the answers outside and between sections.
#include "ui/partitions/AreaSections.h"

#include <gtest/gtest.h>

#include <limits>

using partview::CAreaSection;
using partview::CAreaSectionSet;

namespace {

// The section runs from pixel 0 to 100 and sector 0 to 100000, so a pixel is worth 1000 sectors
// before rounding to tracks.
TEST(AreaSections, OneSectionPixelsSectorsAndSnap)
{
    // Pixel 50 lies at sector 50000, which is 793.6 tracks of 63, so 793 * 63 = 49959 is expected;
    // the last pixel gives 99981, not 100000. Pixels -1 and 101 lie outside and answer 0, the same
    // as a real first sector.
    const CAreaSection s(0, 0, 100, 100000);
    struct {
        int32_t pixel;
        int64_t sector;
    } const toSector[] = {{50, 49959}, {0, 0}, {100, 99981}, {1, 945}, {-1, 0}, {101, 0}};
    for (const auto& c : toSector)
        EXPECT_EQ(s.PixelToSector(c.pixel), c.sector) << "pixel " << c.pixel;
    // This direction rounds down to a pixel: sector 999 is still pixel 0 and 1000 is pixel 1.
    struct {
        int64_t sector;
        int32_t pixel;
    } const toPixel[] = {{50000, 50}, {0, 0}, {100000, 100}, {999, 0}, {1000, 1}, {100001, 0}, {-1, 0}};
    for (const auto& c : toPixel)
        EXPECT_EQ(s.SectorToPixel(c.sector), c.pixel) << "sector " << c.sector;
    // An edge pulls pixels less than 10 away: 9 goes to 0 but 10 stays, and 91 goes to 100 but 90
    // stays. Each direction looks at its own edge only, and -5, outside the section, comes back
    // unchanged.
    struct {
        int32_t in, left, right;
    } const snaps[] = {{9, 0, 9}, {10, 10, 10}, {0, 0, 0}, {90, 90, 90}, {91, 91, 100}, {100, 100, 100}, {-5, -5, -5}};
    for (const auto& c : snaps) {
        EXPECT_EQ(s.SnapLeft(c.in), c.left) << c.in;
        EXPECT_EQ(s.SnapRight(c.in), c.right) << c.in;
    }
}

TEST(AreaSections, TracksCountFromTheSectionStart)
{
    const CAreaSection s(10, 2048, 110, 2048 + 100000);
    for (int32_t p = 10; p <= 110; p += 7) {
        const int64_t sector = s.PixelToSector(p);
        // 2048 is no multiple of 63 (remainder 32), so tracks counted from sector 0 of the disk
        // would fail here.
        EXPECT_EQ((sector - 2048) % 63, 0) << p;
        EXPECT_GE(sector, 2048);
        EXPECT_LE(sector, 2048 + 100000);
    }
}

TEST(AreaSections, RatiosOfEmptySpans)
{
    // First and last pixel are equal, so the ratio has no divisor and is set to 0; the one pixel
    // then gives the first sector.
    const CAreaSection flat(5, 100, 5, 900); // one pixel wide
    EXPECT_EQ(flat.sectorsPerPixel, 0);
    EXPECT_EQ(flat.PixelToSector(5), 100);
    const CAreaSection none(0, 7, 50, 7); // one sector
    EXPECT_EQ(none.pixelsPerSector, 0);
    EXPECT_EQ(none.SectorToPixel(7), 0);
    const CAreaSection zero;
    EXPECT_EQ(zero.firstPixel, 0);
    EXPECT_EQ(zero.lastSector, 0);
}

TEST(AreaSections, HugeSpansDoNotOverflow)
{
    // Multiplying this many sectors by 1000 pixels does not fit 64 bits, so the map must scale
    // without that product.
    const int64_t big = std::numeric_limits<int64_t>::max() / 2;
    const CAreaSection s(0, 0, 1000, big);
    const int64_t sector = s.PixelToSector(1000);
    EXPECT_GE(sector, 0);
    EXPECT_LE(sector, big);
    // The last sector may land one pixel short, which leaves room for rounding in the ratio.
    EXPECT_GE(s.SectorToPixel(big), 999);
    EXPECT_LE(s.SectorToPixel(big), 1000);
    // The pixel span is 2^32 - 2, too wide for a 32-bit difference.
    const CAreaSection wide(std::numeric_limits<int32_t>::min() + 1, 0, std::numeric_limits<int32_t>::max(), 10);
    EXPECT_EQ(wide.SectorToPixel(10), std::numeric_limits<int32_t>::max());
}

TEST(AreaSections, SetAnswersOutsideBetweenAndInsideSections)
{
    CAreaSectionSet set;
    // A container's logical sections come before the container's own.
    set.Add(CAreaSection(0, 0, 40, 2047));
    set.Add(CAreaSection(60, 10000, 80, 20000));
    // The container covers pixels 80 to 200 and so also the logical section at 90 to 120. Lookups
    // take the earlier section, so adding the container first would hide the logical one.
    CAreaSection container(80, 20000, 200, 90000);
    container.container = true;
    set.Add(CAreaSection(90, 30000, 120, 40000));
    set.Add(container);
    set.RecomputeBounds();
    EXPECT_EQ(set.LeastPixel(), 0);
    EXPECT_EQ(set.GreatestPixel(), 200);
    EXPECT_EQ(set.GreatestSector(), 90000);

    EXPECT_EQ(set.PixelToSector(50), -1);        // in the gap
    EXPECT_EQ(set.PixelToSector(-3), 0);         // left of everything
    EXPECT_EQ(set.PixelToSector(250), 90000);    // right of everything
    // Pixel 80 ends one section and starts the container. The earlier one answers: 10000 sectors
    // hold 158 whole tracks, 158 * 63 = 9954.
    EXPECT_EQ(set.PixelToSector(80), 10000 + 9954); // shared edge: the earlier section
    EXPECT_EQ(set.PixelToSector(90), 30000);     // the logical answers inside its container
    // Sector 5000 lies between sections and gives -1, while 90001, past the last one, is held at
    // the greatest pixel.
    EXPECT_EQ(set.SectorToPixel(5000), -1);
    EXPECT_EQ(set.SectorToPixel(90001), 200);
    EXPECT_EQ(set.SectorToPixel(30000), 90);
    EXPECT_EQ(set.SnapLeft(65), 60);
    EXPECT_EQ(set.SnapRight(35), 40);
    EXPECT_EQ(set.SnapLeft(50), 50); // no section: unchanged
    EXPECT_TRUE(set.IsSectionStart(10000));
    EXPECT_TRUE(set.IsSectionEnd(40000));
    EXPECT_FALSE(set.IsSectionStart(10001));
    EXPECT_TRUE(set.ContainsPixel(0));
    EXPECT_FALSE(set.ContainsPixel(201));

    // An emptied set answers 0, not the -1 of a gap, once its bounds are recomputed.
    set.Clear();
    set.RecomputeBounds();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.PixelToSector(10), 0);
}

} // namespace
