/*
 * Lets the user choose the columns of a table, either from a context menu that inverts one visible
 * flag or in a dialog with a check box and a width per column. Both write straight into the
 * caller's table, which must outlive them. After a change from the menu or its dialog, the header
 * notifies the windows above it.
 */
#include "ui/controls/ListViewHeaderCtrl.h"

#include "ui/controls/AppMessenger.h"

#include <commctrl.h>

HMENU CListViewHeaderCtrl::BuildMenu(const sNodeColumn* table, int32_t count)
{
    HMENU menu = ::CreatePopupMenu();
    if (!menu || !table)
        return menu;
    for (int32_t i = 0; i < count; ++i)
        ::AppendMenuW(menu, MF_STRING | (table[i].visible ? MF_CHECKED : 0), static_cast<UINT_PTR>(table[i].id),
                      ColumnText(table[i]));
    if (count > 7) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, ID_MORE_COLUMNS, L"More...");
    }
    return menu;
}

bool CListViewHeaderCtrl::ApplyCommand(sNodeColumn* table, int32_t count, UINT command)
{
    // Command 0 is what TrackPopupMenu returns when the menu is dismissed without a choice, so it
    // counts as no change.
    if (!table || command == 0)
        return false;
    if (command == ID_MORE_COLUMNS)
        return CCustomizeColumnsDlg(table, count).DoModal() == IDOK;
    for (int32_t i = 0; i < count; ++i)
        if (static_cast<UINT>(table[i].id) == command) {
            table[i].visible = table[i].visible ? 0 : 1;
            return true;
        }
    return false;
}

LRESULT CListViewHeaderCtrl::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    if (!m_table) {
        handled = FALSE;
        return 0;
    }
    HMENU menu = BuildMenu(m_table, m_count);
    if (!menu)
        return 0;
    // The casts through short keep the sign of screen coordinates left of or above the primary
    // monitor: 0xFFF6 becomes -10, not 65526.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // An lParam of -1 means the menu was asked for from the keyboard, without a position.
    if (lParam == -1)
        ::GetCursorPos(&pt);
    UINT command = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    if (!ApplyCommand(m_table, m_count, command))
        return 0;
    HWND list = GetParent();
    // A result of 0 is taken as "not handled" by the parent, and its own parent is told instead.
    if (::SendMessageW(list, WM_APP_LIST_CHANGED, 0, 0) == 0)
        ::SendMessageW(::GetParent(list), WM_APP_LIST_CHANGED, 0, 0);
    return 0;
}

// ---- Choose Columns ----

int CCustomizeColumnsDlg::Selected() const
{
    return static_cast<int>(
        ::SendDlgItemMessageW(m_hWnd, IDC_CC_LIST, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

LRESULT CCustomizeColumnsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindow(GetParent());
    HWND list = GetDlgItem(IDC_CC_LIST);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                   LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW col{};
    col.mask = LVCF_WIDTH;
    RECT r{};
    ::GetClientRect(list, &r);
    col.cx = r.right - r.left - ::GetSystemMetrics(SM_CXVSCROLL);
    ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    ::SendDlgItemMessageW(m_hWnd, IDC_CC_WIDTH, EM_LIMITTEXT, 3, 0);
    // Inserting rows and setting their states raises the item notifications below; the flag keeps
    // them from touching widths meanwhile.
    m_filling = true;
    for (int32_t i = 0; i < m_count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*>(ColumnText(m_table[i]));
        int at = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        LVITEMW state{};
        state.stateMask = LVIS_STATEIMAGEMASK;
        // State image 1 is the empty box and 2 the checked one. It is set after the insertion
        // because the check-box style gives a new row its own state image.
        state.state = INDEXTOSTATEIMAGEMASK(m_table[i].visible ? 2 : 1);
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&state));
    }
    m_filling = false;
    // Selecting row 0 after m_filling is cleared lets OnItemChanged put that row's width in the
    // edit box.
    if (m_count > 0) {
        LVITEMW sel{};
        sel.stateMask = sel.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&sel));
    }
    ::SetFocus(list);
    // FALSE keeps the focus just set on the list.
    return FALSE;
}

LRESULT CCustomizeColumnsDlg::OnItemChanging(int, NMHDR* header, BOOL& handled)
{
    if (header->idFrom != IDC_CC_LIST) {
        handled = FALSE;
        return 0;
    }
    // The change has not happened yet, so this is still the row being left, and the edit box still
    // holds its width.
    int sel = Selected();
    if (m_filling || sel < 0 || sel >= m_count)
        return FALSE;
    BOOL ok = FALSE;
    UINT width = ::GetDlgItemInt(m_hWnd, IDC_CC_WIDTH, &ok, FALSE);
    m_table[sel].width = ok ? static_cast<int32_t>(width) : 0;
    return FALSE;
}

LRESULT CCustomizeColumnsDlg::OnItemChanged(int, NMHDR* header, BOOL& handled)
{
    if (header->idFrom != IDC_CC_LIST) {
        handled = FALSE;
        return 0;
    }
    if (m_filling)
        return 0;
    int sel = Selected();
    if (sel >= 0 && sel < m_count)
        ::SetDlgItemInt(m_hWnd, IDC_CC_WIDTH, static_cast<UINT>(std::max(0, m_table[sel].width)), FALSE);
    else
        ::SetDlgItemTextW(m_hWnd, IDC_CC_WIDTH, L"");
    return 0;
}

LRESULT CCustomizeColumnsDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HWND list = GetDlgItem(IDC_CC_LIST);
    for (int32_t i = 0; i < m_count; ++i) {
        UINT state = static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK));
        // The state image index starts at bit 12: 0x2000 gives 2, checked, and 0x1000 gives 1,
        // unchecked.
        m_table[i].visible = ((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 0;
    }
    EndDialog(IDOK);
    return 0;
}
