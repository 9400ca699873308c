/*
 * Lets the user arrange a tool bar's buttons in two owner-drawn lists, one with the buttons on
 * offer and one with the current order. Both lists carry button-table indices as item data, so
 * adding, removing and moving work on indices and leave the tool bar alone. The tool bar takes the
 * new order when the dialog closes; a reset changes it at once and then fills the lists again from
 * it. The list on offer is worked out from the current one, so the current one has to be filled
 * first.
 */
#include "ui/controls/CustomizeToolBarDlg.h"

#include "framework/Gdi.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/ToolBarCtrl.h"

#include <algorithm>

namespace {
constexpr int kItemWidth = 100;
constexpr int kItemHeight = 30;
} // namespace

// ---- list box ----

LRESULT CImagesListBox::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // A list box without items can ask for drawing with item -1, to show its focus; there is no
    // item data to look up then.
    if (!m_toolBar || di->itemID == static_cast<UINT>(-1))
        return TRUE;
    HDC dc = di->hDC;
    RECT r = di->rcItem;
    if (di->itemState & ODS_SELECTED) {
        ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    // Without the focus the row is painted in the window colour over the highlight, so a selection
    // shows only in the list that has the focus. The text colour below follows the same test.
    if (::GetFocus() != m_hWnd) {
        RECT big{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        ::FillRect(dc, &big, ::GetSysColorBrush(COLOR_WINDOW));
    }
    const WCL::ToolBarDescription& d = m_toolBar->Description();
    auto index = static_cast<int32_t>(GetItemData(static_cast<int>(di->itemID)));
    if (index < 0 || index >= d.tableCount)
        return TRUE;
    const WCL::ToolBarButton& e = d.table[index];
    int x = r.left;
    int cx = 0, cy = 0;
    if (m_images && e.bitmap >= 0 && e.bitmap < ::ImageList_GetImageCount(m_images) &&
        ::ImageList_GetIconSize(m_images, &cx, &cy)) {
        ::ImageList_Draw(m_images, e.bitmap, dc, r.left + 2, r.top + 2, ILD_NORMAL);
        // With an image 24 pixels wide the text starts at left + 2 + 24 + 6 = left + 32; without
        // an image it starts at the row's edge.
        x = r.left + 2 + cx + 6;
    }
    RECT text{x, r.top, r.right, r.bottom};
    int mode = ::SetBkMode(dc, TRANSPARENT);
    bool highlighted = (di->itemState & ODS_SELECTED) && ::GetFocus() == m_hWnd;
    COLORREF old = ::SetTextColor(dc, ::GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const wchar_t* label = e.text ? e.text : L"";
    ::DrawTextW(dc, label, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    ::SetTextColor(dc, old);
    ::SetBkMode(dc, mode);
    return TRUE;
}

// ---- dialog ----

LRESULT CCustomizeTlbDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    if (!m_toolBar) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    CenterWindow(GetParent());
    const WCL::ToolBarDescription& d = m_toolBar->Description();
    // The masked strip is the resource with the ID one above the plain one. A width factor below 1
    // counts as 1, so an image is at least 24 pixels wide.
    if (UseMaskedImageLists())
        m_images.CreateFromBitmap(d.largeBitmap + 1, 24 * std::max(1, d.widthFactor), RGB(255, 0, 255), true);
    else
        m_images.CreateFromBitmap(d.largeBitmap, 24 * std::max(1, d.widthFactor), RGB(255, 0, 255));
    m_available.SubclassWindow(GetDlgItem(IDC_TB_AVAILABLE));
    m_current.SubclassWindow(GetDlgItem(IDC_TB_CURRENT));
    // The lists draw nothing until they know the tool bar, so this comes before Fill inserts the
    // items.
    m_available.Attach(m_toolBar, m_images);
    m_current.Attach(m_toolBar, m_images);
    CComboBox text(GetDlgItem(IDC_TB_TEXT_OPTIONS));
    // The position of a text in the box is used directly as the tool bar's label mode, so the
    // order of these texts must not change.
    for (const wchar_t* t : {L"Show text labels", L"Selective text on right", L"No text labels"})
        text.AddString(t);
    CComboBox icons(GetDlgItem(IDC_TB_ICON_OPTIONS));
    for (const wchar_t* t : {L"Small Icons", L"Large Icons"})
        icons.AddString(t);
    Fill();
    return TRUE;
}

// A list with rows of one fixed height asks for the size while it is being created, before
// WM_INITDIALOG, so the answer must not depend on what OnInitDialog sets up.
LRESULT CCustomizeTlbDlg::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    mi->itemWidth = kItemWidth;
    mi->itemHeight = kItemHeight;
    return TRUE;
}

// A position of -1 appends. The index is used on the button table unchecked, so callers must pass
// a valid one.
void CCustomizeTlbDlg::AddItem(CImagesListBox& list, int at, int32_t index)
{
    const WCL::ToolBarButton& e = m_toolBar->Description().table[index];
    int i = list.InsertString(at, e.text ? e.text : L"");
    if (i >= 0)
        list.SetItemData(i, index);
}

void CCustomizeTlbDlg::Fill()
{
    m_current.ResetContent();
    for (int32_t index : m_toolBar->Order())
        AddItem(m_current, -1, index);
    FillAvailable();
    CComboBox(GetDlgItem(IDC_TB_TEXT_OPTIONS)).SetCurSel(m_toolBar->LabelMode());
    CComboBox(GetDlgItem(IDC_TB_ICON_OPTIONS)).SetCurSel(m_toolBar->LargeIcons() ? 1 : 0);
    UpdateButtons();
}

// Entry 0 is offered even when it is in use. Another entry is left out once a current item has the
// same command; commands are compared and not indices, so two table entries with one command count
// as the same button.
void CCustomizeTlbDlg::FillAvailable()
{
    const WCL::ToolBarDescription& d = m_toolBar->Description();
    m_available.ResetContent();
    if (d.tableCount <= 0)
        return;
    AddItem(m_available, -1, 0);
    int count = m_current.GetCount();
    for (int32_t i = 1; i < d.tableCount; ++i) {
        bool used = false;
        for (int k = 0; k < count && !used; ++k) {
            auto index = static_cast<int32_t>(m_current.GetItemData(k));
            used = index >= 0 && index < d.tableCount && d.table[index].command == d.table[i].command;
        }
        if (!used)
            AddItem(m_available, -1, i);
    }
}

void CCustomizeTlbDlg::UpdateButtons()
{
    int sel = m_current.GetCurSel();
    int count = m_current.GetCount();
    ::EnableWindow(GetDlgItem(IDC_TB_MOVE_UP), sel > 0);
    ::EnableWindow(GetDlgItem(IDC_TB_REMOVE), sel >= 0);
    ::EnableWindow(GetDlgItem(IDC_TB_MOVE_DOWN), sel >= 0 && sel < count - 1);
    ::EnableWindow(GetDlgItem(IDC_TB_ADD), m_available.GetCurSel() >= 0);
}

LRESULT CCustomizeTlbDlg::OnAdd(WORD, WORD, HWND, BOOL&)
{
    int from = m_available.GetCurSel();
    if (from < 0)
        return 0;
    auto index = static_cast<int32_t>(m_available.GetItemData(from));
    // The button goes in front of the selected one; with no selection GetCurSel gives -1, which
    // becomes 0, the top of the list.
    int at = std::max(0, m_current.GetCurSel());
    AddItem(m_current, at, index);
    m_current.SetCurSel(at);
    // Entry 0 stays on offer and can be added repeatedly, in line with FillAvailable.
    if (from != 0)
        m_available.DeleteString(from);
    UpdateButtons();
    return 0;
}

LRESULT CCustomizeTlbDlg::OnRemove(WORD, WORD, HWND, BOOL&)
{
    int sel = m_current.GetCurSel();
    if (sel < 0)
        return 0;
    m_current.DeleteString(sel);
    // The selection moves to the row above: removing row 3 selects row 2, removing row 0 or 1
    // selects row 0.
    if (m_current.GetCount() > 0)
        m_current.SetCurSel(sel <= 1 ? 0 : sel - 1);
    FillAvailable();
    UpdateButtons();
    return 0;
}

LRESULT CCustomizeTlbDlg::OnMove(WORD, WORD id, HWND, BOOL&)
{
    int sel = m_current.GetCurSel();
    int other = id == IDC_TB_MOVE_UP ? sel - 1 : sel + 1;
    if (sel < 0 || other < 0 || other >= m_current.GetCount())
        return 0;
    auto index = static_cast<int32_t>(m_current.GetItemData(sel));
    // Deleting first makes the target position right in both directions: moving row 2 down, old
    // row 3 slides to 2 and the item goes in at 3, behind it.
    m_current.DeleteString(sel);
    AddItem(m_current, other, index);
    m_current.SetCurSel(other);
    UpdateButtons();
    return 0;
}

LRESULT CCustomizeTlbDlg::OnReset(WORD, WORD, HWND, BOOL&)
{
    m_toolBar->ResetToDefaults();
    Fill();
    return 0;
}

LRESULT CCustomizeTlbDlg::OnClose(WORD, WORD id, HWND, BOOL&)
{
    std::vector<int32_t> order;
    for (int k = 0; k < m_current.GetCount(); ++k)
        order.push_back(static_cast<int32_t>(m_current.GetItemData(k)));
    int mode = CComboBox(GetDlgItem(IDC_TB_TEXT_OPTIONS)).GetCurSel();
    bool large = CComboBox(GetDlgItem(IDC_TB_ICON_OPTIONS)).GetCurSel() == 1;
    m_toolBar->SetLayout(std::move(order), large, mode);
    // Close saves; closing the window keeps the layout for the tool bar to save.
    if (id == IDOK)
        m_toolBar->SaveToolBarState();
    EndDialog(id);
    return 0;
}

// The handlers for single command IDs stand earlier in the message map, so this sees the other
// commands, such as selection changes in the lists. It leaves them unhandled so that they are
// still reflected to the control they came from.
LRESULT CCustomizeTlbDlg::OnAnyCommand(UINT, WPARAM, LPARAM, BOOL& handled)
{
    UpdateButtons();
    handled = FALSE;
    return 0;
}
