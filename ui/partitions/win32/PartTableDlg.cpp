/*
 * Shows one partition-table sector as separate fields and passes every edit to a CPartTableEdit,
 * which holds the bytes and judges them. Fill writes its values into the controls; a change by the
 * user takes the way back through ReadBack, after which UpdateMarks has the marks beside altered
 * fields repainted. m_refreshing separates the two directions. Nothing is written to a disk here:
 * confirming merely ends the dialog with IDOK, which the installed function returns to its caller.
 */
#include "ui/partitions/win32/PartTableDlg.h"

#include "app/MessageButtons.h"
#include "app/UserPrompts.h"
#include "ui/controls/HandlerHook.h"
#include "ui/hexedit/HexBytesText.h"
#include "ui/partitions/SectorEditors.h"

#include <algorithm>
#include <string>

namespace {

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

void InstallPartTableDialog()
{
    // The edit object is changed while the user types, and Cancel does not reset it. The caller
    // must therefore go by the returned IDOK or IDCANCEL and not by the object's contents.
    SetPartTableDialog([](CPartTableEdit& edit, int64_t sector) -> int {
        CPartTableDlg dialog(edit, sector);
        return static_cast<int>(dialog.DoModal(::GetActiveWindow()));
    });
}

LRESULT CPartTableDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartTableDlg::OnInitDialog");
    CenterWindow(GetParent());
    ::SetWindowTextW(m_hWnd, (L"Partition Table, sector " + std::to_wstring(m_sector)).c_str());
    m_mark = static_cast<HICON>(::LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDI_FIELD_EDITED),
                                             IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    // 440 code bytes as blank-separated pairs: 1319 characters.
    ::SendDlgItemMessageW(m_hWnd, IDC_PT_BOOT_CODE, EM_LIMITTEXT, 1319, 0);
    // Hex fields get their control object before Fill, because from here on being in m_hex is what
    // tells a hex field from a decimal one. The map owns the objects, and their addresses stay put
    // while it grows, as a subclassed window needs.
    for (const sPartTableField& f : PartTableFields()) {
        if (!IsHexPartTableField(f))
            continue;
        auto ctrl = std::make_unique<CEditHexLineCtrl>();
        ctrl->SubclassWindow(GetDlgItem(f.controlId));
        m_hex[f.controlId] = std::move(ctrl);
    }
    Fill();
    // The code from its first line, nothing selected: the dialog's own
    // focus would select all of it and scroll to its end.
    HWND code = GetDlgItem(IDC_PT_BOOT_CODE);
    ::SetFocus(code);
    ::SendMessageW(code, EM_SETSEL, 0, 0);
    ::SendMessageW(code, EM_SCROLLCARET, 0, 0);
    return FALSE; // the focus is set
}

void CPartTableDlg::Fill()
{
    // Each text set below can raise EN_CHANGE. Unguarded, ReadBack would run after the first field
    // and carry the old text of the remaining ones into m_edit.
    m_refreshing = true;
    const std::vector<uint8_t>& s = m_edit.EditSector();
    ::SetDlgItemTextW(m_hWnd, IDC_PT_BOOT_CODE, Wide(FormatHexBytes(s.data(), kBootCodeBytes)).c_str());
    for (const sPartTableField& f : PartTableFields()) {
        const uint64_t v = m_edit.Value(f);
        auto hex = m_hex.find(f.controlId);
        if (hex == m_hex.end()) {
            ::SetDlgItemTextW(m_hWnd, f.controlId, std::to_wstring(v).c_str());
        } else if (f.kind == ePartTableField::DiskSignature) {
            // The setter gives the width shown: four bytes for the disk signature, two for the
            // signature word, one for the other hex fields.
            hex->second->SetUInt32(static_cast<uint32_t>(v));
        } else if (f.kind == ePartTableField::SignatureWord) {
            hex->second->SetUInt16(static_cast<uint16_t>(v));
        } else {
            hex->second->SetUInt8(static_cast<uint8_t>(v));
        }
    }
    m_refreshing = false;
}

