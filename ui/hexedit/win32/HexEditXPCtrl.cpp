// CHexEditXPCtrl: creation, the view context, fonts, listeners, layout,
// scrolling and where the caret stands.
#include "ui/hexedit/win32/HexEditXPCtrl.h"

#include "ui/controls/HandlerHook.h"
#include "ui/hexedit/ViewContext.h"

#include <algorithm>

// One flag for all hex controls, as the static is shared. While it is set, PlaceSystemCaret moves
// the caret but does not show it.
bool& CHexEditXPCtrl::Dragging()
{
    static bool dragging = false;
    return dragging;
}

// Also shared by all controls. OnCreate overwrites it with the system's wheel setting; 3 remains
// if that query fails.
int& CHexEditXPCtrl::WheelStep()
{
    static int step = 3;
    return step;
}

CHexEditXPCtrl::CHexEditXPCtrl() = default;

CHexEditXPCtrl::~CHexEditXPCtrl()
{
    // The window goes while the members are still alive, because destroying it runs OnDestroy on
    // this object. That normally removes the message filter; the check below catches one still
    // registered, which would leave the loop a dangling pointer.
    if (m_hWnd)
        DestroyWindow();
    if (m_filterRegistered) {
        if (CMessageLoop* loop = g_Module.GetMessageLoop())
            loop->RemoveMessageFilter(this);
    }
}

HWND CHexEditXPCtrl::Create(HWND parent, const RECT& rect, UINT id)
{
    return CWindowImpl<CHexEditXPCtrl>::Create(parent, &rect, nullptr,
                                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER,
                                                0, id);
}

LRESULT CHexEditXPCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnCreate");
    const RECT none{0, 0, 0, 0};
    // Both bars start with empty rectangles; UpdateLayout places them, so they must exist before
    // SetFontSize below reaches it. The horizontal one stays hidden until the text is wider than
    // the window.
    m_vbar.Create(m_hWnd, none, SBS_VERT, kVerticalBarId);
    ::ShowWindow(m_vbar, SW_SHOW);
    m_hbar = ::CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | SBS_HORZ, 0, 0, 0, 0, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kHorizontalBarId)),
                               g_Module.GetModuleInstance(), nullptr);
    m_layout = CHexLayout(0);
    SetFontSize(m_fontSize);
    UINT lines = 3;
    if (::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0))
        WheelStep() = static_cast<int>(lines);
    if (CMessageLoop* loop = g_Module.GetMessageLoop()) {
        // The loop keeps a plain pointer to this object, so the flag records that it has to be
        // taken out again.
        loop->AddMessageFilter(this);
        m_filterRegistered = true;
    }
    // Empty and disabled until a view context comes.
    EnableWindow(FALSE);
    return 0;
}

LRESULT CHexEditXPCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The message goes on to the default handling after this cleanup.
    handled = FALSE;
    // What the window leaves behind goes first, whatever follows.
    if (m_filterRegistered) {
        if (CMessageLoop* loop = g_Module.GetMessageLoop())
            loop->RemoveMessageFilter(this);
        m_filterRegistered = false;
    }
    ::KillTimer(m_hWnd, kPendingTimer);
    m_systemCaret.Destroy();
    // The context is detached and forgotten, not deleted: this control does not own it.
    m_editing.Attach(nullptr);
    m_context = nullptr;
    HandlerCheckpoint("CHexEditXPCtrl::OnDestroy");
    return 0;
}

// ---- the view --------------------------------------------------------------------

