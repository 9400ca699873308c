// CHexEditXPCtrl: typing, undo and redo, pasting and the context menu.
#include "ui/hexedit/win32/HexEditXPCtrl.h"

#include "app/GenericException.h"
#include "app/CommandIds.h"
#include "ui/controls/HandlerHook.h"
#include "framework/Clipboard.h"
#include "framework/ExceptionBoundary.h"
#include "framework/Menu.h"
#include "ui/hexedit/ViewContext.h"
#include "ui/hexedit/ViewContextTexts.h"

#include <vector>

namespace {

// Turns typed characters into stored bytes, steps through the undo list, pastes and offers the
// context menu. OnChar sorts control codes from text. Text goes to TypeCharacter, which checks
// that editing is possible and that the caret is on a byte, collapses the selection, stores
// through m_editing and only then steps the caret. A store answers with a HexStoreResult, and a
// refusal becomes a beep or a note through ReportNote. Copying is left to the parent by
// WM_COMMAND, and the finished menu is handed to the listeners.
bool Held(int key)
{
    return ::GetKeyState(key) < 0;
}

bool PasteFormatAvailable()
{
    return CClipboard::HasFormat(CF_TEXT) ||
           CClipboard::HasFormat(CClipboard::RegisterFormat(hexclip::kFormatBinary));
}

} // namespace

void CHexEditXPCtrl::ReportNote(const std::u16string& note, bool error)
{
    // PasteFromClipboard passes its note on unchecked, so an empty one has to end here.
    // make_exception_ptr wraps the exception without throwing it, so the caller simply carries on.
    if (note.empty())
        return;
    framework::ReportException(std::make_exception_ptr(generic_exception(note, error ? kExError : kExWarning)));
}

