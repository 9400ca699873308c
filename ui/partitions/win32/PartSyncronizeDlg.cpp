/*
 * Compares a primary boot sector with its copy row by row and lets the user build a third column,
 * the result, from either side, from the template or by typing. Opening the dialog copies the
 * template into m_template, takes the field layout from it and fills the columns; from then on the
 * result lives only in its controls. A change of a choice goes through Rebuild, which ends in
 * Validate; typing and the recommendation go to Validate directly, which renews the marks and
 * switches the Restore button. m_updating keeps the dialog's own writes from being taken for
 * typing. The caller's template stays untouched until OnRestore.
 */
#include "ui/partitions/win32/PartSyncronizeDlg.h"

#include "app/Resource.h"
#include "ui/commands/DialogHelp.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/RestorePartCommand.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/PartitionsResource.h"
#include "ui/shell/ApplicationData.h"

#include <algorithm>
#include <string>

using namespace bootsync;

namespace {

// The five tables run in parallel: one index is one row in all of them, and names such as
// kSignature or kRow8 are such indexes. Index 1, for example, is the fields 1073, 1074 and 1090
// with the choices 1210 and 1211. The ids follow no common step, so a row moved in one table must
// move in the other four.
constexpr int kPrimary[kRowCount] = {1235, 1073, 1075, 1077, 1079, 1081, 1083, 1085, 1087, 1234};
constexpr int kCopy[kRowCount] = {1237, 1074, 1076, 1078, 1080, 1082, 1084, 1086, 1088, 1072};
constexpr int kResult[kRowCount] = {1239, 1090, 1091, 1092, 1093, 1094, 1095, 1096, 1240, 1071};
constexpr int kPrimaryChoice[kRowCount] = {1236, 1210, 1212, 1214, 1216, 1218, 1220, 1222, 1224, 1205};
constexpr int kCopyChoice[kRowCount] = {1238, 1211, 1213, 1215, 1217, 1219, 1221, 1223, 1225, 1209};

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::u16string Text(HWND ctrl)
{
    // Room for 63 characters and the terminator; longer text is cut there.
    wchar_t buffer[64] = {};
    ::GetWindowTextW(ctrl, buffer, 64);
    std::u16string out;
    for (const wchar_t* p = buffer; *p; ++p)
        out += static_cast<char16_t>(*p);
    return out;
}

// The window of the running command's processing dialog, else the active one.
HWND OwnerWindow()
{
    if (CApplicationData* data = GetAppData())
        if (auto* dialog = dynamic_cast<CProcessingDlg*>(data->GetVisualiser()))
            if (dialog->m_hWnd && ::IsWindow(dialog->m_hWnd))
                return dialog->m_hWnd;
    // GetActiveWindow knows only windows of the calling thread, so on a thread without any it
    // gives null. That is why the processing dialog is tried first.
    return ::GetActiveWindow();
}

} // namespace

int ShowBootSectorSyncDialog(CRestorePartOptions* options)
{
    // Without a template or a primary sector there is nothing to build from, and the caller gets
    // the same 2 as on Cancel. A missing copy is no obstacle: the dialog then works with the
    // primary column alone.
    if (!options || !options->templ.vector || !options->primary.IsPresent())
        return 2;
    CPartSyncronizeDlg dialog(*options);
    return dialog.DoModal(OwnerWindow()) == IDOK ? 1 : 2;
}

void InstallBootSectorSyncDialog()
{
    CRestorePartOptions::SetSyncDialog(&ShowBootSectorSyncDialog);
}

// Sets the buttons only: CheckDlgButton raises no BN_CLICKED, so OnRowChoice is not entered again.
// The result does not follow by itself; the caller has to go on with Rebuild or Validate.
void CPartSyncronizeDlg::SetRowChoice(size_t row, bool primary, bool copy)
{
    Check(kPrimaryChoice[row], primary);
    Check(kCopyChoice[row], copy);
    // A row chosen on its own: neither whole sector is.
    Check(IDC_SYNC_ALL_PRIMARY, false);
    Check(IDC_SYNC_ALL_COPY, false);
}

// These five give 0 for a row out of range. ShowColumn also compares the addresses of the first
// two to learn which column it is filling.
int CPartSyncronizeDlg::PrimaryField(size_t row) { return row < kRowCount ? kPrimary[row] : 0; }
int CPartSyncronizeDlg::CopyField(size_t row) { return row < kRowCount ? kCopy[row] : 0; }
int CPartSyncronizeDlg::ResultField(size_t row) { return row < kRowCount ? kResult[row] : 0; }
int CPartSyncronizeDlg::PrimaryChoice(size_t row) { return row < kRowCount ? kPrimaryChoice[row] : 0; }
int CPartSyncronizeDlg::CopyChoice(size_t row) { return row < kRowCount ? kCopyChoice[row] : 0; }

