/*
 * Shows the fields of a boot sector as rows, each with an offset, a label, an edit control and up
 * to three marks. The sector bytes and the state of each row live in m_edit; m_fields only maps
 * control ids to the controls that show them. LoadShown carries bytes from m_edit to the controls,
 * and OnFieldChange carries typed values back through StoreRow. m_updating keeps the first from
 * setting off the second. OnInitDialog measures the columns before LayOut places anything, and
 * OnPaint draws what is not a control. Saving ends the dialog with IDOK and leaves the writing to
 * the caller.
 */
#include "ui/partitions/win32/BootSectorDlg.h"

#include "app/MessageButtons.h"
#include "app/UserPrompts.h"
#include "kernel/base/LittleEndian.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/FieldText.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Row i starts at 50 + 18 * i, so row 3 is at 104. LayOut and OnPaint both work from these values,
// which keeps labels and marks level with their fields.
constexpr int kOffsetX = 20, kLabelX = 70, kFirstY = 50, kPitch = 18, kFieldW = 160, kFieldH = 17;
// The least room of the labels, and the marks' three icons right of a field.
constexpr int kLabelMinW = 150, kMarksW = 65, kClientMinW = 490;

// Copies unit by unit, which is enough because wchar_t is a UTF-16 unit on Windows.
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Returns 0 for the kinds that are not plain integers; StoreRow takes that as the sign to move raw
// bytes instead of a number.
int WidthOf(eFieldShown shown)
{
    switch (shown) {
    case eFieldShown::U8: return 1;
    case eFieldShown::U16: return 2;
    case eFieldShown::U32: return 4;
    case eFieldShown::U64: return 8;
    default: return 0;
    }
}

} // namespace

void InstallBootSectorDialog()
{
    // The number handed back is the one given to EndDialog: IDOK from OnSave, IDCANCEL from
    // OnCancel.
    SetBootSectorDialog([](CBootSectorEdit& edit, sBootEditorOptions& options, bool allowDiskSave) -> int {
        CPartBootSectorDlg dialog(edit, options, allowDiskSave);
        return static_cast<int>(dialog.DoModal(::GetActiveWindow()));
    });
}

