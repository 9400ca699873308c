#pragma once
// CPartRestoreDlg, "Restore Partition": the choices of one restore of a
// found partition (letter, active mark, partitioning backup, a container
// made around it, automatic or manual boot sector correction), checked
// against the device's free areas before they go into the restore set.
#include "framework/DialogImpl.h"
#include "ui/controls/AppMessenger.h"
#include "nodes/RestoreChecks.h"
#include "ui/partitions/RestoreResource.h"

#include <string>

class CApplicationData;
class CNodeDetectedDrive;
class CNodeDevice;
class CRestorePartOptions;

// Runs the dialog on the data's restore set, whose target the caller set to
// the found partition; on "Restore" the set runs in the processing dialog.
void ShowRestorePartitionDialog(CApplicationData* data);

class CPartRestoreDlg : public CDialogImpl<CPartRestoreDlg> {
public:
    enum { IDD = IDD_PART_RESTORE };
    static constexpr uint32_t kHelpId = 2044;

    explicit CPartRestoreDlg(CRestorePartOptions* options) : m_options(options) {}

    BEGIN_MSG_MAP(CPartRestoreDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        COMMAND_ID_HANDLER(IDOK, OnRestore)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_RESTORE_HELP, OnHelp)
        COMMAND_ID_HANDLER(IDC_RESTORE_BACKUP, OnBackup)
        COMMAND_ID_HANDLER(IDC_RESTORE_CONTAINER, OnContainer)
        COMMAND_ID_HANDLER(IDC_RESTORE_ALL_FREE, OnAllFree)
        COMMAND_ID_HANDLER(IDC_RESTORE_BROWSE, OnBrowse)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRestore(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnBackup(WORD, WORD, HWND, BOOL&);
    LRESULT OnContainer(WORD, WORD, HWND, BOOL&);
    LRESULT OnAllFree(WORD, WORD, HWND, BOOL&);
    LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);

    // The partition and the device's free areas now, under the kernel
    // lock; false when the found partition is gone.
    bool ReadPlace(restorecheck::sRestorePlace& place);
    // The target's device: its system name and whether a container can be
    // made there; false without a found partition on a device.
    bool ReadDevice(bool& hasLogicals, bool& hasFree);
    // The backup file and the container's controls for the target's device.
    void ShowDevice(bool hasLogicals, bool hasFree);
    void Enable(std::initializer_list<int> ids, bool on);
    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
    std::u16string ItemText(int id) const;
    // Whether the restore may go on with a backup at path: nothing there,
    // or the user agreed to replace it (in the save dialog or when asked
    // now); replace tells which.
    bool ReplaceAgreed(const std::u16string& path, bool& replace);

    CRestorePartOptions* m_options;
    std::u16string m_deviceName;
    // The file the user agreed to replace.
    std::u16string m_replaceAgreed;
};
