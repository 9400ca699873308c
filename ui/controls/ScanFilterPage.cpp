/*
 * Builds a property sheet page in memory and carries a partition filter from the node to the
 * page's controls and back. At WM_INITDIALOG the sheet hands DialogProc the object's address, and
 * the node's filter is copied to m_working and shown by Fill. A click or edit then runs
 * EnableGroups and AfterCommand, which compares the controls with the node's filter. Only
 * PSN_APPLY writes to the node, by way of Apply. Edits in progress live in the controls; m_working
 * also keeps what no control shows, so Read starts from it.
 */
#include "ui/controls/ScanFilterPage.h"

#include "framework/ExceptionBoundary.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/PartitionFilterPage.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"

namespace {

AdvancedFilterEditor g_advanced = nullptr;

constexpr int kAnyFileSystems = 1075, kSpecifyFileSystems = 1076;
constexpr int kFileSystemBoxes[4] = {1092, 1091, 1090, 1089}; // FAT12, FAT16, FAT32, NTFS
// The ids do not run in order, so a box is found by position: entry 0 is [8] and entry 7 is [1],
// the same order as the captions in the constructor and state.qualities.
constexpr int kQualityBoxes[8] = {1093, 1154, 1160, 1159, 1158, 1157, 1156, 1155}; // [8] .. [1]
constexpr int kAnySize = 1077, kSpecifySize = 1078, kMinimum = 1143, kMaximum = 1144;
constexpr int kAdvanced = 1153, kSetDefaults = 5000;

bool Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }

std::u16string Text(HWND page, int id)
{
    wchar_t text[64] = L"";
    ::GetDlgItemTextW(page, id, text, 64); // up to 63 characters
    return ToU16(text);
}

} // namespace

// Hands back the editor installed before, so that a caller can restore it later.
AdvancedFilterEditor SetAdvancedFilterEditor(AdvancedFilterEditor editor)
{
    AdvancedFilterEditor previous = g_advanced;
    g_advanced = editor;
    return previous;
}

CScanFilterPage::CScanFilterPage(CNodeSuperScan* node, const std::u16string& title)
    : m_node(node), m_title(title.begin(), title.end())
{
    using dlgtemplate::kButton;
    using dlgtemplate::kEdit;
    using dlgtemplate::kStatic;
    const DWORD radio = BS_AUTORADIOBUTTON | WS_TABSTOP, box = BS_AUTOCHECKBOX | WS_TABSTOP;
    m_dialog.Begin(250, 176, m_title.c_str());
    // WS_GROUP opens a group that lasts until the next item with that style. An automatic radio
    // button clears the others of its group, so the FAT12 box and the minimum field carry WS_GROUP
    // to end the two radio pairs.
    m_dialog.Item(radio | WS_GROUP, 8, 8, 150, 10, kAnyFileSystems, kButton, nullptr, L"Any File Systems");
    m_dialog.Item(radio, 8, 20, 150, 10, kSpecifyFileSystems, kButton, nullptr, L"Specify File Systems");
    const wchar_t* systems[4] = {L"FAT12", L"FAT16", L"FAT32", L"NTFS"};
    for (int i = 0; i < 4; ++i)
        m_dialog.Item(box | (i == 0 ? WS_GROUP : 0), static_cast<short>(20 + 52 * i), 32, 48, 10, kFileSystemBoxes[i],
                      kButton, nullptr, systems[i]);
    const wchar_t* qualities[8] = {L"[8] Excellent",  L"[7] Very Good", L"[6] Good", L"[5] Acceptable",
                                   L"[4] Not Bad",    L"[3] Poor",      L"[2] Bad",  L"[1] Very Bad"};
    // Two columns, filled row by row: i = 5 goes to x 128, y 50 + 12 * 2 = 74.
    for (int i = 0; i < 8; ++i)
        m_dialog.Item(box, static_cast<short>(i % 2 ? 128 : 8), static_cast<short>(50 + 12 * (i / 2)), 110, 10,
                      kQualityBoxes[i], kButton, nullptr, qualities[i]);
    m_dialog.Item(radio | WS_GROUP, 8, 104, 150, 10, kAnySize, kButton, nullptr, L"Any Size");
    m_dialog.Item(radio, 8, 116, 150, 10, kSpecifySize, kButton, nullptr, L"Specify Size Range, MB");
    m_dialog.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 20, 130, 70, 12, kMinimum, kEdit, nullptr, L"");
    m_dialog.Item(SS_CENTER, 92, 132, 16, 10, 0xFFFF, kStatic, nullptr, L"-");
    m_dialog.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 110, 130, 70, 12, kMaximum, kEdit, nullptr, L"");
    m_dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 8, 154, 70, 14, kAdvanced, kButton, nullptr, L"Advanced...");
    m_dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 84, 154, 70, 14, kSetDefaults, kButton, nullptr, L"Set Defaults");
}

HPROPSHEETPAGE CScanFilterPage::Create()
{
    if (!m_node)
        return nullptr;
    // The page takes its template from m_dialog and finds this object through lParam, so both must
    // stay in place until the sheet closes.
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    psp.hInstance = ::GetModuleHandleW(nullptr);
    psp.pResource = m_dialog.Get();
    psp.pfnDlgProc = &CScanFilterPage::DialogProc;
    psp.pszTitle = m_title.c_str();
    psp.lParam = reinterpret_cast<LPARAM>(this);
    return ::CreatePropertySheetPageW(&psp);
}