LRESULT CPartBootSectorDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnInitDialog");
    CenterWindow(GetParent());
    const wchar_t* family = m_edit.Family() == eBootFamily::Fat     ? L"FAT"
                            : m_edit.Family() == eBootFamily::Fat32 ? L"FAT32"
                                                                    : L"NTFS";
    ::SetWindowTextW(m_hWnd, (std::wstring(L"Edit Boot Sector Template [") + family + L"], Offset " +
                    std::to_wstring(m_edit.VolumeOffset()))
                       .c_str());
    HINSTANCE res = g_Module.GetResourceInstance();
    m_editedIcon = static_cast<HICON>(
        ::LoadImageW(res, MAKEINTRESOURCEW(IDI_FIELD_EDITED), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    m_invalidIcon = static_cast<HICON>(
        ::LoadImageW(res, MAKEINTRESOURCEW(IDI_FIELD_INVALID), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    // A shared system icon, which must not be destroyed; the two above are the dialog's own
    // copies.
    m_warningIcon = static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(32515), IMAGE_ICON, 16, 16, LR_SHARED));

    // Filling the controls below can send change notices, which must not be taken for the user's
    // typing.
    m_updating = true;
    const auto& rows = m_edit.Rows();
    // The labels are drawn whole: the fields start right of the widest.
    HDC dc = ::GetDC(m_hWnd);
    auto width = [&](const std::wstring& text) {
        SIZE size{};
        return ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)
                   ? static_cast<int>(size.cx)
                   : 0;
    };
    // OnPaint draws the labels in this same font; measured in another, they could be cut off.
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    int widest = kLabelMinW;
    // A label 190 pixels wide makes the column 200 and puts the fields at 70 + 200 = 270. Shorter
    // labels still get 150.
    for (const sTemplateField& f : rows)
        widest = std::max(widest, width(Wide(f.label)) + 10);
    m_fieldX = kLabelX + widest;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto ctrl = std::make_unique<CEditHexLineCtrl>();
        RECT r{m_fieldX, kFirstY + kPitch * static_cast<int>(i), m_fieldX + m_fieldW,
               kFirstY + kPitch * static_cast<int>(i) + kFieldH};
        ctrl->Create(m_hWnd, r, static_cast<UINT>(rows[i].controlId));
        ctrl->SetHexMode(m_options.hexValues);
        if (rows[i].readOnly)
            ctrl->SendMessageW(EM_SETREADONLY, TRUE, 0);
        m_fields[rows[i].controlId] = std::move(ctrl);
    }
    // The fields show their longest value whole in either mode, in the font
    // they have (whatever font stands in for it).
    if (!m_fields.empty()) {
        // A control that reports no font draws in the system font, so that one is measured in its
        // place.
        HFONT font = m_fields.begin()->second->GetFont();
        ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
    }
    // In a proportional font the digits may differ in width; taking the widest makes room for any
    // value.
    int digit = 0;
    for (const wchar_t* d = L"0123456789ABCDEF"; *d; ++d)
        digit = std::max(digit, width(std::wstring(1, *d)));
    const int blank = width(L" "), letter = width(L"W");
    int value = 0;
    for (const sTemplateField& f : rows) {
        // Hexadecimal: "00 00 ..."; decimal: up to 20 digits; text: a character a byte.
        const int hex = f.size * 2 * digit + (f.size - 1) * blank;
        // With digits of 7 pixels and blanks of 3, an 8-byte field needs 8 * 2 * 7 + 7 * 3 = 133
        // in hexadecimal, but 20 * 7 = 140 in decimal. Adding 16 gives 156, so the least width of
        // 160 holds.
        value = std::max({value, hex, 20 * digit, f.shown == eFieldShown::Text ? f.size * letter : 0});
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    // With the edit's frame and margins; LayOut gives the fields this width.
    m_fieldW = std::max(kFieldW, value + 16);

    ::CheckDlgButton(m_hWnd, IDC_BS_SYNC, m_edit.IsSync() && m_options.syncEdit ? BST_CHECKED : BST_UNCHECKED);
    if (!m_edit.HasCopy()) {
        // One sector: every edit is the primary's and the copy's alike.
        ::CheckDlgButton(m_hWnd, IDC_BS_SYNC, BST_CHECKED);
        ::EnableWindow(GetDlgItem(IDC_BS_SYNC), FALSE);
        ::EnableWindow(GetDlgItem(IDC_BS_COPY), FALSE);
        ::EnableWindow(GetDlgItem(IDC_BS_SYNCHRONIZE), FALSE);
    }
    // Read from the box and not from the options, so that a sector without a copy is always edited
    // in sync, whatever the option says.
    m_edit.SetSync(Checked(IDC_BS_SYNC));
    ::CheckDlgButton(m_hWnd, IDC_BS_HEX_OFFSETS, m_options.hexOffsets ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_BS_HEX_VALUES, m_options.hexValues ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_BS_ON_DISK, m_options.saveOnDisk && m_allowDiskSave ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(GetDlgItem(IDC_BS_ON_DISK), m_allowDiskSave);
    ::CheckDlgButton(m_hWnd, IDC_BS_PRIMARY, BST_CHECKED);
    m_updating = false;
    BOOL handled = TRUE;
    // Setting a radio button by code sends no click, so the handler is called directly to fill the
    // fields and name the synchronize button.
    OnShowSector(BN_CLICKED, IDC_BS_PRIMARY, nullptr, handled);
    LayOut();
    return TRUE;
}

void CPartBootSectorDlg::LoadShown()
{
    // The guard is a plain flag, not a counter: it is false after this call even if the caller had
    // set it. A caller that still needs it has to set it again.
    m_updating = true;
    const std::vector<uint8_t>& s = m_edit.Shown();
    // LoadBytes takes its own vector type, hence the copy of the sector.
    tVECTOR<uint8_t> sector;
    for (uint8_t b : s)
        sector.Add(b);
    for (const sTemplateField& f : m_edit.Rows()) {
        CEditHexLineCtrl& c = *m_fields[f.controlId];
        const uint8_t* p = s.data() + f.offset;
        switch (f.shown) {
        case eFieldShown::U8: c.SetUInt8(*p); break;
        // Numbers are stored low byte first: the bytes 00 02 show as 512.
        case eFieldShown::U16: c.SetUInt16(le::Load16(p)); break;
        case eFieldShown::U32: c.SetUInt32(le::Load32(p)); break;
        case eFieldShown::U64: c.SetUInt64(le::Load64(p)); break;
        case eFieldShown::Number: c.LoadBytes(sector, f.offset, f.size, true); break;
        case eFieldShown::Text: c.LoadBytes(sector, f.offset, f.size, false); break;
        }
    }
    m_updating = false;
}

// Integers are checked and stored by value, other kinds as bytes taken from the control. Either
// way the sector changes only through m_edit.StoreRow.
void CPartBootSectorDlg::StoreRow(size_t row)
{
    const sTemplateField& f = m_edit.Rows()[row];
    CEditHexLineCtrl& c = *m_fields[f.controlId];
    const int width = WidthOf(f.shown);
    if (width > 0) {
        if (!c.IsHexMode()) {
            // A decimal number that does not fit the field is never cut down.
            wchar_t text[64] = {};
            ::GetWindowTextW(c.m_hWnd, text, 64);
            std::string digits;
            // A character beyond ASCII becomes a question mark, which is no digit, rather than
            // being cut down to some other character.
            for (const wchar_t* t = text; *t; ++t)
                digits += static_cast<char>(*t < 128 ? *t : '?');
            uint64_t value = 0;
            // 70000 typed in a 2-byte field exceeds 65535: the row is marked and the sector keeps
            // its former bytes. Text that is not a number ends the same way.
            if (!ParseDecimalText(digits, value) || !FitsWidth(value, width)) {
                m_edit.SetRowTooWide(row, true);
                return;
            }
        }
        const uint64_t value = c.GetUInt64();
        // Eight bytes are written, the low one first, so the first `width` of them are the number
        // at the field's own size: 0x1234 in a U16 field is stored as 34 12.
        uint8_t bytes[8];
        le::Store64(bytes, value);
        m_edit.StoreRow(row, bytes, static_cast<size_t>(width));
        return;
    }
    // The control writes at the field's offset within a whole sector, so it gets a scratch copy,
    // from which only the field's own bytes are then taken.
    tVECTOR<uint8_t> sector;
    for (uint8_t b : m_edit.Shown())
        sector.Add(b);
    c.StoreBytes(sector, f.offset, f.size);
    std::vector<uint8_t> bytes(static_cast<size_t>(f.size));
    for (int32_t i = 0; i < f.size; ++i)
        bytes[static_cast<size_t>(i)] = *sector.GetAt(static_cast<uint32_t>(f.offset + i));
    m_edit.StoreRow(row, bytes.data(), bytes.size());
}

LRESULT CPartBootSectorDlg::OnFieldChange(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnFieldChange");
    if (m_updating)
        return 0;
    const auto& rows = m_edit.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].controlId == id && !rows[i].readOnly) {
            StoreRow(i);
            // The marks and their legend are painted by the dialog, not by the field, and one edit
            // may change either.
            Invalidate();
            break;
        }
    }
    return 0;
}

