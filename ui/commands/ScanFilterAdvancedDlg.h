#pragma once
// CFilterSSAdvDlg, "Advanced Filtering": which on-disk structures a found
// partition must show to pass the scan-result filter, one mask for NTFS
// and one for FAT. All bits (4095, 295) mean "any": "Use default".
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"

#include <cstdint>

struct sPartitionFilter;

// Edits the record's two structure masks: 1 OK, 2 Cancel (the record kept;
// also at once without a record).
INT_PTR EditScanResultFilter(sPartitionFilter* filter);
// Installs the dialog as the filter page's "Advanced..." editor.
void InstallScanFilterDialog();

class CFilterSSAdvDlg : public CDialogImpl<CFilterSSAdvDlg> {
public:
    enum { IDD = IDD_SCAN_FILTER_ADVANCED };
    static constexpr uint32_t kAnyNtfs = 4095;
    static constexpr uint32_t kAnyFat = 295;

    explicit CFilterSSAdvDlg(sPartitionFilter* filter) : m_filter(filter) {}

    BEGIN_MSG_MAP(CFilterSSAdvDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_HELP_BUTTON, OnHelp)
        COMMAND_RANGE_HANDLER(IDC_SFA_NTFS_DEFAULT, IDC_SFA_FAT_SET, OnMode)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnMode(WORD, WORD, HWND, BOOL&);
    void EnableBoxes();

    sPartitionFilter* m_filter;
};
