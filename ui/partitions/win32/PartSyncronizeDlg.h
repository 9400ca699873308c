#pragma once
// CPartSyncronizeDlg, "Boot sector validation": while a found partition is
// restored and its boot sectors leave the choice open, the primary boot
// sector and its copy side by side, field by field; the user builds the
// result from either column, the template's recommendation or by typing,
// and "Restore" writes it into the template sector the restore writes.
// What the fields hold and when they are plausible is bootsync's.
#include "framework/DialogImpl.h"
#include "ui/hexedit/win32/EditHexLineCtrl.h"
#include "ui/partitions/BootSectorSync.h"
#include "ui/partitions/RestoreResource.h"

#include <array>
#include <cstdint>
#include <vector>

class CRestorePartOptions;

// Shows the dialog over the restore set's analysis, owned by the window of
// the command's processing dialog (the thread asking has none): 1 when
// "Restore" wrote the result into the template, 2 on Cancel or without a set.
int ShowBootSectorSyncDialog(CRestorePartOptions* options);
// Installs it as the restore set's synchronisation dialog.
void InstallBootSectorSyncDialog();

class CPartSyncronizeDlg : public CDialogImpl<CPartSyncronizeDlg> {
public:
    enum { IDD = IDD_BOOT_SYNC };
    static constexpr uint32_t kHelpId = 2045;

    explicit CPartSyncronizeDlg(CRestorePartOptions& options) : m_options(options) {}

    BEGIN_MSG_MAP(CPartSyncronizeDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        COMMAND_ID_HANDLER(IDOK, OnRestore)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_SYNC_HELP, OnHelp)
        COMMAND_ID_HANDLER(IDC_SYNC_RECOMMENDED, OnRecommended)
        COMMAND_ID_HANDLER(IDC_SYNC_ALL_PRIMARY, OnWholeSector)
        COMMAND_ID_HANDLER(IDC_SYNC_ALL_COPY, OnWholeSector)
        COMMAND_CODE_HANDLER(BN_CLICKED, OnRowChoice)
        COMMAND_CODE_HANDLER(EN_CHANGE, OnFieldChange)
    END_MSG_MAP()

    // The control ids of a row's fields and choices.
    static int PrimaryField(size_t row);
    static int CopyField(size_t row);
    static int ResultField(size_t row);
    static int PrimaryChoice(size_t row);
    static int CopyChoice(size_t row);

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRestore(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnRecommended(WORD, WORD, HWND, BOOL&);
    LRESULT OnWholeSector(WORD, WORD, HWND, BOOL&);
    LRESULT OnRowChoice(WORD, WORD, HWND, BOOL&);
    LRESULT OnFieldChange(WORD, WORD, HWND, BOOL&);

    void ShowColumn(const bootsync::Column& column, int (*field)(size_t));
    bootsync::Column ResultColumn();
    // The result from the rows' choices, then its validation.
    void Rebuild();
    void Validate();
    // The row's two choices, the whole-sector choices cleared.
    void SetRowChoice(size_t row, bool primary, bool copy);
    void Check(int id, bool on) { ::CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED); }
    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

    CRestorePartOptions& m_options;
    bootsync::sLayout m_layout;
    std::array<uint8_t, bootsync::kSectorBytes> m_template{};
    bool m_hasCopy = false;
    bool m_updating = false;
    bool m_resultValid = false;
    // The fields marked implausible.
    std::vector<int> m_marked;
    // The signature fields: primary, copy, result.
    std::array<CEditHexLineCtrl, 3> m_signatures;
    HICON m_validIcon = nullptr;
    HICON m_invalidIcon = nullptr;
    HICON m_warningIcon = nullptr;
};