LRESULT CPartBootSectorDlg::OnShowSector(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnShowSector");
    // Without a copy the primary is shown, whichever button was pressed.
    const bool primary = id == IDC_BS_PRIMARY || !m_edit.HasCopy();
    m_edit.ShowPrimary(primary);
    ::SetDlgItemTextW(m_hWnd, IDC_BS_SYNCHRONIZE,
                    primary ? L"S&ynchronize [Primary to Copy]" : L"S&ynchronize [Copy to Primary]");
    LoadShown();
    Invalidate();
    return 0;
}

LRESULT CPartBootSectorDlg::OnOption(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnOption");
    switch (id) {
    case IDC_BS_HEX_VALUES:
        m_options.hexValues = Checked(IDC_BS_HEX_VALUES);
        // Changing the mode rewrites the fields' text, which must not be stored as an edit. The
        // flag is dropped before LoadShown, which sets its own.
        m_updating = true;
        for (auto& [controlId, ctrl] : m_fields)
            ctrl->SetHexMode(m_options.hexValues);
        m_updating = false;
        // Rows marked out of width showed a typed text that is gone now.
        LoadShown();
        // The reload has put the sector's values back in the fields, so no row still shows a
        // number that is too wide. A mark left standing would refer to text the user can no longer
        // see.
        for (size_t i = 0; i < m_edit.Rows().size(); ++i)
            m_edit.SetRowTooWide(i, false);
        break;
    case IDC_BS_HEX_OFFSETS: m_options.hexOffsets = Checked(IDC_BS_HEX_OFFSETS); break;
    case IDC_BS_ON_DISK: m_options.saveOnDisk = Checked(IDC_BS_ON_DISK); break;
    case IDC_BS_SYNC:
        m_options.syncEdit = Checked(IDC_BS_SYNC);
        m_edit.SetSync(m_options.syncEdit);
        break;
    }
    Invalidate();
    return 0;
}