void CHexEditXPCtrl::AttachContext(CViewContext* context)
{
    m_context = context;
    if (!context) {
        m_editing.Attach(nullptr);
        // A layout of zero lines replaces the old one, so nothing still refers to lines of the
        // previous context.
        m_layout = CHexLayout(0);
        UpdateLayout();
        m_vbar.SetRange(0);
        if (m_hWnd) {
            EnableWindow(FALSE);
            Repaint();
        }
        return;
    }
    // The new layout knows only its line count, so the client rectangle and the horizontal offset
    // are carried over from the old one.
    const HexRect client = m_layout.GetClientRect();
    const int xOffset = m_layout.GetHorizontalOffset();
    m_layout = CHexLayout(context->GetLineCount());
    m_layout.SetClientRect(client);
    m_layout.SetHorizontalOffset(xOffset);
    m_caret = HexCaretPos();
    m_editing.Attach(context);
    NotifyListeners(WM_HEX_CONTEXT_ATTACHED, 0, 0);
    // The new layout has no measured cell size yet; this measures the font again and passes the
    // size on before rows are counted.
    SetFontSize(m_fontSize);
    m_vbar.SetRange(static_cast<uint64_t>(context->GetLineCount()));
    m_vbar.SetPos(0);
    m_layout.SetTop(0);
    m_caret = HexCaretPos();
    EnableWindow(TRUE);
    UpdateLayout();
    ClampCaret();
    PlaceSystemCaret();
    NotifyListeners(WM_HEX_MODE_CHANGED, m_readOnly, 0);
    // Sent last, when top, caret and layout agree, so listeners read the cell that is really
    // shown.
    NotifyCaretCell();
    Repaint();
}

void CHexEditXPCtrl::SetFontSize(int size)
{
    // Sizes outside what a cell can be drawn in come back to the nearest.
    m_fontSize = std::clamp(size, 6, 72);
    CFont font(::CreateFontW(m_fontSize, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, m_fontFace.c_str()));
    // Fallback when there is no window or no font, or the metrics fail: a size of 12 gives a cell
    // 6 wide and 12 high.
    int w = m_fontSize / 2, h = m_fontSize;
    if (m_hWnd && !font.IsNull()) {
        CClientDC dc(m_hWnd);
        CSelectObject select(dc, font);
        TEXTMETRICW tm{};
        if (::GetTextMetricsW(dc, &tm)) {
            w = tm.tmAveCharWidth - tm.tmOverhang;
            h = tm.tmHeight;
        }
    }
    // At least one pixel each way, so a cell never has zero width or height.
    m_layout.SetCharSize(std::max(w, 1), std::max(h, 1));
    // A system caret's size is fixed when it is made, so a new cell size needs a new caret.
    if (m_systemCaret.Exists())
        CreateSystemCaret();
    // Without a window only the size is kept; OnCreate calls this method again and measures then.
    if (!m_hWnd)
        return;
    UpdateLayout();
    Repaint();
    ::SendMessageW(GetParent(), WM_HEX_MODE_CHANGED, 0, 0);
}

void CHexEditXPCtrl::SetFontFace(const std::wstring& face)
{
    m_fontFace = face.empty() ? std::wstring(L"Courier") : face;
    // Rebuilds at the unchanged size, which measures the new face and redraws.
    SetFontSize(m_fontSize);
}

void CHexEditXPCtrl::SetHexOffsets(bool hex)
{
    m_hexOffsets = hex;
    ModeChanged();
}

void CHexEditXPCtrl::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    ModeChanged();
}

void CHexEditXPCtrl::ModeChanged()
{
    // Before creation the setters only store their flag; there is nobody to tell yet.
    if (!m_hWnd)
        return;
    Repaint();
    ::SendMessageW(GetParent(), WM_HEX_MODE_CHANGED, 0, 0);
    NotifyListeners(WM_HEX_MODE_CHANGED, m_readOnly, m_hexOffsets);
}

void CHexEditXPCtrl::SetBackgroundColour(COLORREF colour)
{
    m_colours.background = colour;
    if (m_hWnd)
        Repaint();
}

bool CHexEditXPCtrl::CanEdit() const
{
    // All three must hold: a context, the control not read-only, and a medium that can be written.
    return m_context && !m_readOnly && m_context->IsWritable();
}

// ---- listeners ---------------------------------------------------------------------

void CHexEditXPCtrl::AddListener(HWND window)
{
    // Null and repeated windows are ignored, so a listener gets each message once however often it
    // registers.
    if (window && std::find(m_listeners.begin(), m_listeners.end(), window) == m_listeners.end())
        m_listeners.push_back(window);
}

void CHexEditXPCtrl::RemoveListener(HWND window)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), window), m_listeners.end());
}

