// CHexEditXPCtrl: painting (through a memory DC) and the frame.
#include "ui/hexedit/win32/HexEditXPCtrl.h"

#include "ui/controls/HandlerHook.h"
#include "app/TextFormats.h"
#include "ui/hexedit/ViewContext.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each channel moves towards 255 by the given share of what is left, in whole numbers: 0 at 40
// percent becomes 102, while 255 stays as it is.
COLORREF Lighten(COLORREF c, int percent)
{
    auto ch = [&](int v) { return v + (255 - v) * percent / 100; };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// The counterpart towards black: 255 at 10 percent gives 255 - 25 = 230, and 0 stays 0.
COLORREF Darken(COLORREF c, int percent)
{
    auto ch = [&](int v) { return v - v * percent / 100; };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

struct Style {
    COLORREF text;
    COLORREF back;
};

// An opaque text call with no text fills the rectangle without a brush to create or free. It
// leaves the DC's background colour changed, so Text sets its own each time.
void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    ::SetBkColor(dc, colour);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// With opaque set, the characters bring their own background in s.back and cover what was drawn
// there before; otherwise only the glyphs are drawn.
void Text(HDC dc, int x, int y, const Style& s, const char* text, int n, bool opaque)
{
    ::SetTextColor(dc, s.text);
    ::SetBkColor(dc, s.back);
    ::SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    ::TextOutA(dc, x, y, text, n);
}

void HLine(HDC dc, int left, int right, int y, COLORREF colour)
{
    const RECT r{left, y, right, y + 1};
    Fill(dc, r, colour);
}

void VLine(HDC dc, int x, int top, int bottom, COLORREF colour)
{
    const RECT r{x, top, x + 1, bottom};
    Fill(dc, r, colour);
}

// The label of a block: the unit word with a colon, the number and a blank.
std::string BlockLabel(const std::u16string& unit, int64_t block)
{
    std::string word;
    // Colons are dropped because the format below adds one: "Sector:" and block 5 give "Sector: 5
    // ". Characters beyond ASCII become question marks, as the label is drawn with the ANSI calls.
    for (char16_t c : unit)
        if (c != u':')
            word += static_cast<char>(c < 128 ? c : '?');
    char text[64];
    std::snprintf(text, sizeof text, "%s: %" PRId64 " ", word.c_str(), block);
    return text;
}

} // namespace

LRESULT CHexEditXPCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnPaint");
    // Constructed before the size test, because only BeginPaint validates the update region;
    // returning without it would bring WM_PAINT back again and again.
    CPaintDC paint(m_hWnd);
    const CRect c = GetClientRect();
    if (c.Width() <= 0 || c.Height() <= 0)
        return 0;
    CMemoryDC memory(c.Width(), c.Height());
    // The whole picture is built in memory and copied in one step, so the fill and the text over
    // it are never seen separately.
    PaintHexView(memory);
    ::BitBlt(paint, 0, 0, c.Width(), c.Height(), memory, 0, 0, SRCCOPY);
    return 0;
}

LRESULT CHexEditXPCtrl::OnNcPaint(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnNcPaint");
    // The default painting comes first (scroll bars among it), so that the frame lies on top of
    // it.
    DefWindowProc(msg, wParam, lParam);
    HDC dc = ::GetWindowDC(m_hWnd);
    if (!dc)
        return 0;
    // A window DC has its origin at the window's own corner, so the screen rectangle is moved to
    // 0,0.
    RECT r;
    ::GetWindowRect(m_hWnd, &r);
    ::OffsetRect(&r, -r.left, -r.top);
    const COLORREF frame = IsWindowEnabled() ? m_colours.frame : Darken(m_colours.frame, 30);
    CBrush brush(::CreateSolidBrush(frame));
    // FrameRect draws one pixel, so two nested frames make a border two pixels wide.
    for (int i = 0; i < 2; ++i) {
        ::FrameRect(dc, &r, brush);
        ::InflateRect(&r, -1, -1);
    }
    ::ReleaseDC(m_hWnd, dc);
    return 0;
}