void CScanFilterPage::Fill(const sPartitionFilter& filter)
{
    const sFilterPageState state = FilterPageFromFilter(filter);
    ::CheckRadioButton(m_page, kAnyFileSystems, kSpecifyFileSystems,
                       state.anyFileSystems ? kAnyFileSystems : kSpecifyFileSystems);
    for (int i = 0; i < 4; ++i)
        ::CheckDlgButton(m_page, kFileSystemBoxes[i], state.fileSystems[i] ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < 8; ++i)
        ::CheckDlgButton(m_page, kQualityBoxes[i], state.qualities[i] ? BST_CHECKED : BST_UNCHECKED);
    ::CheckRadioButton(m_page, kAnySize, kSpecifySize, state.anySize ? kAnySize : kSpecifySize);
    ::SetDlgItemTextW(m_page, kMinimum, ToWide(state.minimum).c_str());
    ::SetDlgItemTextW(m_page, kMaximum, ToWide(state.maximum).c_str());
    // Comes last because it reads the radio buttons set above.
    EnableGroups();
}

sPartitionFilter CScanFilterPage::Read() const
{
    sFilterPageState state;
    state.anyFileSystems = Checked(m_page, kAnyFileSystems);
    for (int i = 0; i < 4; ++i)
        state.fileSystems[i] = Checked(m_page, kFileSystemBoxes[i]);
    for (int i = 0; i < 8; ++i)
        state.qualities[i] = Checked(m_page, kQualityBoxes[i]);
    state.anySize = Checked(m_page, kAnySize);
    state.minimum = Text(m_page, kMinimum);
    state.maximum = Text(m_page, kMaximum);
    sPartitionFilter filter = m_working; // the structure masks stay
    ReadFilterPage(state, filter);
    return filter;
}

void CScanFilterPage::EnableGroups()
{
    const bool systems = Checked(m_page, kSpecifyFileSystems);
    for (int id : kFileSystemBoxes)
        ::EnableWindow(::GetDlgItem(m_page, id), systems);
    const bool sizes = Checked(m_page, kSpecifySize);
    for (int id : {kMinimum, kMaximum})
        ::EnableWindow(::GetDlgItem(m_page, id), sizes);
}

// Compares m_working as well as the controls. If "Advanced..." has stored an edited size in
// m_working and the user then types the old size back, shown equals the node's filter again but
// m_working does not, and the page still counts as changed. "Set Defaults" stays enabled while a
// change is pending, even when the controls already show the defaults.
void CScanFilterPage::AfterCommand()
{
    const sPartitionFilter shown = Read();
    const bool changed = shown != m_node->GetPartitionFilter() || m_working != m_node->GetPartitionFilter();
    if (changed)
        ::SendMessageW(::GetParent(m_page), PSM_CHANGED, reinterpret_cast<WPARAM>(m_page), 0);
    ::EnableWindow(::GetDlgItem(m_page, kSetDefaults), changed || shown != sPartitionFilter());
}

// An invalid filter returns before m_working or the node is touched. A false from the node is
// passed on too, and DialogProc turns either into PSNRET_INVALID.
bool CScanFilterPage::Apply()
{
    const sPartitionFilter filter = Read();
    if (!filter.IsValid())
        return false;
    m_working = filter;
    return m_node->ApplyPartitionFilter(filter);
}

INT_PTR CALLBACK CScanFilterPage::DialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer; messages that come earlier get FALSE below.
    auto* self = reinterpret_cast<CScanFilterPage*>(::GetWindowLongPtrW(page, DWLP_USER));
    try {
        if (message == WM_INITDIALOG) {
            self = reinterpret_cast<CScanFilterPage*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
            ::SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            HandlerCheckpoint("CScanFilterPage::OnInitDialog");
            // m_page and m_working must be set before Fill: writing the edit fields sends
            // EN_CHANGE, which comes back into this procedure and runs AfterCommand while Fill is
            // still at work.
            self->m_page = page;
            self->m_working = self->m_node->GetPartitionFilter();
            self->Fill(self->m_working);
            ::EnableWindow(::GetDlgItem(page, kSetDefaults), self->m_working != sPartitionFilter());
            return TRUE;
        }
        if (!self)
            return FALSE;
        if (message == WM_COMMAND) {
            HandlerCheckpoint("CScanFilterPage::OnCommand");
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            if (code != BN_CLICKED && code != EN_CHANGE)
                return FALSE;
            if (id == kAdvanced) {
                // The editor starts from what the page shows now, unapplied edits included, and
                // changes m_working in place. Its result is not looked at.
                self->m_working = self->Read();
                if (g_advanced)
                    g_advanced(self->m_working);
            } else if (id == kSetDefaults) {
                // Replaces the structure masks too, but the node keeps its own filter until the
                // page is applied.
                self->m_working = sPartitionFilter();
                self->Fill(self->m_working);
            }
            self->EnableGroups();
            self->AfterCommand();
            return TRUE;
        }
        // The sheet takes the answer from DWLP_MSGRESULT; TRUE only says that the message was
        // handled.
        if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == PSN_APPLY) {
            HandlerCheckpoint("CScanFilterPage::OnApply");
            ::SetWindowLongPtrW(page, DWLP_MSGRESULT, self->Apply() ? PSNRET_NOERROR : PSNRET_INVALID);
            return TRUE;
        }
    } catch (...) {
        // Nothing may leave a dialog procedure; the error path hears of it.
        framework::ReportException(std::current_exception());
    }
    return FALSE;
}