LRESULT CHexEditXPCtrl::NotifyListeners(UINT message, WPARAM wParam, LPARAM lParam)
{
    return hexnotify::SendInOrder(m_listeners, message, wParam, lParam);
}

// ---- layout and scrolling -------------------------------------------------------------

void CHexEditXPCtrl::UpdateLayout()
{
    if (!m_hWnd)
        return;
    const CRect c = GetClientRect();
    const int vWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    const int hHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    const int total = m_layout.TotalWidth();
    const bool horizontal = c.Width() < total;
    if (horizontal) {
        ::MoveWindow(m_hbar, c.left, c.bottom - hHeight, std::max(0, static_cast<int>(c.Width()) - vWidth), hHeight, TRUE);
        // The range is the overhang plus 100 pixels: text 900 wide in a window 700 wide scrolls
        // from 0 to 300.
        SCROLLINFO si{sizeof si, SIF_RANGE, 0, static_cast<int>(total - c.Width() + 100), 0, 0, 0};
        ::SetScrollInfo(m_hbar, SB_CTL, &si, TRUE);
        ::ShowWindow(m_hbar, SW_SHOW);
    } else {
        ::ShowWindow(m_hbar, SW_HIDE);
    }
    // The vertical bar starts below the header and ends above the horizontal bar when that is
    // shown; the max below keeps a tiny window from giving it a negative height.
    const int barTop = c.top + m_layout.HeaderHeight();
    const int barBottom = c.bottom - (horizontal ? hHeight : 0);
    ::MoveWindow(m_vbar, c.right - vWidth, barTop, vWidth, std::max(0, barBottom - barTop), TRUE);
    // The text area leaves out the bars: 800 by 600 with both bars 17 thick leaves 783 by 583.
    HexRect client{c.left, c.top, c.right - vWidth, c.bottom - (horizontal ? hHeight : 0)};
    // Once everything fits, the bar is hidden, and an offset left over would keep the text shifted
    // with no way to scroll back.
    if (!horizontal)
        m_layout.SetHorizontalOffset(0);
    m_layout.SetClientRect(client);
    m_vbar.SetPos(static_cast<uint64_t>(m_layout.GetTop()));
    ClampCaret();
    PlaceSystemCaret();
}

LRESULT CHexEditXPCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnSize");
    UpdateLayout();
    Repaint();
    return 0;
}

void CHexEditXPCtrl::ScrollTo(int64_t top, bool updateBar)
{
    // The bar is set from GetTop, not from the argument, so it follows the line the layout settled
    // on. Repainting is left to the callers.
    m_layout.SetTop(top);
    if (updateBar)
        m_vbar.SetPos(static_cast<uint64_t>(m_layout.GetTop()));
    ClampCaret();
    PlaceSystemCaret();
}

void CHexEditXPCtrl::VerticalScroll(int code, bool)
{
    switch (code) {
    case SB_LINEUP:
        m_layout.LineUp();
        break;
    case SB_LINEDOWN:
        m_layout.LineDown();
        break;
    case SB_PAGEUP:
        m_layout.PageUp();
        break;
    case SB_PAGEDOWN:
        m_layout.PageDown();
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // Without a context there are no lines for a thumb position to refer to.
        if (!m_context)
            return;
        // The 64-bit thumb position, never the message's 16-bit field.
        m_layout.SetTop(static_cast<int64_t>(m_vbar.GetTrackPos()));
        break;
    // Going to the top also takes the caret to the first cell; the other codes leave its row and
    // column to ClampCaret.
    case SB_TOP:
        m_layout.SetTop(0);
        m_caret.row = 0;
        m_caret.column = 0;
        break;
    case SB_BOTTOM:
        m_layout.SetTop(m_layout.MaxTop());
        break;
    // Other codes, such as the end-of-scroll notice, change nothing and skip the caret update.
    default:
        return;
    }
    // The layout has already moved; this brings the caret and bar after it. During a thumb drag
    // the bar is left alone, so it does not pull the thumb from under the mouse.
    ScrollTo(m_layout.GetTop(), code != SB_THUMBTRACK);
}

LRESULT CHexEditXPCtrl::OnVScroll(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnVScroll");
    VerticalScroll(LOWORD(wParam), false);
    NotifyCaretCell();
    Repaint();
    return 0;
}