void CHexEditXPCtrl::PaintHexView(HDC dc)
{
    const CRect client = GetClientRect();
    const bool enabled = IsWindowEnabled() != FALSE;
    COLORREF background = m_colours.background, text = m_colours.text, changed = m_colours.changed;
    COLORREF offset = m_colours.offset, selection = m_colours.selection, selectedText = m_colours.selectedText;
    COLORREF separator = m_colours.separator;
    // Both adjustments add up when the control is read-only and disabled: black text goes from 0
    // to 102 here and to 147 below.
    if (m_readOnly) {
        text = Lighten(text, 40);
        changed = Lighten(changed, 40);
    }
    COLORREF caretBack = Darken(background, 10);
    if (!enabled) {
        // Taken from the background before the next line darkens that too. With white, the caret
        // cell gets 153 and the background 204, so the two stay distinct.
        caretBack = Darken(background, 40);
        background = Darken(background, 20);
        selection = Darken(selection, 30);
        text = Lighten(text, 30);
        selectedText = Lighten(selectedText, 30);
        offset = Lighten(offset, 30);
        changed = Lighten(changed, 30);
        separator = 0x7E7E7E;
    }
    // Filled before the test for a context, so that a control without an item still shows a clean
    // background.
    Fill(dc, client, background);
    if (!m_context)
        return;

    const Style normal{text, background}, changedStyle{changed, background},
        caretStyle{text, caretBack}, selected{selectedText, selection}, selectedChanged{changed, selection},
        separatorStyle{separator, background};
    CFont font(::CreateFontW(m_fontSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, m_fontFace.c_str()));
    // Declared after the font and so destroyed before it; GDI must not delete a font that is still
    // selected.
    CSelectObject selectFont(dc, font);

    const CHexLayout& L = m_layout;
    const int w = L.CharWidth(), h = L.CharHeight();
    const HexRect& area = L.GetClientRect();
    const HexRect& offCol = L.OffsetColumn();
    const HexRect& hexPane = L.HexPane();
    const HexRect& textPane = L.TextPane();

    // Header.
    {
        RECT r{offCol.left, 2, offCol.right, L.HeaderHeight()};
        ::SetTextColor(dc, text);
        ::SetBkMode(dc, TRANSPARENT);
        ::DrawTextW(dc, L"Offset", -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        // The spacing has to match the cells below: two digits and a blank each, with four more
        // blanks before the ninth, which starts at character 28.
        const char* header = m_hexOffsets ? " 0  1  2  3  4  5  6  7      8  9  A  B  C  D  E  F"
                                          : "00 01 02 03 04 05 06 07     08 09 10 11 12 13 14 15";
        Text(dc, hexPane.left + CHexLayout::kCellInset, 2, normal, header, static_cast<int>(std::strlen(header)),
             false);
    }

    const int rows = L.RowsPerPage();
    const int64_t top = L.GetTop();
    const int64_t lineCount = m_context->GetLineCount();
    const bool selectionExists = m_context->GetSelectionRawLength() != 0;
    int64_t previousBlock = -1;
    bool pending = false;
    for (int r = 0; r < rows && top + r < lineCount; ++r) {
        const int64_t line = top + r;
        const int y = L.RowTop(r);
        HexLineState state = HexLineState::Ready;
        HexLinePtr l = m_context->GetLine(line, &state);
        pending = pending || state == HexLineState::Pending;
        const int bytes = static_cast<int>(m_context->GetLineByteCount(line));

        // Where a new block begins (readable or not): a separator and its label.
        {
            const int64_t block = line / m_context->GetLinesPerBlock();
            // The first visible row gets neither line nor label, even when a block begins there.
            if (r > 0 && block != previousBlock) {
                HLine(dc, area.left, area.right, y - 1, separator);
                const std::string label = BlockLabel(m_context->GetUnitLabel(), block);
                SIZE extent{0, 0};
                ::GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &extent);
                if (extent.cx < area.right - L.TotalWidth())
                    Text(dc, area.right - 24 - extent.cx, y, separatorStyle, label.c_str(),
                         static_cast<int>(label.size()), false);
            }
            previousBlock = block;
        }

        // The line's own offset, also where its bytes cannot be read.
        {
            const uint64_t lineOffset = static_cast<uint64_t>(line) * 16;
            std::string number;
            if (m_hexOffsets) {
                number = FormatOffsetHex(lineOffset, 4);
            } else {
                char digits[32];
                std::snprintf(digits, sizeof digits, "%08" PRIu64, lineOffset);
                number = digits;
            }
            RECT box{offCol.left, y, offCol.right - 10, area.bottom};
            ::SetTextColor(dc, offset);
            ::SetBkMode(dc, TRANSPARENT);
            ::DrawTextA(dc, number.c_str(), static_cast<int>(number.size()), &box,
                        DT_RIGHT | DT_SINGLELINE | DT_TOP | DT_NOPREFIX);
        }

        const int hexLeft = hexPane.left + CHexLayout::kCellInset;
        const int textLeft = textPane.left + CHexLayout::kCellInset;
        // The eight left cells end at character 22 and the ninth starts at 28, so 25 is the middle
        // of the gap.
        Text(dc, hexLeft + 25 * w, y, normal, "-", 1, false);
        for (int k = 0; k < bytes; ++k) {
            const uint64_t at = static_cast<uint64_t>(line) * 16 + static_cast<uint64_t>(k);
            const int x = hexLeft + 3 * w * k + (k >= 8 ? 4 * w : 0);
            // The line pointer may be null when its bytes are pending or unreadable; its cells are
            // still drawn, but never as changed.
            const bool isChanged = l && l->IsChanged(k);
            const bool inSelection = selectionExists && m_context->IsSelected(at);
            Style style = normal;
            if (inSelection) {
                style = isChanged ? selectedChanged : selected;
                // The gap is filled only if the next byte on this line is selected too, so the
                // selection colour ends with its last byte.
                const bool nextSelected = k < 15 && k + 1 < bytes && m_context->IsSelected(at + 1);
                if (nextSelected) {
                    // After byte 7 the fill reaches exactly to the ninth cell. Elsewhere it runs
                    // one character into the next cell, whose opaque text then covers it.
                    RECT gap{x + 2 * w, y, x + (k == 7 ? 7 : 4) * w, y + h - 1};
                    Fill(dc, gap, selection);
                    // The fill has just covered the dash, so it is drawn again in the selection's
                    // colours.
                    if (k == 7)
                        Text(dc, hexLeft + 25 * w, y, selected, "-", 1, false);
                }
            } else if (!Dragging() && r == m_caret.row && k == m_caret.ByteColumn()) {
                // The caret's shade yields to a selection and is left out during a drag, but it
                // takes precedence over the colour of a changed byte.
                style = caretStyle;
            } else if (isChanged) {
                style = changedStyle;
            }
            // Blanks stay in place for a line that is still pending.
            char digits[3] = {' ', ' ', 0};
            char shown = ' ';
            if (l) {
                FormatHexByteA(digits, l->GetByte(k));
                shown = ShownChar(l->GetByte(k));
            } else if (state == HexLineState::Unreadable) {
                // Not bytes that look read.
                digits[0] = digits[1] = '?';
                shown = '?';
            }
            Text(dc, x, y, style, digits, 2, true);
            Text(dc, textLeft + w * k, y, style, &shown, 1, true);
        }
    }

    // Grid.
    HLine(dc, area.left, area.right, area.top + L.HeaderHeight(), separator);
    HLine(dc, area.left, area.right, area.top + L.HeaderHeight() + 2, separator);
    VLine(dc, offCol.right, area.top, area.bottom, separator);
    VLine(dc, hexPane.right, area.top, area.bottom, separator);
    VLine(dc, textPane.right, area.top, area.bottom, separator);

    // The flag keeps later paints from restarting the timer while lines are still pending, which
    // would put off its first tick each time.
    if (pending && !m_pendingShown && m_hWnd) {
        m_pendingShown = true;
        ::SetTimer(m_hWnd, kPendingTimer, 100, nullptr);
    }
}
