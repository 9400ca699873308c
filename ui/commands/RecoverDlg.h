#pragma once
// CRecoverDlg, "File and Folder Recovery": edits the recover options before
// a recovery; Recover saves them to their section. The destination must
// name its volume (a drive or a share) and hold at most 260 characters;
// the replacement symbol must be one a file name can hold.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"

class CRecoverOptions;

// The dialog's result (IDOK, IDCANCEL); IDCANCEL without options.
INT_PTR ShowRecoverDialog(CRecoverOptions* options);

class CRecoverDlg : public CDialogImpl<CRecoverDlg> {
public:
    enum { IDD = IDD_RECOVER };
    static constexpr size_t kMaxPath = 260;

    explicit CRecoverDlg(CRecoverOptions* options) : m_options(options) {}

    BEGIN_MSG_MAP(CRecoverDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_HELP_BUTTON, OnHelp)
        COMMAND_HANDLER(IDC_RD_DEST_BROWSE, BN_CLICKED, OnBrowse)
        COMMAND_HANDLER(IDC_RD_ORIGINAL_NAMES, BN_CLICKED, OnNaming)
        COMMAND_HANDLER(IDC_RD_RENAME, BN_CLICKED, OnNaming)
        COMMAND_HANDLER(IDC_RD_REPLACE, BN_CLICKED, OnReplace)
        COMMAND_HANDLER(IDC_RD_SAME_DRIVE, BN_CLICKED, OnSameDrive)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
    LRESULT OnNaming(WORD, WORD, HWND, BOOL&);
    LRESULT OnReplace(WORD, WORD, HWND, BOOL&);
    LRESULT OnSameDrive(WORD, WORD, HWND, BOOL&);

    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
    void Check(int id, bool on) { ::CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED); }
    std::wstring ItemText(int id, int limit) const;
    void Refuse(const std::wstring& text);

    CRecoverOptions* m_options;
};