LRESULT CHexEditXPCtrl::OnHScroll(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnHScroll");
    // SIF_ALL also fetches the track position, which is 32 bits wide, unlike the 16-bit one in the
    // message.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hbar, SB_CTL, &si);
    const int w = m_layout.CharWidth();
    int pos = si.nPos;
    switch (LOWORD(wParam)) {
    case SB_LINELEFT:
        pos -= w;
        break;
    case SB_LINERIGHT:
        pos += w;
        break;
    case SB_PAGELEFT:
        // A page is ten cells: with 8-pixel cells it moves 80 pixels.
        pos -= 10 * w;
        break;
    case SB_PAGERIGHT:
        pos += 10 * w;
        break;
    case SB_THUMBTRACK:
        pos = si.nTrackPos;
        break;
    // For a horizontal bar these two codes have the same values as SB_LEFT and SB_RIGHT.
    case SB_TOP:
        pos = si.nMin;
        break;
    case SB_BOTTOM:
        pos = si.nMax;
        break;
    default:
        return 0;
    }
    pos = std::clamp(pos, si.nMin, si.nMax);
    // Only the position is written, so the range from UpdateLayout stays.
    si.fMask = SIF_POS;
    si.nPos = pos;
    ::SetScrollInfo(m_hbar, SB_CTL, &si, TRUE);
    m_layout.SetHorizontalOffset(pos);
    PlaceSystemCaret();
    Repaint();
    return 0;
}

// ---- the caret ---------------------------------------------------------------------------

bool CHexEditXPCtrl::LastOffset(uint64_t& offset)
{
    if (!m_context || m_context->GetLineCount() <= 0)
        return false;
    const uint64_t size = m_context->GetSize();
    const uint64_t lines = static_cast<uint64_t>(m_context->GetLineCount()) * 16;
    // The smaller of the item's size and what the lines can hold: 1000 bytes in 63 lines (room for
    // 1008) gives 999 as the last offset.
    const uint64_t end = std::min(size, lines);
    // An empty item has no last offset, and subtracting 1 from 0 would wrap to a huge unsigned
    // value.
    if (end == 0)
        return false;
    offset = end - 1;
    return true;
}

void CHexEditXPCtrl::ClampCaret()
{
    // Works in two steps: first the caret is kept within the visible page, then within the item's
    // bytes, since the last page may be only partly filled. It may scroll, so the layout's top can
    // change here.
    const int rows = m_layout.RowsPerPage();
    m_caret.column = std::clamp(m_caret.column, 0, m_caret.LastColumn());
    m_caret.row = std::clamp(m_caret.row, 0, std::max(rows - 1, 0));
    uint64_t last = 0;
    // With no byte to stand on, the caret rests in the first cell.
    if (!LastOffset(last)) {
        m_caret.row = 0;
        m_caret.column = 0;
        return;
    }
    if (m_caret.Offset(m_layout.GetTop()) <= last)
        return;
    // Past the item's end: onto its last byte, scrolled into view.
    const int64_t line = static_cast<int64_t>(last / 16);
    if (line < m_layout.GetTop() || line >= m_layout.GetTop() + std::max(rows, 1)) {
        m_layout.SetTop(line - std::max(rows, 1) + 1);
        m_vbar.SetPos(static_cast<uint64_t>(m_layout.GetTop()));
    }
    m_caret.row = static_cast<int>(line - m_layout.GetTop());
    const int byte = static_cast<int>(last % 16);
    // Offset 999 is byte 7 of its line, so a caret further right goes to column 7 in the text pane
    // or 14 in the hex pane; one further left keeps its column.
    if (m_caret.ByteColumn() > byte)
        m_caret.column = m_caret.hex ? 2 * byte : byte;
}

void CHexEditXPCtrl::SetCaret(const HexCaretPos& caret)
{
    // Any position may be passed in, as it is clamped at once. Listeners and the selection are not
    // touched; callers see to those.
    m_caret = caret;
    ClampCaret();
    PlaceSystemCaret();
}

