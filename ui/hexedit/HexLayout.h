#pragma once
// The geometry of the hex edit control, apart from its window: the three
// columns (offsets, hexadecimal digits, characters) for a character cell
// of w x h pixels, rows, the top line and its limits, where each digit
// stands, hit testing and the caret's steps.
//
//   offset column  0 .. 12w + 20      hex pane  12w + 20 .. 64w + 40
//   text pane      64w + 40 .. 80w + 60 (the total width)
//   header         h + 4 high, then a 2-pixel grid; rows h + 2 high
//   rows per page  (client height - header - 2) / (h + 2)
//   top line       0 .. line count - rows per page
//
// In a hex row the 32 digits stand at character positions 0, 1, 3, 4, ...,
// 21, 22 (bytes 0-7) and 28, 29, ..., 49, 50 (bytes 8-15); the dash
// between bytes 7 and 8 at 25. Cells are drawn 10 pixels inside their pane.
#include <cstdint>

struct HexRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool ContainsX(int x) const { return x >= left && x < right; }
};

struct HexPoint {
    int x = 0;
    int y = 0;
};

// Where the caret stands: a row of the page, a column in its pane (hex:
// digits 0..31; text: bytes 0..15) and the pane.
struct HexCaretPos {
    int row = 0;
    int column = 0;
    bool hex = true;

    int LastColumn() const { return hex ? 31 : 15; }
    int ByteColumn() const { return hex ? column / 2 : column; }
    bool IsHighDigit() const { return !hex || column % 2 == 0; }
    uint64_t Offset(int64_t top) const
    {
        return (static_cast<uint64_t>(top) + static_cast<uint64_t>(row)) * 16 + static_cast<uint64_t>(ByteColumn());
    }
    // Hex column c becomes text column c / 2; text column c hex column 2c.
    void TogglePane()
    {
        column = hex ? column / 2 : column * 2;
        hex = !hex;
    }
};

class CHexLayout {
public:
    // The digit mask of one hex row: '1' where a digit stands.
    static constexpr const char* kDigitMask = "110110110110110110110110000011011011011011011011011";
    static constexpr int kMaskLength = 51;
    static constexpr int kCellInset = 10;

    explicit CHexLayout(int64_t lineCount = 0) : m_lineCount(lineCount > 0 ? lineCount : 0) {}

    // The character cell; the columns follow, and the horizontal offset is
    // applied again.
    void SetCharSize(int w, int h);
    int CharWidth() const { return m_w; }
    int CharHeight() const { return m_h; }
    int HeaderHeight() const { return m_h + 4; }
    int RowHeight() const { return m_h + 2; }
    int TotalWidth() const { return 80 * m_w + 60; }

    // The area inside the scroll bars; the columns take its top and bottom.
    // A top line past the largest one comes back to it.
    void SetClientRect(const HexRect& client);
    const HexRect& GetClientRect() const { return m_client; }
    // The horizontal scroll position: the columns move left by it.
    void SetHorizontalOffset(int x);
    int GetHorizontalOffset() const { return m_xOffset; }
    const HexRect& OffsetColumn() const { return m_offset; }
    const HexRect& HexPane() const { return m_hexPane; }
    const HexRect& TextPane() const { return m_textPane; }

    int64_t GetLineCount() const { return m_lineCount; }
    int RowsPerPage() const;
    int64_t MaxTop() const;
    int64_t GetTop() const { return m_top; }
    // Sets the top line inside 0 .. MaxTop; returns it.
    int64_t SetTop(int64_t top);
    int64_t LineUp() { return SetTop(m_top - 1); }
    int64_t LineDown() { return SetTop(m_top + 1); }
    int64_t PageUp();
    int64_t PageDown();

    // The top of row r, and the row a y coordinate lies in (clamped to the page).
    int RowTop(int row) const { return m_client.top + HeaderHeight() + 2 + row * RowHeight(); }

    // The character position (0..50) of hex column c (0..31).
    static int DigitPosition(int hexColumn);
    // The hex column of a character position left of the click (the count of
    // digit positions among 0 .. n - 1, minus 1).
    static int HexColumnBefore(int n);

    // The caret's pixel position.
    HexPoint CaretPoint(const HexCaretPos& caret) const;
    // The cell under a client point; the caret's pane decides between the
    // panes and beyond them.
    HexCaretPos HitTest(int x, int y, bool caretInHex) const;

private:
    void PlaceColumns();

    int m_w = 8;
    int m_h = 16;
    HexRect m_client;
    int m_xOffset = 0;
    HexRect m_offset, m_hexPane, m_textPane;
    int64_t m_lineCount;
    int64_t m_top = 0;
};