LRESULT CPartBootSectorDlg::OnReset(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnReset");
    m_edit.Reset();
    // The controls hold text of their own and would go on showing the edits just dropped.
    LoadShown();
    Invalidate();
    return 0;
}

LRESULT CPartBootSectorDlg::OnSynchronize(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnSynchronize");
    // The button's text names the shown sector as the source, so the fields can stay and only the
    // marks need painting again.
    m_edit.Synchronize();
    Invalidate();
    return 0;
}

LRESULT CPartBootSectorDlg::OnSave(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnSave");
    std::u16string field;
    // A row that cannot be saved keeps the dialog open, and `field` brings back its name for the
    // message.
    if (!m_edit.CanSave(field)) {
        ShowBox(u"Save Boot Sectors",
                u"The value typed in \"" + field + u"\" does not fit the field.\nCorrect it before saving.", kMbOK,
                kIconError);
        return 0;
    }
    // A box greyed out because saving to disk is not allowed never leads to the question.
    // Answering No returns to the dialog with all edits kept.
    if (Checked(IDC_BS_ON_DISK) && ::IsWindowEnabled(GetDlgItem(IDC_BS_ON_DISK))) {
        if (ShowBox(u"Save Boot Sectors",
                    u"All changes will be saved directly to disk. All changes are final cannot be undone once "
                    u"saved.\nProceed to save boot sectors?",
                    kMbYesNo, kIconWarning) != kMbYes)
            return 0;
    }
    EndDialog(IDOK);
    return 0;
}

LRESULT CPartBootSectorDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnCancel");
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CPartBootSectorDlg::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnSize");
    // WM_SIZE can arrive before OnInitDialog has made the fields and measured their columns.
    if (!m_fields.empty())
        LayOut();
    return 0;
}

void CPartBootSectorDlg::LayOut()
{
    const int n = static_cast<int>(m_edit.Rows().size());
    // With 20 rows the fields end by 410, the legend takes 420 to 436 and the options start at 87
    // + 360 = 447.
    const int y0 = 87 + kPitch * n;
    // Left without a width, a control keeps its size and is only moved; an id the dialog does not
    // have is passed over.
    auto place = [&](int id, int x, int y, int w = -1, int h = -1) {
        HWND c = GetDlgItem(id);
        if (!c)
            return;
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (w < 0)
            flags |= SWP_NOSIZE;
        ::SetWindowPos(c, nullptr, x, y, w, h, flags);
    };
    for (int i = 0; i < n; ++i)
        place(m_edit.Rows()[static_cast<size_t>(i)].controlId, m_fieldX, kFirstY + kPitch * i, m_fieldW, kFieldH);
    place(IDC_BS_OPTIONS, 10, y0, 460, 80);
    // The check boxes get the width of their texts: their dialog-unit
    // sizes no longer match the places given here.
    place(IDC_BS_HEX_OFFSETS, 18, y0 + 20, 226, 20);
    place(IDC_BS_HEX_VALUES, 246, y0 + 20, 222, 20);
    place(IDC_BS_SYNC, 18, y0 + 50, 300, 20);
    place(IDC_BS_ON_DISK, 318, y0 + 50, 150, 20);
    place(IDC_BS_LINE, 10, y0 + 90, 460, 2);
    place(IDC_BS_RESET, 10, y0 + 100);
    place(IDC_BS_SYNCHRONIZE, 90, y0 + 100);
    place(IDOK, 320, y0 + 100);
    place(IDCANCEL, 400, y0 + 100);
    RECT window, client;
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    // The client area is at least 490 wide, wider when the labels need it,
    // and y0 + 170 high; the frame adds its own.
    const int extraW = (window.right - window.left) - client.right;
    const int extraH = (window.bottom - window.top) - client.bottom;
    // Fields at 270 and 160 wide need 270 + 160 + 65 = 495, more than the least width of 490.
    const int clientW = std::max(kClientMinW, m_fieldX + m_fieldW + kMarksW);
    const int w = clientW + extraW, h = y0 + 170 + extraH;
    // Resizing sends WM_SIZE, which comes back here through OnSize. The test ends that round, as
    // the second pass finds the size already right.
    if (window.right - window.left != w || window.bottom - window.top != h) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow(GetParent());
    }
}