void CHexEditXPCtrl::CreateSystemCaret()
{
    m_systemCaret.Create(m_hWnd, m_layout.CharWidth(), m_layout.CharHeight());
    PlaceSystemCaret();
}

void CHexEditXPCtrl::PlaceSystemCaret()
{
    // The system caret exists only while the control has the focus; without it only m_caret
    // counts.
    if (!m_systemCaret.Exists())
        return;
    m_systemCaret.Hide();
    const HexPoint p = m_layout.CaretPoint(m_caret);
    m_systemCaret.MoveTo(p.x, p.y);
    if (!Dragging() && m_context)
        m_systemCaret.Show();
}

void CHexEditXPCtrl::CaretNext()
{
    // Works on a copy, because VerticalScroll below clamps m_caret itself and would disturb a
    // half-finished move.
    HexCaretPos c = m_caret;
    uint64_t last = 0;
    if (!LastOffset(last))
        return;
    // The last digit of the item's last byte: no further.
    if (c.Offset(m_layout.GetTop()) >= last && (!c.hex || c.column % 2 == 1))
        return;
    // In the hex pane column 31 is the second digit of byte 15, so the next step goes to column 0
    // of the following line.
    if (++c.column > c.LastColumn()) {
        c.column = 0;
        // On the bottom row the view scrolls by one line and the row number stays, which puts the
        // caret on the next line.
        if (c.row + 1 >= m_layout.RowsPerPage()) {
            VerticalScroll(SB_LINEDOWN, true);
        } else {
            ++c.row;
        }
    }
    SetCaret(c);
}

void CHexEditXPCtrl::CaretPrevious()
{
    HexCaretPos c = m_caret;
    // The first cell of the item: there is nothing before it.
    if (m_layout.GetTop() == 0 && c.row == 0 && c.column == 0)
        return;
    if (--c.column < 0) {
        // Stepping left from column 0 lands on the last cell of the line above, scrolling when
        // that line is out of view.
        c.column = c.LastColumn();
        if (c.row == 0)
            VerticalScroll(SB_LINEUP, true);
        else
            --c.row;
    }
    SetCaret(c);
}

void CHexEditXPCtrl::FollowSelection(bool extend)
{
    if (!m_context)
        return;
    const uint64_t offset = GetCaretOffset();
    // Extending takes the selection to the caret; otherwise it collapses to zero length there.
    if (extend)
        m_context->ExtendSelection(offset);
    else
        m_context->SetSelection(offset, 0);
}

// ---- moving -----------------------------------------------------------------------------------

int64_t CHexEditXPCtrl::GoToBlock(int64_t block)
{
    if (!m_context || block < 0)
        return m_layout.GetTop();
    return GoToOffset(static_cast<uint64_t>(block) * m_context->GetBlockSize());
}

int64_t CHexEditXPCtrl::GoToOffset(uint64_t offset)
{
    if (!m_context)
        return 0;
    uint64_t last = 0;
    if (!LastOffset(last))
        last = 0;
    // An offset past the end goes to the last byte, and to 0 in an empty item.
    offset = std::min(offset, last);
    ScrollTo(static_cast<int64_t>(offset / 16));
    HexCaretPos c;
    c.hex = true;
    // The row is counted from the layout's real top, as near the end the wanted line may not
    // become the top line.
    c.row = static_cast<int>(static_cast<int64_t>(offset / 16) - m_layout.GetTop());
    c.column = static_cast<int>(offset % 16) * 2;
    SetCaret(c);
    // Read back from the caret after clamping, so selection and caret cannot differ.
    m_context->SetSelection(GetCaretOffset(), 0);
    NotifyCaretCell();
    Repaint();
    return m_layout.GetTop();
}

