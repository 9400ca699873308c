// CHexEditXPCtrl: keys, mouse and wheel.
#include "ui/hexedit/win32/HexEditXPCtrl.h"

#include "app/CommandIds.h"
#include "ui/controls/HandlerHook.h"
#include "framework/Clipboard.h"
#include "ui/hexedit/ViewContext.h"

#include <windowsx.h>

namespace {

// Moves the caret, the selection and the page in answer to keys, mouse and wheel. The handlers
// keep one order: scroll or set the caret, then adjust the selection, then NotifyCaretCell and
// Repaint, because the caret's offset is worked out from its row and the top line together. The
// wheel leaves out the selection step. A drag runs over three handlers that share the process-wide
// Dragging flag and the mouse capture: OnLButtonDown takes both, OnMouseMove extends the
// selection, OnLButtonUp gives them back.
bool Held(int key)
{
    return ::GetKeyState(key) < 0;
}

} // namespace

LRESULT CHexEditXPCtrl::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnKeyDown");
    const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT);
    const int64_t lineCount = m_context ? m_context->GetLineCount() : 0;
    bool follow = true;
    switch (wParam) {
    case VK_TAB: {
        HexCaretPos c = m_caret;
        c.TogglePane();
        SetCaret(c);
        // Only the pane changes, so the selection is kept; following the caret would collapse it
        // when Shift is up.
        follow = false;
        break;
    }
    case VK_PRIOR:
        VerticalScroll(SB_PAGEUP, true);
        break;
    case VK_NEXT:
        VerticalScroll(SB_PAGEDOWN, true);
        break;
    case VK_END:
        if (ctrl) {
            VerticalScroll(SB_BOTTOM, true);
        } else {
            HexCaretPos c = m_caret;
            c.column = c.LastColumn();
            SetCaret(c);
        }
        break;
    case VK_HOME:
        if (ctrl) {
            VerticalScroll(SB_TOP, true);
            SetCaret(m_caret);
        } else {
            HexCaretPos c = m_caret;
            c.column = 0;
            SetCaret(c);
        }
        break;
    case VK_LEFT:
        CaretPrevious();
        break;
    case VK_RIGHT:
        CaretNext();
        break;
    case VK_UP:
        // The top row has no row above it on the page, so the page scrolls instead; Ctrl scrolls
        // from any row.
        if (ctrl || m_caret.row == 0) {
            VerticalScroll(SB_LINEUP, true);
        } else {
            HexCaretPos c = m_caret;
            --c.row;
            SetCaret(c);
        }
        break;
    // lineCount is one past the last line: with 15 lines, top 10 and row 4, 10 + 4 + 1 reaches 15
    // and a plain Down does nothing. Without a context lineCount is 0, which ends in the same
    // branch.
    case VK_DOWN:
        // Never below the item's last line.
        if (m_layout.GetTop() + m_caret.row + 1 >= lineCount) {
            if (ctrl)
                VerticalScroll(SB_LINEDOWN, true);
        } else if (ctrl || m_caret.row + 1 >= m_layout.RowsPerPage()) {
            VerticalScroll(SB_LINEDOWN, true);
        } else {
            HexCaretPos c = m_caret;
            ++c.row;
            SetCaret(c);
        }
        break;
    case VK_INSERT:
        if (ctrl)
            CopyCommandToParent();
        else if (shift && CanEdit() && (CClipboard::HasFormat(CF_TEXT) ||
                                        CClipboard::HasFormat(CClipboard::RegisterFormat(hexclip::kFormatBinary))))
            ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(ID_HEX_PASTE, 0), 0);
        // Leaves before the common tail, where FollowSelection without Shift would collapse the
        // selection just copied.
        return 0;
    case 'G':
        // Without Ctrl the letter is plain input and reaches OnChar as a character of its own; the
        // same goes for Y and Z.
        if (!ctrl)
            return 0;
        // The go-to dialog is the window's: it answers "Jump to...".
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(ID_HEX_JUMP_TO, 0), 0);
        follow = false;
        break;
    case 'Y':
        if (!ctrl)
            return 0;
        Redo();
        return 0;
    case 'Z':
        if (!ctrl)
            return 0;
        Undo();
        return 0;
    default:
        return 0;
    }
    // Runs after the movement, since it needs the caret's new place. Cases that must not touch the
    // selection clear follow or return early.
    if (follow)
        FollowSelection(shift);
    NotifyCaretCell();
    Repaint();
    return 0;
}

