// The bars' colour arithmetic and the bar list's scroll offsets.
#include "ui/partitions/ListScroll.h"
#include "ui/partitions/PaintColours.h"

#include <gtest/gtest.h>

using namespace partview;

namespace {

TEST(PaintColours, DarkerLighterGreyed)
{
    EXPECT_EQ(Darker(Rgb(240, 240, 240), 10), Rgb(216, 216, 216));  // a selected bar
    EXPECT_EQ(Darker(Rgb(240, 240, 240), 20), Rgb(192, 192, 192));  // a selected box
    EXPECT_EQ(Lighter(Rgb(0, 0, 180), 30), Rgb(76, 76, 202));        // its strip
    EXPECT_EQ(Lighter(Rgb(240, 240, 240), 70), Rgb(250, 250, 250));  // a disabled bar
    EXPECT_EQ(Greyed(Rgb(0, 250, 0)), Rgb(180, 180, 180));
    EXPECT_EQ(Greyed(Rgb(255, 255, 255)), Rgb(255, 255, 255));      // never past white
    EXPECT_EQ(Red(Rgb(1, 2, 3)), 1u);
    EXPECT_EQ(Blue(Rgb(1, 2, 3)), 3u);
}

TEST(ListScroll, RowsComeIntoViewWithTheLeastMovement)
{
    // 10 rows of 56 pixels, 200 pixels shown.
    EXPECT_EQ(RowScrollOffset(9, 56, 0, 200), 360);
    EXPECT_EQ(RowScrollOffset(0, 56, 360, 200), 0);
    EXPECT_EQ(RowScrollOffset(5, 56, 200, 200), 200); // already shown
    EXPECT_EQ(RowScrollOffset(3, 56, 0, 200), 24);
    EXPECT_EQ(RowScrollOffset(0, 56, 0, 30), 26);     // a row taller than the view: its bottom
}

} // namespace
