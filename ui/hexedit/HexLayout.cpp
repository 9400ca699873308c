/*
 * Turns the character cell, client area and scroll positions into column rectangles, and maps
 * between caret cells and pixels. The setters store their value and call PlaceColumns, so the
 * rectangles follow each change. Top line changes go through SetTop, which holds the value inside
 * 0 .. MaxTop. CaretPoint and HitTest read the resulting state and leave it unchanged.
 */
#include "ui/hexedit/HexLayout.h"

void CHexLayout::SetCharSize(int w, int h)
{
    // HitTest divides by the width, so neither measure may be 0.
    m_w = w > 0 ? w : 1;
    m_h = h > 0 ? h : 1;
    PlaceColumns();
}

void CHexLayout::PlaceColumns()
{
    // Scrolling right moves the columns left. Neighbours share an edge, so no pixel falls between
    // them: with w = 8 and no scrolling the edges are 0, 116, 552 and 700.
    const int x = -m_xOffset;
    m_offset = HexRect{x, m_client.top, x + 12 * m_w + 20, m_client.bottom};
    m_hexPane = HexRect{x + 12 * m_w + 20, m_client.top, x + 64 * m_w + 40, m_client.bottom};
    m_textPane = HexRect{x + 64 * m_w + 40, m_client.top, x + 80 * m_w + 60, m_client.bottom};
}

void CHexLayout::SetClientRect(const HexRect& client)
{
    m_client = client;
    PlaceColumns();
    // A taller area shows more rows and lowers MaxTop, so the top line is clamped again.
    SetTop(m_top);
}

void CHexLayout::SetHorizontalOffset(int x)
{
    m_xOffset = x > 0 ? x : 0;
    PlaceColumns();
}

int CHexLayout::RowsPerPage() const
{
    const int height = m_client.Height() - HeaderHeight() - 2;
    // Counts whole rows: a height of 398 with h = 16 leaves 376 pixels, which is 20 rows of 18. An
    // area too low for the header gives 0.
    return height > 0 ? height / RowHeight() : 0;
}

int64_t CHexLayout::MaxTop() const
{
    // Negative when the item is shorter than a page; the top line then stays at 0.
    const int64_t max = m_lineCount - RowsPerPage();
    return max > 0 ? max : 0;
}

int64_t CHexLayout::SetTop(int64_t top)
{
    const int64_t max = MaxTop();
    m_top = top < 0 ? 0 : (top > max ? max : top);
    return m_top;
}

int64_t CHexLayout::PageUp()
{
    const int64_t page = RowsPerPage();
    return SetTop(m_top > page ? m_top - page : 0);
}

int64_t CHexLayout::PageDown()
{
    return SetTop(m_top + RowsPerPage());
}

int CHexLayout::DigitPosition(int hexColumn)
{
    if (hexColumn < 0)
        hexColumn = 0;
    if (hexColumn > 31)
        hexColumn = 31;
    // Bytes 0-7 at 3k, 3k + 1; bytes 8-15 three positions further right.
    const int byte = hexColumn / 2;
    // Column 15 is the low digit of byte 7, at 21 + 1 = 22; column 16 starts byte 8, at 24 + 4 =
    // 28.
    return 3 * byte + hexColumn % 2 + (byte >= 8 ? 4 : 0);
}

int CHexLayout::HexColumnBefore(int n)
{
    // The hex pane is 52 cells wide inside its insets and the mask has 51, so a click at the far
    // right would otherwise read past the mask.
    if (n > kMaskLength)
        n = kMaskLength;
    int digits = 0;
    for (int i = 0; i < n; ++i)
        digits += kDigitMask[i] == '1';
    return digits > 0 ? digits - 1 : 0;
}

HexPoint CHexLayout::CaretPoint(const HexCaretPos& caret) const
{
    const HexRect& pane = caret.hex ? m_hexPane : m_textPane;
    const int position = caret.hex ? DigitPosition(caret.column) : caret.column;
    return HexPoint{pane.left + kCellInset + m_w * position, RowTop(caret.row)};
}

HexCaretPos CHexLayout::HitTest(int x, int y, bool caretInHex) const
{
    const int top = m_client.top + HeaderHeight() + 2;
    const HexRect h{m_hexPane.left + kCellInset, top, m_hexPane.right - kCellInset, m_client.bottom};
    const HexRect t{m_textPane.left + kCellInset, top, m_textPane.right - kCellInset, m_client.bottom};
    HexCaretPos hit;
    if (h.ContainsX(x)) {
        hit.hex = true;
        // A click on a gap picks the digit before it. With w = 8, 16 pixels into the pane gives n
        // = 3, the mask part 110 and column 1; 24 pixels gives n = 4 and column 2.
        hit.column = HexColumnBefore((x - h.left + 1) / m_w + 1);
    } else if (t.ContainsX(x)) {
        hit.hex = false;
        const int c = (x - t.left) / m_w;
        hit.column = c > 15 ? 15 : c;
    } else if (x < h.left) {
        hit.hex = true;
        hit.column = 0;
    } else if (x < t.left) {
        // Between the panes: the near edge of the caret's pane.
        hit.hex = caretInHex;
        hit.column = caretInHex ? 31 : 0;
    } else {
        hit.hex = caretInHex;
        hit.column = caretInHex ? 31 : 15;
    }
    if (y < h.top)
        hit.row = 0;
    else if (y < h.bottom)
        hit.row = (y - h.top) / RowHeight();
    else
        hit.row = h.Height() / RowHeight();
    // Clicks in a partly visible row, or below the page, go to the last whole row.
    const int rows = RowsPerPage();
    if (hit.row >= rows)
        hit.row = rows > 0 ? rows - 1 : 0;
    return hit;
}