// Takes over all fields, not just the one that changed, so m_edit matches the whole dialog
// afterwards.
void CPartTableDlg::ReadBack()
{
    for (const sPartTableField& f : PartTableFields()) {
        auto hex = m_hex.find(f.controlId);
        if (hex != m_hex.end()) {
            m_edit.SetValue(f.controlId, hex->second->GetUInt64());
            continue;
        }
        wchar_t text[65] = {};
        ::GetDlgItemTextW(m_hWnd, f.controlId, text, 65);
        // Characters beyond ASCII become '?'. A plain cast would keep the low byte only and turn
        // U+0131, a dotless i, into 0x31, the digit 1.
        std::string digits;
        for (const wchar_t* c = text; *c; ++c)
            digits += static_cast<char>(*c < 128 ? *c : '?');
        m_edit.SetText(f.controlId, digits);
    }
}

LRESULT CPartTableDlg::OnFieldChange(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CPartTableDlg::OnFieldChange");
    // Left out are the dialog's own writes, the boot code, which is display only, and controls
    // that are no table field.
    if (m_refreshing || id == IDC_PT_BOOT_CODE || !FindPartTableField(id))
        return 0;
    ReadBack();
    UpdateMarks();
    return 0;
}

void CPartTableDlg::InvalidateMark(int32_t controlId)
{
    RECT r;
    HWND ctrl = GetDlgItem(controlId);
    if (!ctrl || !::GetWindowRect(ctrl, &r))
        return;
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // The strip must cover the icon that OnPaint draws. For a field ending at 200 the icon spans
    // 204 to 220 and the strip 200 to 250; the background is erased so that a mark can also
    // vanish.
    RECT mark{r.right, r.top, r.right + 50, r.bottom};
    ::InvalidateRect(m_hWnd, &mark, TRUE);
}

void CPartTableDlg::UpdateMarks()
{
    const std::vector<int32_t> now = m_edit.ChangedControls();
    for (const sPartTableField& f : PartTableFields()) {
        const bool was = std::find(m_marked.begin(), m_marked.end(), f.controlId) != m_marked.end();
        const bool is = std::find(now.begin(), now.end(), f.controlId) != now.end();
        // Only marks that appear or disappear are redrawn, which spares the others a flicker on
        // each keystroke.
        if (was != is)
            InvalidateMark(f.controlId);
    }
    // The new list has to be in place first: UpdateWindow paints at once, and OnPaint reads
    // m_marked.
    m_marked = now;
    UpdateWindow();
}

LRESULT CPartTableDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartTableDlg::OnPaint");
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    for (int32_t id : m_marked) {
        RECT r;
        HWND ctrl = GetDlgItem(id);
        if (!ctrl || !::GetWindowRect(ctrl, &r))
            continue;
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        if (m_mark)
            ::DrawIconEx(dc, r.right + 4, r.top + 1, m_mark, 16, 16, 0, nullptr, DI_NORMAL);
    }
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CPartTableDlg::OnSave(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartTableDlg::OnSave");
    std::u16string field;
    uint64_t largest = 0;
    // On refusal the call supplies the field's name and its largest value for the message, and the
    // dialog stays open.
    if (!m_edit.CanSave(field, largest)) {
        ShowBox(u"Save Partition Table",
                u"The value of \"" + field + u"\" does not fit the field (at most " + U16(std::to_string(largest)) +
                    u").\nCorrect it before saving.",
                kMbOK, kIconError);
        return 0;
    }
    // Any answer but Yes returns to the dialog with the edits kept.
    if (ShowBox(u"Save Partition Table", u"Are you sure?\nAll changes are final and cannot be undone!", kMbYesNo,
                kIconWarning) == kMbYes)
        EndDialog(IDOK);
    return 0;
}

LRESULT CPartTableDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartTableDlg::OnCancel");
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CPartTableDlg::OnSetDefaults(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartTableDlg::OnSetDefaults");
    m_edit.Reset();
    Fill();
    // Needed here because Fill silences the change handler that would otherwise renew the marks.
    UpdateMarks();
    return 0;
}