void CHexEditXPCtrl::CopyCommandToParent()
{
    // Shift wins over the pane. Ctrl+C and Ctrl+Shift+C both arrive in OnChar as character 3, so
    // only the key state tells them apart.
    const UINT command = Held(VK_SHIFT) ? ID_HEX_COPY_SCREEN : (m_caret.hex ? ID_HEX_COPY_HEX : ID_HEX_COPY_TEXT);
    ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

LRESULT CHexEditXPCtrl::OnChar(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnChar");
    const wchar_t ch = static_cast<wchar_t>(wParam);
    switch (ch) {
    case 3: // Ctrl+C
        CopyCommandToParent();
        return 0;
    case 22: // Ctrl+V
        if (CanEdit() && PasteFormatAvailable())
            PasteFromClipboard();
        return 0;
    // Swallowed so that they are not typed: in the text pane Ctrl+Z would otherwise store the byte
    // 26 on top of the undo that OnKeyDown has already made.
    case 7:  // Ctrl+G,
    case 25: // Ctrl+Y and
    case 26: // Ctrl+Z are handled as keys
        return 0;
    default:
        TypeCharacter(ch, Held(VK_CONTROL));
        return 0;
    }
}

void CHexEditXPCtrl::TypeCharacter(wchar_t ch, bool control)
{
    if (!m_context || m_readOnly || ch == L'\t')
        return;
    if (!m_context->IsWritable()) {
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    // Ctrl+Space stores a zero byte in either pane, so it skips both the conversion and the digit
    // test.
    const bool zero = control && ch == L' ';
    char byte = 0;
    // The caret stands for one byte, so a character that needs two in the ANSI code page fails
    // here and is ignored.
    if (!zero && ::WideCharToMultiByte(CP_ACP, 0, &ch, 1, &byte, 1, nullptr, nullptr) != 1)
        return;
    const int64_t line = m_layout.GetTop() + m_caret.row;
    // A line can be shorter than 16 bytes: with 5 in it, byte columns 0 to 4 take input and the
    // rest do not.
    if (m_caret.ByteColumn() >= static_cast<int>(m_context->GetLineByteCount(line)))
        return;
    const uint64_t offset = GetCaretOffset();
    HexStoreResult result;
    if (zero) {
        m_context->SetSelection(offset, 0);
        result = m_editing.StoreByte(offset, 0);
    } else if (m_caret.hex) {
        uint8_t digit = 0;
        // Tested before the selection is touched, so a key that is no hex digit changes nothing.
        if (!CHexEditing::DigitValue(byte, digit))
            return;
        m_context->SetSelection(offset, 0);
        result = m_editing.TypeDigit(offset, byte, m_caret.IsHighDigit());
    } else {
        m_context->SetSelection(offset, 0);
        result = m_editing.StoreByte(offset, static_cast<uint8_t>(byte));
    }
    // With nothing stored the caret stays, so the same key can be tried again.
    if (result.stored == 0) {
        // A hole, an unreadable block, a busy kernel: nothing was stored.
        if (result.pending)
            ReportNote(hextext::kKernelBusy, true);
        else
            ::MessageBeep(MB_ICONWARNING);
        Repaint();
        return;
    }
    if (ch == L'\b' && !m_caret.hex)
        CaretPrevious();
    else
        CaretNext();
    NotifyCaretCell();
    Repaint();
}

void CHexEditXPCtrl::UndoOrRedo(bool undo)
{
    if (undo ? !CanUndo() : !CanRedo())
        return;
    uint64_t caret = 0;
    bool busy = false;
    // The caret moves only when a record was really undone or redone; busy tells a held kernel
    // from other failures, which pass without a note.
    if (undo ? m_editing.Undo(&caret, &busy) : m_editing.Redo(&caret, &busy))
        MoveCaretToOffset(caret);
    else if (busy)
        ReportNote(hextext::kKernelBusy, true);
    Repaint();
}

void CHexEditXPCtrl::PasteFromClipboard()
{
    std::vector<uint8_t> data;
    size_t length = 0;
    {
        CClipboard clip(m_hWnd);
        if (!clip.IsOpen() || !m_context)
            return;
        const UINT binary = CClipboard::RegisterFormat(hexclip::kFormatBinary);
        // Binary data is preferred; when it is absent or cannot be fetched, text is tried.
        if (CClipboard::HasFormat(binary) && clip.GetData(binary, data))
            length = hexclip::BinaryPasteLength(data.data(), data.size());
        else if (CClipboard::HasFormat(CF_TEXT) && clip.GetData(CF_TEXT, data))
            length = hexclip::TextPasteLength(data.data(), data.size());
        else
            return;
    } // the clipboard is closed again
    if (length == 0 || m_readOnly)
        return;
    if (!m_context->IsWritable()) {
        ReportNote(m_context->GetReadOnlyReason(), true);
        return;
    }
    // The selection's start need not be the caret, which stands at the far end after a downward
    // drag. Pasting 8 bytes at 0x100 sends the caret to 0x108.
    const uint64_t start = m_context->GetSelectionStart();
    const HexStoreResult result = m_editing.Paste(start, data.data(), length);
    if (result.stored > 0)
        MoveCaretToOffset(start + length);
    Repaint();
    // A paste cut at the end says so (what it stored is recorded).
    const std::u16string note = hextext::IncompleteNote(result, m_context->GetItemName(), m_context->GetReadOnlyReason());
    // An error when nothing was stored, a warning when a part was.
    ReportNote(note, result.stored == 0);
}

LRESULT CHexEditXPCtrl::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditXPCtrl::OnContextMenu");
    if (!m_context)
        return 0;
    // Screen coordinates are signed: a monitor left of the primary one has negative x, which
    // LOWORD alone would turn into a large positive number.
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (point.x == -1 && point.y == -1) {
        // From the keyboard: at the caret.
        const HexPoint p = m_layout.CaretPoint(m_caret);
        point = POINT{p.x, p.y};
        ::ClientToScreen(m_hWnd, &point);
    }
    const bool noSelection = m_context->GetSelectionLength() == 0;
    const UINT grey = MF_GRAYED | MF_DISABLED;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return 0;
    ::AppendMenuW(menu, MF_STRING | (m_readOnly ? 0 : MF_CHECKED), ID_HEX_ALLOW_EDIT, L"Allow Edit content");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (m_readOnly || !PasteFormatAvailable() ? grey : 0), ID_HEX_PASTE,
                  L"Paste \tCtrl+V");
    if (m_caret.hex)
        ::AppendMenuW(menu, MF_STRING | (noSelection ? grey : 0), ID_HEX_COPY_HEX, L"Copy HEX \tCtrl+C");
    else
        ::AppendMenuW(menu, MF_STRING | (noSelection ? grey : 0), ID_HEX_COPY_TEXT, L"Copy Text \tCtrl+C");
    ::AppendMenuW(menu, MF_STRING | (noSelection ? grey : 0), ID_HEX_COPY_SCREEN, L"Copy Screen \tCtrl+Shift+C");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (CanRedo() ? 0 : grey), ID_HEX_REDO, L"Redo");
    ::AppendMenuW(menu, MF_STRING | (CanUndo() ? 0 : grey), ID_HEX_UNDO, L"Undo");
    // The menu is a local object, so a listener has to finish with the handle before it answers.
    NotifyListeners(WM_HEX_CONTEXT_MENU, reinterpret_cast<WPARAM>(menu.Get()), MAKELPARAM(point.x, point.y));
    return 0;
}