LRESULT CPartSyncronizeDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_SYNC_HELP);
    CenterWindow(GetParent());
    // Filling edit fields raises EN_CHANGE, which OnFieldChange would otherwise handle as the
    // user's typing while the columns are half filled.
    m_updating = true;
    HINSTANCE res = g_Module.GetResourceInstance();
    m_validIcon = static_cast<HICON>(
        ::LoadImageW(res, MAKEINTRESOURCEW(IDI_COMPLETED), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    m_invalidIcon = static_cast<HICON>(
        ::LoadImageW(res, MAKEINTRESOURCEW(IDI_NOT_INITIALISED), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    // A null module asks for a system icon. It is shared, so it must not be destroyed.
    m_warningIcon = static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(32515), IMAGE_ICON, 16, 16, LR_SHARED));

    const int signatures[3] = {kPrimary[kSignature], kCopy[kSignature], kResult[kSignature]};
    for (int i = 0; i < 3; ++i) {
        // The signature fields are subclassed before any column is shown, because ShowColumn and
        // ResultColumn reach them through m_signatures and not through their window text.
        m_signatures[static_cast<size_t>(i)].SubclassWindow(GetDlgItem(signatures[i]));
        m_signatures[static_cast<size_t>(i)].SetHexMode(true);
    }
    m_signatures[2].SetUInt16(0);

    tVECTOR<unsigned char>* templ = m_options.templ.vector;
    // Only the first sector is taken. A shorter template leaves the rest of m_template at its
    // initial zeros.
    for (uint32_t i = 0; templ && i < kSectorBytes && i < templ->GetCount(); ++i)
        m_template[i] = *templ->GetAt(i);
    // One layout, taken from the template, serves all three columns, so a row means the same bytes
    // in each. It has to stand before the first ReadColumn.
    m_layout = LayoutOf(m_template.data(), m_options.deviceSectorBytes);
    m_hasCopy = m_options.copy.IsPresent();

    ShowColumn(ReadColumn(m_options.primary.bytes.data(), m_layout), &PrimaryField);
    // The marks of the primary sector and of the copy are worked out once, here; Validate later
    // replaces only those of the result.
    const Marks primary = CheckSector(m_options.primary.bytes.data(), m_layout);
    for (size_t r = 0; r < kRowCount; ++r)
        if (!primary[r])
            m_marked.push_back(kPrimary[r]);
    if (m_hasCopy) {
        ShowColumn(ReadColumn(m_options.copy.bytes.data(), m_layout), &CopyField);
        const Marks copy = CheckSector(m_options.copy.bytes.data(), m_layout);
        for (size_t r = 0; r < kRowCount; ++r)
            if (!copy[r])
                m_marked.push_back(kCopy[r]);
    } else {
        for (size_t r = 0; r < kRowCount; ++r) {
            ::EnableWindow(GetDlgItem(kCopy[r]), FALSE);
            ::EnableWindow(GetDlgItem(kCopyChoice[r]), FALSE);
        }
        ::EnableWindow(GetDlgItem(IDC_SYNC_ALL_COPY), FALSE);
    }
    ::SendMessageW(GetDlgItem(kResult[kHeader]), EM_LIMITTEXT, 8, 0);
    // For other file systems rows 5 to 8 hold different fields and get new labels. The label ids
    // must be consecutive: the row two after kRow5 writes to IDC_SYNC_LABEL5 + 2.
    if (!m_layout.IsNtfs()) {
        for (size_t r = kRow5; r <= kRow8; ++r)
            ::SetDlgItemTextW(m_hWnd, IDC_SYNC_LABEL5 + static_cast<int>(r - kRow5), Wide(RowLabel(Row(r), m_layout)).c_str());
        // The file-system type takes letters.
        for (int id : {kPrimary[kRow8], kCopy[kRow8], kResult[kRow8]}) {
            // An edit control honours a change of ES_NUMBER after its creation, so clearing the
            // bit is enough.
            HWND ctrl = GetDlgItem(id);
            ::SetWindowLongW(ctrl, GWL_STYLE, ::GetWindowLongW(ctrl, GWL_STYLE) & ~ES_NUMBER);
        }
        ::SendMessageW(GetDlgItem(kResult[kRow8]), EM_LIMITTEXT, 8, 0);
    }
    ::ShowWindow(GetDlgItem(IDC_SYNC_PRIMARY_VALID), m_options.primary.plausible ? SW_SHOW : SW_HIDE);
    ::ShowWindow(GetDlgItem(IDC_SYNC_COPY_VALID), m_hasCopy && m_options.copy.plausible ? SW_SHOW : SW_HIDE);
    m_updating = false;
    BOOL handled = TRUE;
    // The dialog starts as if the whole primary sector had been clicked, which fills the result
    // column and validates it. The flag is down again by now; Rebuild raises it for itself.
    OnWholeSector(BN_CLICKED, IDC_SYNC_ALL_PRIMARY, nullptr, handled);
    return TRUE;
}

void CPartSyncronizeDlg::ShowColumn(const Column& column, int (*field)(size_t))
{
    // The former value is put back at the end, so a call from inside a guarded stretch does not
    // lift the caller's guard.
    const bool was = m_updating;
    m_updating = true;
    for (size_t r = 0; r < kRowCount; ++r) {
        if (r == kSignature) {
            // Whatever is neither the primary nor the copy column counts as the result.
            const size_t which = field == &PrimaryField ? 0 : field == &CopyField ? 1 : 2;
            // Signature text that yields no value is shown as 0.
            m_signatures[which].SetUInt16(SignatureValue(column[r]).value_or(0));
        } else {
            ::SetDlgItemTextW(m_hWnd, field(r), Wide(column[r]).c_str());
        }
    }
    m_updating = was;
}

// Reads the result back from the controls, so chosen and typed values are treated alike.
Column CPartSyncronizeDlg::ResultColumn()
{
    Column column;
    for (size_t r = 0; r < kRowCount; ++r)
        column[r] = r == kSignature ? SignatureText(m_signatures[2].GetUInt16()) : Text(GetDlgItem(kResult[r]));
    return column;
}

// Copies each row from the column chosen for it, taking the shown text and not the sector bytes. A
// row with neither choice keeps its text, which is how typed values outlive a choice made in
// another row.
void CPartSyncronizeDlg::Rebuild()
{
    const bool was = m_updating;
    m_updating = true;
    for (size_t r = 0; r < kRowCount; ++r) {
        if (r == kSignature) {
            if (Checked(kPrimaryChoice[r]))
                m_signatures[2].SetUInt16(m_signatures[0].GetUInt16());
            else if (Checked(kCopyChoice[r]))
                m_signatures[2].SetUInt16(m_signatures[1].GetUInt16());
            continue;
        }
        int from = 0;
        if (Checked(kPrimaryChoice[r]))
            from = kPrimary[r];
        else if (Checked(kCopyChoice[r]))
            from = kCopy[r];
        if (from)
            ::SetDlgItemTextW(m_hWnd, kResult[r], Wide(Text(GetDlgItem(from))).c_str());
    }
    m_updating = was;
    // One check after the last row; the field changes in the loop were silenced.
    Validate();
}

void CPartSyncronizeDlg::Validate()
{
    const Marks marks = ValidateResult(ResultColumn(), m_template.data(), m_layout);
    // Only ids of the result column are dropped. With {1075, 1091} marked, 1075 stays as a primary
    // field, while 1091 goes and comes back below only if its row is still implausible.
    m_marked.erase(std::remove_if(m_marked.begin(), m_marked.end(),
                                  [](int id) { return std::find(std::begin(kResult), std::end(kResult), id) !=
                                                      std::end(kResult); }),
                   m_marked.end());
    for (size_t r = 0; r < kRowCount; ++r)
        if (!marks[r])
            m_marked.push_back(kResult[r]);
    // This flag decides the state text, its icon, the Restore button and whether OnRestore goes
    // on.
    m_resultValid = AllPlausible(marks);
    ::SetDlgItemTextW(m_hWnd, IDC_SYNC_RESULT_STATE, m_resultValid ? L"Boot Sector is Valid" : L"Boot Sector is Invalid!");
    ::EnableWindow(GetDlgItem(IDOK), m_resultValid);
    // The icons are painted on the dialog itself, not by controls, so it has to be redrawn.
    Invalidate();
}

LRESULT CPartSyncronizeDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnPaint");
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    // Gives a control's rectangle in the dialog's client coordinates, or false when there is no
    // such control, and its icon is then left out.
    const auto place = [&](int id, RECT& r) {
        HWND ctrl = GetDlgItem(id);
        if (!ctrl || !::GetWindowRect(ctrl, &r))
            return false;
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return true;
    };
    RECT r;
    if (m_options.primary.plausible && m_validIcon && place(IDC_SYNC_PRIMARY_VALID, r))
        ::DrawIconEx(dc, r.left - 20, r.top, m_validIcon, 16, 16, 0, nullptr, DI_NORMAL);
    if (m_hasCopy && m_options.copy.plausible && m_validIcon && place(IDC_SYNC_COPY_VALID, r))
        ::DrawIconEx(dc, r.left - 20, r.top, m_validIcon, 16, 16, 0, nullptr, DI_NORMAL);
    if (HICON state = m_resultValid ? m_validIcon : m_invalidIcon)
        if (place(IDC_SYNC_RESULT_STATE, r))
            ::DrawIconEx(dc, r.left - 20, r.top, state, 16, 16, 0, nullptr, DI_NORMAL);
    // An icon 16 pixels wide set 18 to the left leaves a gap of 2: for a field starting at 118 it
    // covers 100 to 116.
    for (int id : m_marked)
        if (m_warningIcon && place(id, r))
            ::DrawIconEx(dc, r.left - 18, r.top + 2, m_warningIcon, 16, 16, 0, nullptr, DI_NORMAL);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CPartSyncronizeDlg::OnRestore(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnRestore");
    // The verdict is taken afresh from the fields, so what is written below is what was just
    // checked.
    Validate();
    if (!m_resultValid)
        return 0;
    // Starting from the template keeps its bytes wherever WriteColumn sets none.
    std::array<uint8_t, kSectorBytes> result = m_template;
    WriteColumn(ResultColumn(), result.data(), m_layout);
    tVECTOR<unsigned char>* templ = m_options.templ.vector;
    if (!templ)
        return 0;
    // The result is the template's first sector; the sectors after it stay.
    while (templ->GetCount() < kSectorBytes)
        if (!templ->Add(0))
            return 0;
    // The padding above has made sure that all these elements exist. Had an Add failed, the dialog
    // would have stayed open without the result being copied.
    for (uint32_t i = 0; i < kSectorBytes; ++i)
        *templ->GetAt(i) = result[i];
    // IDOK is given only after the copy is complete, since the caller reads it as "the template
    // holds the result".
    EndDialog(IDOK);
    return 0;
}

LRESULT CPartSyncronizeDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnCancel");
    // Nothing needs undoing: the work was done on the controls and m_template, not on the caller's
    // template.
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CPartSyncronizeDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnHelp");
    BroadcastHelpTopic(kHelpId);
    return 0;
}

