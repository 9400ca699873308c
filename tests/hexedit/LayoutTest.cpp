// The control's geometry: columns, rows, the top line, digit positions and
// hit testing.
#include "ui/hexedit/HexLayout.h"

#include <gtest/gtest.h>

namespace {

// Checks the pixel and line arithmetic of the hex control's layout against hand-computed numbers.
// The helper fixes an 8 by 16 pixel character before it sets the client rectangle, so expected
// positions can stand as plain numbers. The tests then query the layout it returns, or move its
// top line, resize it or scroll it sideways and query it again.
CHexLayout Layout(int64_t lines, int height, int width = 800)
{
    CHexLayout l(lines);
    l.SetCharSize(8, 16);
    l.SetClientRect(HexRect{0, 0, width, height});
    return l;
}

} // namespace

TEST(HexLayout, ColumnsRowsAndTheLastTopLine)
{
    CHexLayout l = Layout(32000, 400);
    EXPECT_EQ(l.OffsetColumn().left, 0);
    EXPECT_EQ(l.OffsetColumn().right, 116);
    EXPECT_EQ(l.HexPane().left, 116);
    EXPECT_EQ(l.HexPane().right, 552);
    EXPECT_EQ(l.TextPane().left, 552);
    EXPECT_EQ(l.TextPane().right, 700);
    EXPECT_EQ(l.TotalWidth(), 700);
    EXPECT_EQ(l.HeaderHeight(), 20);
    EXPECT_EQ(l.RowHeight(), 18);
    // The header takes 20 of the 400 pixels and a row takes 18, so 380 / 18 leaves 21 whole rows.
    // The last top line is therefore 32000 - 21 = 31979.
    EXPECT_EQ(l.RowsPerPage(), 21);
    EXPECT_EQ(l.MaxTop(), 31979);
    EXPECT_EQ(l.SetTop(1 << 30), 31979);
    EXPECT_EQ(l.SetTop(-5), 0);
    // Paging.
    l.SetTop(30);
    EXPECT_EQ(l.PageUp(), 9);
    EXPECT_EQ(l.PageUp(), 0);
    l.SetTop(31970);
    EXPECT_EQ(l.PageDown(), 31979);
    // A short item never scrolls.
    CHexLayout shortItem = Layout(5, 400);
    EXPECT_EQ(shortItem.MaxTop(), 0);
    // No room: no rows.
    EXPECT_EQ(Layout(100, 21).RowsPerPage(), 0);
    // Shrinking the client keeps the top inside its range.
    CHexLayout grow = Layout(100, 400);
    // With 21 rows the largest top for 100 lines is 79. At 800 pixels 43 rows fit and the largest
    // top falls to 57, so the resize itself has to pull the top back.
    grow.SetTop(79);
    grow.SetClientRect(HexRect{0, 0, 800, 800});
    EXPECT_EQ(grow.GetTop(), grow.MaxTop());
}

TEST(HexLayout, DigitPositionsAndHits)
{
    EXPECT_EQ(CHexLayout::DigitPosition(0), 0);
    EXPECT_EQ(CHexLayout::DigitPosition(1), 1);
    EXPECT_EQ(CHexLayout::DigitPosition(2), 3);
    EXPECT_EQ(CHexLayout::DigitPosition(15), 22);
    // A byte takes three positions and the eighth byte is followed by four more: column 16 is the
    // high digit of byte 8, at 8 * 3 + 4 = 28.
    EXPECT_EQ(CHexLayout::DigitPosition(16), 28);
    EXPECT_EQ(CHexLayout::DigitPosition(31), 50);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(CHexLayout::kDigitMask[CHexLayout::DigitPosition(c)], '1') << c;

    CHexLayout l = Layout(1000, 400);
    const int x0 = l.HexPane().left + CHexLayout::kCellInset;
    const int y = l.RowTop(3) + 4;
    struct Case {
        int position;
        int column;
    };
    // A gap belongs to the digit on its left: position 2 gives column 1, and 25, in the middle
    // gap, gives 15.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {25, 15}, {28, 16}, {50, 31}};
    for (const Case& c : cases) {
        const HexCaretPos hit = l.HitTest(x0 + c.position * 8 + 1, y, true);
        EXPECT_TRUE(hit.hex);
        EXPECT_EQ(hit.column, c.column) << "position " << c.position;
        EXPECT_EQ(hit.row, 3);
    }
    // The text pane, and the places between and beyond the panes.
    const int t0 = l.TextPane().left + CHexLayout::kCellInset;
    HexCaretPos hit = l.HitTest(t0 + 5 * 8 + 2, y, true);
    EXPECT_FALSE(hit.hex);
    EXPECT_EQ(hit.column, 5);
    EXPECT_EQ(l.HitTest(2, y, false).column, 0);
    EXPECT_TRUE(l.HitTest(2, y, false).hex);
    // The last argument decides this strip: true gives the last hex digit, false the first text
    // column.
    EXPECT_EQ(l.HitTest(t0 - 3, y, true).column, 31);
    EXPECT_EQ(l.HitTest(t0 - 3, y, false).column, 0);
    EXPECT_FALSE(l.HitTest(t0 - 3, y, false).hex);
    EXPECT_EQ(l.HitTest(l.TextPane().right + 30, y, false).column, 15);
    // Above the rows: row 0; below them: the last row.
    EXPECT_EQ(l.HitTest(x0, 3, true).row, 0);
    EXPECT_EQ(l.HitTest(x0, 399, true).row, l.RowsPerPage() - 1);
}

TEST(HexLayout, CaretPointsAndPanes)
{
    CHexLayout l = Layout(1000, 400);
    HexCaretPos caret;
    caret.row = 2;
    caret.column = 16;
    const HexPoint p = l.CaretPoint(caret);
    EXPECT_EQ(p.x, 116 + 10 + 8 * 28);
    EXPECT_EQ(p.y, 20 + 2 + 2 * 18);
    caret.TogglePane();
    EXPECT_FALSE(caret.hex);
    // Hex columns count digits and text columns count bytes, so 16 becomes 16 / 2 = 8.
    EXPECT_EQ(caret.column, 8);
    caret.TogglePane();
    EXPECT_EQ(caret.column, 16);
    EXPECT_EQ(caret.Offset(10), 12u * 16 + 8);
    // Scrolled to the right, every column moves left.
    l.SetHorizontalOffset(50);
    EXPECT_EQ(l.HexPane().left, 66);
}
