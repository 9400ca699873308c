#pragma once
// The node list's header: a column menu (one checked item per column of the
// shown kind's table, "More..." for long tables) and the "Choose Columns"
// dialog. Either change is reported to the list as WM_APP_LIST_CHANGED.
#include "app/Resource.h"
#include "framework/DialogImpl.h"
#include "framework/WindowImpl.h"
#include "ui/controls/NodeListSource.h"

#include <commctrl.h>

#include <algorithm>

class CListViewHeaderCtrl : public CWindowImplBaseT<CWindow> {
public:
    void SetTable(sNodeColumn* table, int32_t count)
    {
        m_table = table;
        m_count = table ? std::max<int32_t>(count, 0) : 0;
    }
    sNodeColumn* Table() const { return m_table; }

    // The menu of a table: one item per column, then, for more than 7
    // columns, a separator and "More...".
    static HMENU BuildMenu(const sNodeColumn* table, int32_t count);
    // A command chosen from that menu: inverts the column's visible flag
    // ("More..." runs the dialog). False when nothing changed.
    static bool ApplyCommand(sNodeColumn* table, int32_t count, UINT command);

    BEGIN_MSG_MAP(CListViewHeaderCtrl)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    END_MSG_MAP()

private:
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&);
    sNodeColumn* m_table = nullptr;
    int32_t m_count = 0;
};

class CCustomizeColumnsDlg : public CDialogImpl<CCustomizeColumnsDlg> {
public:
    enum { IDD = IDD_CHOOSE_COLUMNS };
    CCustomizeColumnsDlg(sNodeColumn* table, int32_t count) : m_table(table), m_count(table ? count : 0) {}
    INT_PTR DoModal() { return CDialogImpl<CCustomizeColumnsDlg>::DoModal(::GetActiveWindow()); }

    BEGIN_MSG_MAP(CCustomizeColumnsDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        NOTIFY_CODE_HANDLER(LVN_ITEMCHANGING, OnItemChanging)
        NOTIFY_CODE_HANDLER(LVN_ITEMCHANGED, OnItemChanged)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnItemChanging(int, NMHDR*, BOOL&);
    LRESULT OnItemChanged(int, NMHDR*, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&)
    {
        EndDialog(IDCANCEL);
        return 0;
    }
    int Selected() const;

    sNodeColumn* m_table;
    int32_t m_count;
    bool m_filling = false;
};