LRESULT CPartSyncronizeDlg::OnRecommended(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnRecommended");
    m_updating = true;
    ShowColumn(ReadColumn(m_template.data(), m_layout), &ResultField);
    m_updating = false;
    // The values now come from neither column. Choices left set would let the next Rebuild
    // overwrite the recommendation.
    for (size_t r = 0; r < kRowCount; ++r)
        SetRowChoice(r, false, false);
    Validate();
    return 0;
}

LRESULT CPartSyncronizeDlg::OnWholeSector(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnWholeSector");
    // Without a copy the primary sector is taken whichever button was named.
    const bool primary = id == IDC_SYNC_ALL_PRIMARY || !m_hasCopy;
    Check(IDC_SYNC_ALL_PRIMARY, primary);
    Check(IDC_SYNC_ALL_COPY, !primary);
    for (size_t r = 0; r < kRowCount; ++r) {
        // Set directly and not through SetRowChoice, which would clear the two whole-sector
        // choices again.
        Check(kPrimaryChoice[r], primary);
        Check(kCopyChoice[r], !primary);
    }
    Rebuild();
    return 0;
}

LRESULT CPartSyncronizeDlg::OnRowChoice(WORD, WORD id, HWND, BOOL& handled)
{
    size_t row = kRowCount;
    bool primary = false;
    for (size_t r = 0; r < kRowCount; ++r) {
        if (id == kPrimaryChoice[r] || id == kCopyChoice[r]) {
            row = r;
            primary = id == kPrimaryChoice[r];
        }
    }
    // The map sends every click here that no entry before it took, so a button that belongs to no
    // row is passed on as not handled.
    if (row == kRowCount) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CPartSyncronizeDlg::OnRowChoice");
    if (m_updating)
        return 0;
    if (!primary && !m_hasCopy)
        return 0;
    SetRowChoice(row, primary, !primary);
    Rebuild();
    return 0;
}

LRESULT CPartSyncronizeDlg::OnFieldChange(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CPartSyncronizeDlg::OnFieldChange");
    if (m_updating)
        return 0;
    // Changes in the primary and copy fields match no id here and have no effect.
    for (size_t r = 0; r < kRowCount; ++r) {
        if (id != kResult[r])
            continue;
        // Typed by the user: the row is no longer either column's.
        SetRowChoice(r, false, false);
        // The typed text already is the result, so only the check is due.
        Validate();
    }
    return 0;
}