LRESULT CHexEditXPCtrl::OnSysKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnSysKeyDown");
    // Alt+Backspace, the old Windows shortcut for undo, arrives as a system key and so never
    // reaches OnKeyDown.
    if (wParam == VK_BACK) {
        Undo();
        return 0;
    }
    // Alt with anything else stays the system's (menus, closing the window).
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT CHexEditXPCtrl::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnLButtonDown");
    // The capture brings the button's release to this window even when the mouse has left it, so
    // the flag is cleared again.
    Dragging() = true;
    ::SetCapture(m_hWnd);
    if (!m_context)
        return 0;
    SetCaret(m_layout.HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), m_caret.hex));
    // Hidden while the button is down; OnLButtonUp puts it back through PlaceSystemCaret.
    m_systemCaret.Hide();
    FollowSelection(Held(VK_SHIFT));
    NotifyCaretCell();
    Repaint();
    return 0;
}

LRESULT CHexEditXPCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnMouseMove");
    // Dragging is shared by all controls of the process, so the capture decides whether the drag
    // is this window's.
    if (!Dragging() || !m_context || ::GetCapture() != m_hWnd)
        return 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const CRect client = GetClientRect();
    if (x < client.left || x >= client.right || y < client.top || y >= client.bottom)
        return 0;
    const HexCaretPos hit = m_layout.HitTest(x, y, m_caret.hex);
    // Compares bytes, not digits: moving between the two digits of one byte is no change.
    const bool sameCell = hit.row == m_caret.row && hit.hex == m_caret.hex && hit.ByteColumn() == m_caret.ByteColumn();
    // Within about 20 pixels of the top or bottom the page scrolls, even over the same cell,
    // because each scroll brings another line under the mouse.
    const bool nearTop = y <= 20, nearBottom = y >= m_layout.GetClientRect().bottom - 20;
    if (sameCell && !nearTop && !nearBottom)
        return 0;
    if (nearTop)
        ScrollTo(m_layout.GetTop() - WheelStep());
    else if (nearBottom)
        ScrollTo(m_layout.GetTop() + WheelStep());
    SetCaret(hit);
    m_context->ExtendSelection(GetCaretOffset());
    NotifyCaretCell();
    Repaint();
    return 0;
}

LRESULT CHexEditXPCtrl::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnLButtonUp");
    if (Dragging()) {
        Dragging() = false;
        PlaceSystemCaret();
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    Repaint();
    return 0;
}

LRESULT CHexEditXPCtrl::OnRButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnRButtonDown");
    if (m_context) {
        // Set before the menu opens, as OnContextMenu offers the copy command of the caret's pane.
        SetCaret(m_layout.HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), m_caret.hex));
        // A click inside the selection keeps it for the context menu.
        if (!m_context->IsSelected(GetCaretOffset()))
            m_context->SetSelection(GetCaretOffset(), 0);
        NotifyCaretCell();
        Repaint();
    }
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT CHexEditXPCtrl::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnMouseWheel");
    if (!m_context)
        return 0;
    // Positive notches turn away from the user and scroll up. A delta of -240 is -2 notches, so
    // with a step of 3 top 100 becomes 106. WHEEL_PAGESCROLL is the largest UINT and reads as -1
    // in an int, hence the cast.
    const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    // "One screen per notch" is a page, not 4 billion lines.
    const int64_t step = static_cast<UINT>(WheelStep()) == WHEEL_PAGESCROLL ? m_layout.RowsPerPage() : WheelStep();
    ScrollTo(m_layout.GetTop() - notches * step);
    NotifyCaretCell();
    Repaint();
    return 0;
}