void CHexEditXPCtrl::MoveCaretToOffset(uint64_t offset)
{
    if (!m_context)
        return;
    uint64_t last = 0;
    if (!LastOffset(last))
        last = 0;
    offset = std::min(offset, last);
    const int64_t line = static_cast<int64_t>(offset / 16);
    const int rows = std::max(m_layout.RowsPerPage(), 1);
    if (line < m_layout.GetTop())
        ScrollTo(line);
    else if (line >= m_layout.GetTop() + rows)
        ScrollTo(line - rows + 1);
    // Starting from the current caret keeps it in the pane, hex or text, where it already is.
    HexCaretPos c = m_caret;
    c.row = static_cast<int>(line - m_layout.GetTop());
    c.column = c.hex ? static_cast<int>(offset % 16) * 2 : static_cast<int>(offset % 16);
    SetCaret(c);
    m_context->SetSelection(GetCaretOffset(), 0);
    NotifyCaretCell();
    Repaint();
}

void CHexEditXPCtrl::SelectCaretBlock()
{
    if (!m_context)
        return;
    const uint64_t size = m_context->GetBlockSize();
    // Integer division rounds down to the block's start: offset 1541 with 512-byte blocks gives
    // 1536.
    const uint64_t start = GetCaretOffset() / size * size;
    const uint64_t itemSize = m_context->GetSize();
    // The last block may be short: in an item of 2000 bytes the block at 1536 has 464. The
    // comparison keeps the unsigned subtraction from wrapping.
    const uint64_t length = start < itemSize ? std::min(size, itemSize - start) : 0;
    m_context->SetSelection(start, static_cast<int64_t>(length));
    Repaint();
}

HexCellInfo CHexEditXPCtrl::GetCaretCell()
{
    if (!m_context)
        return HexCellInfo();
    const int64_t line = m_layout.GetTop() + m_caret.row;
    HexLinePtr l = m_context->GetLine(line);
    // A line that could not be fetched, or a caret beyond a short last line, yields an empty cell
    // instead of a read past the line's bytes.
    if (!l || m_caret.ByteColumn() >= static_cast<int>(m_context->GetLineByteCount(line)))
        return HexCellInfo();
    return l->GetCell(m_caret.ByteColumn());
}

void CHexEditXPCtrl::NotifyCaretCell()
{
    // The cell lives on this stack frame and listeners get its address, so they must copy what
    // they need before returning.
    const HexCellInfo cell = GetCaretCell();
    NotifyListeners(WM_HEX_CARET_MOVED, reinterpret_cast<WPARAM>(&cell), 0);
}

LRESULT CHexEditXPCtrl::OnCaretMoved(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnCaretMoved");
    NotifyCaretCell();
    return 0;
}

LRESULT CHexEditXPCtrl::OnPaneNote(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnPaneNote");
    return 0;
}

LRESULT CHexEditXPCtrl::OnGoToBlock(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnGoToBlock");
    // The block number comes by address, as WPARAM holds only 32 bits in a 32-bit build. The
    // sender's variable must stay alive during the call; null means block 0.
    const int64_t block = wParam ? *reinterpret_cast<const int64_t*>(wParam) : 0;
    GoToBlock(block);
    return 0;
}

// ---- focus and enabling -----------------------------------------------------------------------

LRESULT CHexEditXPCtrl::OnEnable(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnEnable");
    Repaint();
    return 0;
}

LRESULT CHexEditXPCtrl::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnSetFocus");
    // A message queue has one system caret, so it is made when the focus arrives and destroyed in
    // OnKillFocus for the next window.
    CreateSystemCaret();
    return 0;
}

LRESULT CHexEditXPCtrl::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnKillFocus");
    m_systemCaret.Destroy();
    return 0;
}

LRESULT CHexEditXPCtrl::OnMouseActivate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnMouseActivate");
    if (::GetFocus() != m_hWnd)
        SetFocus();
    // Activates the window and lets the click through, so the same click can also place the caret.
    return MA_ACTIVATE;
}

LRESULT CHexEditXPCtrl::OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&)
{
    // Tab and the arrows move the caret; characters are typed.
    return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
}

LRESULT CHexEditXPCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnTimer");
    if (wParam != kPendingTimer) {
        // Other timers are left to the default handling.
        handled = FALSE;
        return 0;
    }
    // Lines the kernel could not give while it was busy: ask again.
    ::KillTimer(m_hWnd, kPendingTimer);
    m_pendingShown = false;
    Repaint();
    // The caret's own line may have been among those missing, so listeners are given its cell
    // again.
    NotifyCaretCell();
    return 0;
}
