// The device area selector's ranges: the allowed range of a device, ranges
// reported after drags (ends past the device or in a gap between sections),
// typed sequences in the two edits with their warnings, and the span the
// unallocated view shows.
#include "ui/partitions/AreaRangeRules.h"
#include "ui/partitions/MarkerDrag.h"

#include <gtest/gtest.h>

#include <string>

using partview::AreaEdit;
using partview::AreaWarning;
using partview::CAreaSection;
using partview::CAreaSectionSet;
using partview::sSectorRange;

namespace partview {
inline std::ostream& operator<<(std::ostream& os, const sSectorRange& r) { return os << r.first << ".." << r.last; }
} // namespace partview

namespace {

TEST(AreaRangeRules, AllowedRangeIsTheDevicesSectors)
{
    EXPECT_EQ(partview::AllowedRange(1000000), (sSectorRange{0, 999999}));
    EXPECT_EQ(partview::AllowedRange(1), (sSectorRange{0, 0}));
    EXPECT_EQ(partview::AllowedRange(0), (sSectorRange{0, 0}));
    EXPECT_EQ(partview::AllowedRange(-5), (sSectorRange{0, 0}));
}

TEST(AreaRangeRules, ReportedRangesStayInsideTheDevice)
{
    const sSectorRange allowed{0, 999999};
    const sSectorRange previous{2048, 500000};
    const struct {
        sSectorRange reported, settled;
    } cases[] = {
        {{4096, 600000}, {4096, 600000}},    // inside: as reported
        {{0, 999999}, {0, 999999}},          // the whole device
        {{0, 1000000}, {0, 999999}},         // one past the end (a box's end, the map's greatest)
        {{0, 5000000}, {0, 999999}},
        {{-1, 600000}, {2048, 600000}},      // first marker in a gap
        {{4096, -1}, {4096, 500000}},        // last marker in a gap
        {{-1, -1}, {2048, 500000}},
        {{700000, 600000}, {2048, 500000}},  // first past last: the previous range
        {{1000000, 1000000}, {999999, 999999}},
        {{63, 63}, {63, 63}},                // both in one small section's track
    };
    for (const auto& c : cases)
        EXPECT_EQ(partview::SettleReportedRange(c.reported, previous, allowed), c.settled) << c.reported;
    // A previous range outside a smaller device is clamped too.
    EXPECT_EQ(partview::SettleReportedRange({-1, -1}, {0, 5000}, {0, 99}), (sSectorRange{0, 99}));
}

// Typed sequences: each step types into one edit with both texts as they
// then stand; an accepted step becomes the current range.
TEST(AreaRangeRules, TypedSequences)
{
    const sSectorRange allowed{0, 999999};
    struct Step {
        AreaEdit edit;
        const char16_t* first;
        const char16_t* last;
        bool accepted;
        const char16_t* warning; // empty when accepted
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        sSectorRange end;
    } sequences[] = {
        {"first equal to last, then corrected",
         {{AreaEdit::first, u"999999", u"999999", false,
           u"WARNING! The minimum amount allowed within 0 and 999999."},
          {AreaEdit::first, u"99999", u"999999", true, u""}},
         {99999, 999999}},
        {"last past the device, then corrected",
         {{AreaEdit::last, u"0", u"1000000", false, u"WARNING! The maximum amount allowed within 0 and 999999."},
          {AreaEdit::last, u"0", u"100000", true, u""}},
         {0, 100000}},
        // A refused last left in its edit does not go out with the next first.
        {"refused last kept while the first is typed",
         {{AreaEdit::last, u"0", u"2000000", false, u"WARNING! The maximum amount allowed within 0 and 999999."},
          {AreaEdit::first, u"100", u"2000000", false, u"WARNING! The maximum amount allowed within 0 and 999999."},
          {AreaEdit::last, u"100", u"5000", true, u""}},
         {100, 5000}},
        {"refused first kept while the last is typed",
         {{AreaEdit::first, u"-5", u"999999", false, u"WARNING! The minimum amount allowed within 0 and 999999."},
          {AreaEdit::last, u"-5", u"5000", false, u"WARNING! The minimum amount allowed within 0 and 999999."},
          {AreaEdit::first, u"10", u"5000", true, u""}},
         {10, 5000}},
        {"the warning names the current range",
         {{AreaEdit::first, u"10", u"5000", true, u""},
          {AreaEdit::last, u"10", u"9", false, u"WARNING! The maximum amount allowed within 10 and 999999."},
          {AreaEdit::first, u"6000", u"5000", false, u"WARNING! The minimum amount allowed within 0 and 5000."}},
         {10, 5000}},
        {"texts that are no sector numbers",
         {{AreaEdit::first, u"", u"999999", false, u"WARNING! The minimum amount allowed within 0 and 999999."},
          {AreaEdit::first, u"12ab", u"999999", false, u"WARNING! The minimum amount allowed within 0 and 999999."},
          {AreaEdit::first, u"99999999999999999999", u"999999", false,
           u"WARNING! The minimum amount allowed within 0 and 999999."},
          {AreaEdit::last, u"0", u"9223372036854775807", false,
           u"WARNING! The maximum amount allowed within 0 and 999999."},
          {AreaEdit::last, u"0", u"18446744073709551615", false,
           u"WARNING! The maximum amount allowed within 0 and 999999."},
          {AreaEdit::last, u"0", u" 999999 ", true, u""}},
         {0, 999999}},
        {"the smallest range", {{AreaEdit::last, u"0", u"1", true, u""}}, {0, 1}},
    };
    for (const auto& seq : sequences) {
        sSectorRange current = allowed;
        for (size_t i = 0; i < seq.steps.size(); ++i) {
            const Step& s = seq.steps[i];
            const partview::sTypedRange check = partview::CheckTypedRange(s.first, s.last, s.edit, allowed, current);
            EXPECT_EQ(check.accepted, s.accepted) << seq.name << ", step " << i;
            EXPECT_EQ(partview::AreaWarningText(check), std::u16string(s.warning)) << seq.name << ", step " << i;
            if (check.accepted) {
                EXPECT_EQ(check.warning, AreaWarning::none);
                current = check.range;
            }
        }
        EXPECT_EQ(current, seq.end) << seq.name;
    }
}

// A map as a disk bar writes it: a leading section, a partition box and a
// free box at the end whose end is one past the device's last sector.
CAreaSectionSet BarMap(int64_t total)
{
    CAreaSectionSet set;
    set.Add(CAreaSection(0, 0, 4, 2047));
    set.Add(CAreaSection(3, 2048, 100, 18432));
    CAreaSection free(100, 18432, 280, total);
    free.free = true;
    set.Add(free);
    set.RecomputeBounds();
    return set;
}

TEST(AreaRangeRules, DraggedEndsGiveSectorsOfTheDevice)
{
    // The free box holds whole tracks: its last pixel maps to one past the end.
    const int64_t total = 18432 + 63 * 3000;
    const sSectorRange allowed = partview::AllowedRange(total);
    const CAreaSectionSet map = BarMap(total);
    const int32_t barWidth = 281;
    const sSectorRange start{0, total - 1};
    const struct {
        const char* name;
        bool second;
        int32_t pointer, other;
        int32_t pixel;
        int64_t mapSector;
        bool edge;
        int64_t settled;
    } cases[] = {
        {"second past the bar's end", true, 400, 0, 281, total, false, total - 1},
        {"second onto the last box's end", true, 275, 0, 280, total, true, total - 1},
        {"second inside the free box", true, 190, 0, 190, 18432 + 94500, false, 18432 + 94500},
        {"second kept 20 pixels from the first", true, 10, 150, 170, 18432 + 63 * 1166, false, 18432 + 63 * 1166},
        {"first left of the bar", false, -30, 281, 0, 0, true, 0},
        // The pixel a box shares with the leading section is the earlier one's.
        {"first snapped to the partition's left edge", false, 8, 281, 3, 1512, true, 1512},
        {"first inside the partition", false, 50, 281, 50, 2048 + 63 * 126, false, 2048 + 63 * 126},
        {"first kept 20 pixels from the second", false, 279, 200, 180, 18432 + 63 * 1333, false, 18432 + 63 * 1333},
    };
    for (const auto& c : cases) {
        const partview::sMarkerMove move = c.second ? partview::MoveSecondMarker(map, c.pointer, barWidth, c.other)
                                                    : partview::MoveFirstMarker(map, c.pointer, c.other);
        EXPECT_EQ(move.pixel, c.pixel) << c.name;
        EXPECT_EQ(move.sector, c.mapSector) << c.name;
        EXPECT_EQ(move.edge, c.edge) << c.name;
        const sSectorRange reported = c.second ? sSectorRange{start.first, move.sector}
                                               : sSectorRange{move.sector, start.last};
        const sSectorRange settled = partview::SettleReportedRange(reported, start, allowed);
        EXPECT_EQ(c.second ? settled.last : settled.first, c.settled) << c.name;
        EXPECT_LE(settled.last, total - 1) << c.name;
    }
}

TEST(AreaRangeRules, AMarkerInAGapKeepsItsSector)
{
    CAreaSectionSet map;
    map.Add(CAreaSection(0, 0, 100, 1000));
    map.Add(CAreaSection(120, 1001, 200, 2000));
    map.RecomputeBounds();
    const partview::sMarkerMove first = partview::MoveFirstMarker(map, 110, 200);
    EXPECT_EQ(first.sector, -1);
    const sSectorRange previous{0, 2000};
    EXPECT_EQ(partview::SettleReportedRange({first.sector, 2000}, previous, {0, 2000}), previous);
    const partview::sMarkerMove second = partview::MoveSecondMarker(map, 110, 200, 0);
    EXPECT_EQ(second.sector, -1);
    EXPECT_EQ(partview::SettleReportedRange({0, second.sector}, {0, 1500}, {0, 2000}), (sSectorRange{0, 1500}));
}

TEST(AreaRangeRules, UnallocatedSpanFromTheFirstToTheLastFreeSection)
{
    const int64_t total = 262144;
    const sSectorRange allowed = partview::AllowedRange(total);
    sSectorRange span;
    CAreaSectionSet none;
    none.Add(CAreaSection(0, 0, 100, total));
    EXPECT_FALSE(partview::UnallocatedSpan(none, allowed, span));

    CAreaSectionSet set;
    set.Add(CAreaSection(0, 0, 4, 2047));
    CAreaSection a(3, 2048, 50, 10000);
    a.free = true;
    set.Add(a);
    set.Add(CAreaSection(50, 10000, 150, 200000));
    CAreaSection b(150, 200000, 280, total);
    b.free = true;
    set.Add(b);
    ASSERT_TRUE(partview::UnallocatedSpan(set, allowed, span));
    // B2 is one past the device: the edit shows the last sector.
    EXPECT_EQ(span, (sSectorRange{2048, total - 1}));
}

} // namespace
