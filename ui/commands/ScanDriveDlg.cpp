/*
 * Shows the drive-scan options, checks them and starts the scan. ShowScanDriveDialog decides
 * whether the dialog is needed, runs the command in a processing dialog and broadcasts the end of
 * the scan. Inside the dialog, OnInitDialog reloads the stored settings and fills the controls,
 * partly by simulated clicks so that the click handlers set the enabled states. Edits stay in the
 * controls and in m_signatures until OnOk has passed its checks; it then writes them all to the
 * shared options object, which the scan reads afterwards.
 */
#include "ui/commands/ScanDriveDlg.h"

#include "app/FileNames.h"
#include "ui/controls/KernelWait.h"
#include "app/MessageButtons.h"
#include "app/UserPrompts.h"
#include "ui/controls/AppMessenger.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/FolderBrowser.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/SignatureList.h"
#include "ui/commands/DialogHelp.h"
#include "ui/commands/FileSignaturesDlg.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"

#include <mutex>
#include <vector>

// Since result starts as IDCANCEL and the direct path never changes it, a caller cannot tell from
// the return value that a found partition was scanned.
INT_PTR ShowScanDriveDialog(CApplicationData* data)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    if (!sets)
        return IDCANCEL;
    CScanDriveOptions& options = sets->scanDrive;
    bool atOnce = false;
    {
        CKernelWait kernel;
        auto* found = dynamic_cast<CNodeDetectedDrive*>(options.GetTarget(0));
        atOnce = found && !found->IsVirtual();
    }
    INT_PTR result = IDCANCEL;
    if (atOnce) {
        // A found partition is read through its file system at once.
        options.lowLevel = false;
        options.autosave = false;
        options.showDocument = false;
    } else {
        CScanDriveDlg dialog(&options);
        result = dialog.DoModal(::GetActiveWindow());
    }
    if (result == IDOK || atOnce) {
        {
            // The inner block destroys the processing dialog before the message below is sent. The
            // message goes out however the run ended, and its last argument is 1 only for a
            // file-system scan with showDocument set.
            CProcessingDlg processing;
            processing.RunTask(&options);
        }
        GetAppMessenger().Send(WM_APP_SCAN_DONE, kGroupNodeViews | kGroupScanDone, reinterpret_cast<WPARAM>(&options),
                               options.showDocument && !options.lowLevel ? 1 : 0);
    }
    return result;
}

LRESULT CScanDriveDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_HELP_BUTTON);
    CenterWindow();
    CScanDriveOptions& o = *m_options;
    // Stored settings replace whatever the object held, such as the values forced by an earlier
    // direct scan. The targets are not part of Load and stay.
    o.Load();
    m_signatures = o.signatureMask;
    // The program has no document view (its command is greyed): the box
    // shows the stored setting, greyed, and OK keeps it as it is.
    ::CheckDlgButton(m_hWnd, IDC_SDR_DOCUMENT_VIEW, o.showDocument ? BST_CHECKED : BST_UNCHECKED);
    Enable(IDC_SDR_DOCUMENT_VIEW, false);
    ::SendDlgItemMessageW(m_hWnd, IDC_SDR_PATH, EM_LIMITTEXT, 279, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_SDR_PATH, ToWide(o.resultFolder).c_str());
    ShowSummary();
    ::SendDlgItemMessageW(m_hWnd, o.lowLevel ? IDC_SDR_LOW : IDC_SDR_QUICK, BM_CLICK, 0, 0);
    // BM_CLICK toggles a check box, so the box is cleared first and one click then turns it on and
    // runs OnAutosave. With autosave off there is no click, so the path controls are greyed by
    // hand.
    const bool autosave = o.autosave;
    ::CheckDlgButton(m_hWnd, IDC_SDR_AUTOSAVE, BST_UNCHECKED);
    if (autosave)
        ::SendDlgItemMessageW(m_hWnd, IDC_SDR_AUTOSAVE, BM_CLICK, 0, 0);
    else
        for (int id : {IDC_SDR_PATH_LABEL, IDC_SDR_PATH, IDC_SDR_BROWSE})
            Enable(id, false);
    std::u16string name;
    {
        // If the lock is not obtained, name stays empty and the dialog keeps the caption of its
        // template.
        CKernelTry hold;
        if (hold.Held())
            if (CNode* first = o.GetTarget(0))
                name = first->GetDisplayName();
    }
    if (!name.empty())
        SetWindowText((L"Scan Logical Drive - " + ToWide(name)).c_str());
    return TRUE;
}

void CScanDriveDlg::ShowSummary()
{
    ::SetDlgItemTextW(m_hWnd, IDC_SDR_SIGNATURES, ToWide(FormatSignatureList(m_signatures, kSummaryLength)).c_str());
}

