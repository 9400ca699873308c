#pragma once
// CScanDriveDlg, "Logical Drive Scan": edits the drive-scan options and
// saves them on "Scan!". Autosaved results need a folder that names its
// volume; saving onto a drive being scanned needs a Yes.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"

class CApplicationData;
class CScanDriveOptions;

// Runs the dialog over the data object's drive-scan options (targets set
// by the caller) and, on "Scan!", the scan in a processing dialog; then
// broadcasts WM_APP_SCAN_DONE. A first target that is a found (not
// virtual) partition is scanned at once through its file system, without
// the dialog. Returns the dialog's result; IDCANCEL when none was shown.
INT_PTR ShowScanDriveDialog(CApplicationData* data);

class CScanDriveDlg : public CDialogImpl<CScanDriveDlg> {
public:
    enum { IDD = IDD_SCAN_DRIVE };
    static constexpr uint32_t kSummaryLength = 132;
    static constexpr size_t kMaxPath = 260;

    explicit CScanDriveDlg(CScanDriveOptions* options) : m_options(options) {}

    BEGIN_MSG_MAP(CScanDriveDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_HELP_BUTTON, OnHelp)
        COMMAND_HANDLER(IDC_SDR_QUICK, BN_CLICKED, OnKind)
        COMMAND_HANDLER(IDC_SDR_LOW, BN_CLICKED, OnKind)
        COMMAND_HANDLER(IDC_SDR_AUTOSAVE, BN_CLICKED, OnAutosave)
        COMMAND_HANDLER(IDC_SDR_OPTIONS, BN_CLICKED, OnSignatures)
        COMMAND_HANDLER(IDC_SDR_BROWSE, BN_CLICKED, OnBrowse)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnKind(WORD, WORD, HWND, BOOL&);
    LRESULT OnAutosave(WORD, WORD, HWND, BOOL&);
    LRESULT OnSignatures(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);

    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
    void Enable(int id, bool on) { ::EnableWindow(GetDlgItem(id), on ? TRUE : FALSE); }
    void ShowSummary();

    CScanDriveOptions* m_options;
    uint64_t m_signatures = 0;
};
