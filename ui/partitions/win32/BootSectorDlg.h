#pragma once
// CPartBootSectorDlg, "Edit Boot Sector Template [...]": the fields of a
// volume's boot sector or of its copy, one row each (offset, label, field),
// with marks for edited, mismatched, invalid and out-of-width fields and a
// legend of the marks in use. What the sectors hold and what Save may do is
// CBootSectorEdit's; the options are the caller's (sBootEditorOptions).
#include "framework/DialogImpl.h"
#include "ui/hexedit/win32/EditHexLineCtrl.h"
#include "ui/partitions/BootSectorEdit.h"
#include "ui/partitions/EditorsResource.h"
#include "ui/partitions/SectorEditors.h"

#include <map>
#include <memory>

// Installs the dialog as the boot sector editor's (SetBootSectorDialog).
void InstallBootSectorDialog();

class CPartBootSectorDlg : public CDialogImpl<CPartBootSectorDlg> {
public:
    enum { IDD = IDD_BOOT_SECTOR };

    CPartBootSectorDlg(CBootSectorEdit& edit, sBootEditorOptions& options, bool allowDiskSave)
        : m_edit(edit), m_options(options), m_allowDiskSave(allowDiskSave)
    {
    }

    BEGIN_MSG_MAP(CPartBootSectorDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        COMMAND_ID_HANDLER(IDOK, OnSave)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_BS_PRIMARY, OnShowSector)
        COMMAND_ID_HANDLER(IDC_BS_COPY, OnShowSector)
        COMMAND_ID_HANDLER(IDC_BS_HEX_VALUES, OnOption)
        COMMAND_ID_HANDLER(IDC_BS_HEX_OFFSETS, OnOption)
        COMMAND_ID_HANDLER(IDC_BS_ON_DISK, OnOption)
        COMMAND_ID_HANDLER(IDC_BS_SYNC, OnOption)
        COMMAND_ID_HANDLER(IDC_BS_RESET, OnReset)
        COMMAND_ID_HANDLER(IDC_BS_SYNCHRONIZE, OnSynchronize)
        COMMAND_CODE_HANDLER(EN_CHANGE, OnFieldChange)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSave(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnShowSector(WORD, WORD, HWND, BOOL&);
    LRESULT OnOption(WORD, WORD, HWND, BOOL&);
    LRESULT OnReset(WORD, WORD, HWND, BOOL&);
    LRESULT OnSynchronize(WORD, WORD, HWND, BOOL&);
    LRESULT OnFieldChange(WORD, WORD, HWND, BOOL&);

    // The shown sector into every row's control.
    void LoadShown();
    // One row's control back into the sectors.
    void StoreRow(size_t row);
    void LayOut();
    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

    CBootSectorEdit& m_edit;
    sBootEditorOptions& m_options;
    bool m_allowDiskSave;
    bool m_updating = false;
    std::map<int32_t, std::unique_ptr<CEditHexLineCtrl>> m_fields;
    HICON m_editedIcon = nullptr;
    HICON m_invalidIcon = nullptr;
    HICON m_warningIcon = nullptr;
    // Where the value fields start: right of the widest label.
    int m_fieldX = 220;
    int m_fieldW = 160; // wide enough for the longest value any row shows
};