// Also runs during OnInitDialog, whose BM_CLICK on a radio arrives here as BN_CLICKED and so sets
// the first state of the signature controls.
LRESULT CScanDriveDlg::OnKind(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnKind");
    // The two radios sit in different groups of the dialog: one is chosen here.
    ::CheckRadioButton(m_hWnd, IDC_SDR_QUICK, IDC_SDR_LOW, id);
    const bool low = Checked(IDC_SDR_LOW);
    for (int id : {IDC_SDR_SIGNATURES_LABEL, IDC_SDR_SIGNATURES, IDC_SDR_OPTIONS})
        Enable(id, low);
    return 0;
}

LRESULT CScanDriveDlg::OnAutosave(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnAutosave");
    const bool on = Checked(IDC_SDR_AUTOSAVE);
    for (int id : {IDC_SDR_PATH_LABEL, IDC_SDR_PATH, IDC_SDR_BROWSE})
        Enable(id, on);
    return 0;
}

// Works on the dialog's copy of the mask; the options get it in OnOk, so Cancel drops the choice.
LRESULT CScanDriveDlg::OnSignatures(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnSignatures");
    if (SelectFileSignatures(&m_signatures) == IDOK)
        ShowSummary();
    return 0;
}

LRESULT CScanDriveDlg::OnBrowse(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnBrowse");
    std::wstring folder = ToWide(m_options->resultFolder);
    // The chosen folder goes only into the edit box, so it passes the same checks in OnOk as a
    // typed one.
    if (BrowseForFolder(L"Select folder to save scan results:", folder, m_hWnd) == 1)
        ::SetDlgItemTextW(m_hWnd, IDC_SDR_PATH, folder.c_str());
    return 0;
}

// Each refusal returns before the options are touched and leaves the dialog open for another try.
LRESULT CScanDriveDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnOk");
    CScanDriveOptions& o = *m_options;
    const bool autosave = Checked(IDC_SDR_AUTOSAVE);
    // With autosave off, the text in the path box is ignored and the earlier folder is kept.
    std::u16string folder = o.resultFolder;
    if (autosave) {
        // Holds the 279 characters the edit box accepts plus the null, so an overlong path arrives
        // whole and is refused instead of being cut: 270 characters are read and then fail the
        // check.
        wchar_t buf[280] = {};
        ::GetDlgItemTextW(m_hWnd, IDC_SDR_PATH, buf, 280);
        const std::wstring text = buf;
        if (text.size() > kMaxPath) {
            ShowBox(u"Error", u"Path is too long. Valid path should not exeed 256 charecters.", kMbOK, kIconError);
            return 0;
        }
        if (text.empty()) {
            ShowBox(u"Error", u"Destination path to save scan results is not specified.", kMbOK, kIconError);
            return 0;
        }
        folder = ToU16(text);
        if (!IsAbsoluteFolderPath(folder)) {
            ShowBox(u"Error",
                    u"Destination path to save scan results must be a full folder path, for example C:\\Scans or "
                    u"\\\\server\\share\\Scans.",
                    kMbOK, kIconError);
            return 0;
        }
        // Any target the results would be written onto, not the first alone.
        std::vector<std::u16string> names;
        {
            // Names are copied so that the lock is released before the warning box waits for the
            // user.
            CKernelTry hold;
            for (int32_t i = 0; hold.Held() && i < o.GetTargetCount(); ++i)
                if (CNode* node = o.GetTarget(i))
                    if (node->GetType() & nodetype::kDriveLike)
                        names.push_back(node->GetName());
        }
        bool onScanned = false;
        // Only names of the form "D:" are compared with the folder; a target with a longer name
        // cannot raise the warning.
        for (const std::u16string& name : names)
            onScanned = onScanned || (name.size() == 2 && name[1] == u':' && IsSameDrive(folder, name));
        if (onScanned && ShowBox(u"Warning",
                                 u"Saving results to the drive being scanned is NOT recommended. Do you want to "
                                 u"continue?",
                                 kMbYesNo, kIconWarning) != kMbYes)
            return 0;
    }
    o.showDocument = Checked(IDC_SDR_DOCUMENT_VIEW);
    o.autosave = autosave;
    o.resultFolder = folder;
    // mode and force are not saved settings, so they are set here for the run that follows.
    o.mode = 2;
    o.lowLevel = Checked(IDC_SDR_LOW);
    o.signatureMask = m_signatures;
    o.force = true;
    o.Save();
    EndDialog(IDOK);
    return 0;
}

// Writes nothing back; the options keep the values loaded when the dialog opened.
LRESULT CScanDriveDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CScanDriveDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDriveDlg::OnHelp");
    BroadcastHelpTopic(HELP_ID_SCAN_DRIVE);
    return 0;
}