LRESULT CPartBootSectorDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartBootSectorDlg::OnPaint");
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    const auto& rows = m_edit.Rows();
    bool anyEdited = false, anyMismatched = false, anyInvalid = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int y = kFirstY + kPitch * static_cast<int>(i);
        wchar_t offset[16];
        // Offset 11 reads 0B in hexadecimal and 11 in decimal.
        std::swprintf(offset, 16, Checked(IDC_BS_HEX_OFFSETS) ? L"%02X" : L"%d", rows[i].offset);
        RECT r{kOffsetX, y, kOffsetX + 30, y + kFieldH};
        ::DrawTextW(dc, offset, -1, &r, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
        const std::wstring label = Wide(rows[i].label);
        RECT l{kLabelX, y, m_fieldX - 4, y + kFieldH};
        ::DrawTextW(dc, label.c_str(), -1, &l, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        const sFieldMarks m = m_edit.Marks(i);
        // Each mark has a slot of its own, and x moves on even when one is absent, so the marks
        // line up in columns. With the fields ending at 430 the slots start at 435, 455 and 475,
        // and the last icon ends at 491, within the 65 pixels kept for them.
        int x = m_fieldX + m_fieldW + 5;
        // A number that is too wide never reached the sector, so it is shown here as both edited
        // and invalid from its own flag.
        if (m.edited || m.tooWide) {
            anyEdited = true;
            if (m_editedIcon)
                ::DrawIconEx(dc, x, y, m_editedIcon, 16, 16, 0, nullptr, DI_NORMAL);
        }
        x += 20;
        if (m.mismatched) {
            anyMismatched = true;
            if (m_warningIcon)
                ::DrawIconEx(dc, x, y, m_warningIcon, 16, 16, 0, nullptr, DI_NORMAL);
        }
        x += 20;
        if (m.invalid || m.tooWide) {
            anyInvalid = true;
            if (m_invalidIcon)
                ::DrawIconEx(dc, x, y, m_invalidIcon, 16, 16, 0, nullptr, DI_NORMAL);
        }
    }
    // The legend of the marks in use.
    int x = 30;
    const int y = 60 + kPitch * static_cast<int>(rows.size());
    // Each entry moves x past itself, so the ones in use close up: after "Invalid fields" at 30
    // the next starts at 30 + 22 + 100 = 152.
    auto legend = [&](HICON icon, const wchar_t* text, int width) {
        if (icon)
            ::DrawIconEx(dc, x, y, icon, 16, 16, 0, nullptr, DI_NORMAL);
        RECT t{x + 22, y, x + 22 + width, y + 16};
        ::DrawTextW(dc, text, -1, &t, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        x += 22 + width;
    };
    if (anyInvalid)
        legend(m_invalidIcon, L"Invalid fields", 100);
    if (anyMismatched)
        legend(m_warningIcon, L"Mismatched fields", 120);
    if (anyEdited)
        legend(m_editedIcon, L"Edited fields", 100);
    ::SelectObject(dc, oldFont);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}
