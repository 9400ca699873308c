/*
 * Keeps the bar's text fields in step with the hex control by caching what each message reports
 * and rewriting the fields from that cache. The context, caret, mode and modified handlers each
 * store their own part and then call Refresh, which reads only the cached members. A context
 * message carrying null goes to Clear instead, which blanks the fields. The context pointer is
 * borrowed, so it must be replaced or cleared by such a message before the context is destroyed.
 */
#include "ui/hexedit/win32/HexStatusWindow.h"

#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/PaneTexts.h"
#include "ui/hexedit/ViewContext.h"

std::wstring CHexStatusWindow::GetFieldText(int id) const
{
    // Room for 255 characters and the terminator: longer text comes back cut, and an id without a
    // control leaves the buffer zeroed, so the result is empty.
    wchar_t text[256] = {};
    ::GetDlgItemTextW(m_hWnd, id, text, 256);
    return text;
}

void CHexStatusWindow::SetField(int id, const std::u16string& text)
{
    ::SetDlgItemTextW(m_hWnd, id, ToWide(text).c_str());
}

LRESULT CHexStatusWindow::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexStatusWindow::OnInitDialog");
    Clear();
    return TRUE;
}

LRESULT CHexStatusWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexStatusWindow::OnSize");
    HWND modified = ::GetDlgItem(m_hWnd, IDC_HEX_STATUS_MODIFIED);
    HWND caption = ::GetDlgItem(m_hWnd, IDC_HEX_STATUS_CAPTION);
    if (!modified || !caption)
        return 0;
    // GetWindowRect answers in screen coordinates but MoveWindow wants those of the parent's
    // client area, so the rectangle is mapped as its two corner points.
    RECT m;
    ::GetWindowRect(modified, &m);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&m), 2);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The caption takes what is left of the line, with 4 pixels free on each side. If the modified
    // field ends at 200 in a client area 500 wide, it starts at 204 and is 292 wide; in a bar too
    // narrow for it the width stops at 0.
    const int left = m.right + 4;
    const int width = client.right - 4 - left;
    ::MoveWindow(caption, left, m.top, width > 0 ? width : 0, m.bottom - m.top, TRUE);
    return 0;
}

void CHexStatusWindow::Clear()
{
    // The editable flag is kept, so the next Refresh with a context shows the mode last reported.
    m_context = nullptr;
    m_cell.reset();
    for (int id : {IDC_HEX_STATUS_UNIT, IDC_HEX_STATUS_OFFSET, IDC_HEX_STATUS_MODE, IDC_HEX_STATUS_BYTE,
                   IDC_HEX_STATUS_CAPTION, IDC_HEX_STATUS_MODIFIED})
        SetField(id, u"");
}

void CHexStatusWindow::Refresh()
{
    // Mode and caption are not touched here and keep their last text.
    if (!m_context) {
        for (int id : {IDC_HEX_STATUS_UNIT, IDC_HEX_STATUS_OFFSET, IDC_HEX_STATUS_BYTE, IDC_HEX_STATUS_MODIFIED})
            SetField(id, u"n/a");
        return;
    }
    if (m_cell) {
        SetField(IDC_HEX_STATUS_UNIT_LABEL, m_cell->unitLabel);
        SetField(IDC_HEX_STATUS_UNIT, panetext::StatusNumber(m_cell->blockNumber));
        SetField(IDC_HEX_STATUS_OFFSET, panetext::StatusNumber(static_cast<int64_t>(m_cell->offset)));
        SetField(IDC_HEX_STATUS_BYTE, m_cell->IsEmpty() ? u"n/a" : std::u16string(m_cell->hexDigits, m_cell->hexDigits + 2));
    } else {
        for (int id : {IDC_HEX_STATUS_UNIT, IDC_HEX_STATUS_OFFSET, IDC_HEX_STATUS_BYTE})
            SetField(id, u"n/a");
    }
    SetField(IDC_HEX_STATUS_MODE, m_editable ? u"EDIT" : u"R/O");
    SetField(IDC_HEX_STATUS_MODIFIED, m_modified ? u"Modified" : u"");
}

LRESULT CHexStatusWindow::OnContextChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexStatusWindow::OnContextChanged");
    auto* context = reinterpret_cast<CViewContext*>(wParam);
    if (!context) {
        Clear();
        return 0;
    }
    m_context = context;
    // The old cell belonged to the previous context; the position fields show "n/a" until the next
    // caret message.
    m_cell.reset();
    m_modified = context->IsModified();
    SetField(IDC_HEX_STATUS_CAPTION, context->GetCaption());
    Refresh();
    return 0;
}

LRESULT CHexStatusWindow::OnPositionChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexStatusWindow::OnPositionChanged");
    const auto* cell = reinterpret_cast<const HexCellInfo*>(wParam);
    // Copied, because the pointer in the message belongs to the sender. A null pointer stores a
    // default cell.
    m_cell = std::make_unique<HexCellInfo>(cell ? *cell : HexCellInfo());
    Refresh();
    return 0;
}

LRESULT CHexStatusWindow::OnModeChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexStatusWindow::OnModeChanged");
    // Zero in wParam means editing is on; any other value means read-only.
    m_editable = wParam == 0;
    Refresh();
    return 0;
}

LRESULT CHexStatusWindow::OnModifiedState(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexStatusWindow::OnModifiedState");
    m_modified = m_context && m_context->IsModified();
    Refresh();
    return 0;
}
