#pragma once
// CPartTableDlg, "Partition Table, sector N": one partition-table sector
// field by field -- boot code (shown only), disk signature, the four
// entries with their CHS addresses unpacked, the 55 AA word -- with a mark
// beside every field that differs from the sector as read. What the fields
// hold and what Save may write is CPartTableEdit's.
#include "framework/DialogImpl.h"
#include "ui/hexedit/win32/EditHexLineCtrl.h"
#include "ui/partitions/EditorsResource.h"
#include "ui/partitions/PartTableEdit.h"

#include <map>
#include <memory>
#include <vector>

// Installs the dialog as the partition table editor's (SetPartTableDialog).
void InstallPartTableDialog();

class CPartTableDlg : public CDialogImpl<CPartTableDlg> {
public:
    enum { IDD = IDD_PART_TABLE };

    CPartTableDlg(CPartTableEdit& edit, int64_t sector) : m_edit(edit), m_sector(sector) {}

    BEGIN_MSG_MAP(CPartTableDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        COMMAND_ID_HANDLER(IDOK, OnSave)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_PT_SET_DEFAULTS, OnSetDefaults)
        COMMAND_CODE_HANDLER(EN_CHANGE, OnFieldChange)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSave(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnSetDefaults(WORD, WORD, HWND, BOOL&);
    LRESULT OnFieldChange(WORD, WORD, HWND, BOOL&);

    void Fill();
    void ReadBack();
    void UpdateMarks();
    void InvalidateMark(int32_t controlId);

    CPartTableEdit& m_edit;
    int64_t m_sector;
    bool m_refreshing = false;
    std::map<int32_t, std::unique_ptr<CEditHexLineCtrl>> m_hex;
    std::vector<int32_t> m_marked;
    HICON m_mark = nullptr;
};
