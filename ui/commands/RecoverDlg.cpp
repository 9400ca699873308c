/*
 * Shows the recovery settings in a modal dialog and writes them back when the user confirms.
 * OnInitDialog fills the controls from the options object; the click handlers in between change
 * controls only. OnOk checks the path and the replacement symbol first, then copies everything
 * into the options, saves them and closes. Cancelling therefore leaves the options as they were.
 */
#include "ui/commands/RecoverDlg.h"

#include "app/FileNames.h"
#include "app/MessageButtons.h"
#include "app/UserPrompts.h"
#include "ui/shell/FolderBrowser.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/DialogHelp.h"
#include "ui/commands/RecoverCommand.h"

#include <vector>

INT_PTR ShowRecoverDialog(CRecoverOptions* options)
{
    // Without options there is nothing to edit, and the caller sees the same result as for a
    // cancelled dialog.
    if (!options)
        return IDCANCEL;
    CRecoverDlg dialog(options);
    return dialog.DoModal(::GetActiveWindow());
}

std::wstring CRecoverDlg::ItemText(int id, int limit) const
{
    // One element more than the limit, for the terminating null: a limit of 1 gives a two-element
    // buffer and at most one character. Longer text is cut, and as the buffer starts zeroed, a
    // failed read gives an empty string.
    std::vector<wchar_t> buf(static_cast<size_t>(limit) + 1, L'\0');
    ::GetDlgItemTextW(m_hWnd, id, buf.data(), limit + 1);
    return buf.data();
}

// Only shows the message. The caller returns without EndDialog, so the dialog stays open with the
// entries intact.
void CRecoverDlg::Refuse(const std::wstring& text)
{
    ShowBox(u"Error", ToU16(text), kMbOK, kIconError);
}

LRESULT CRecoverDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_HELP_BUTTON);
    CenterWindow(::GetDesktopWindow());
    CRecoverOptions& o = *m_options;
    ::ShowWindow(GetDlgItem(IDC_RD_LOCALLY), SW_HIDE);
    ::SetDlgItemTextW(m_hWnd, IDC_RD_INFO,
                      L"Select destination path to recover to and file naming options. Beware to recover on the "
                      L"same drive of original file");
    ::SendDlgItemMessageW(m_hWnd, IDC_RD_DEST_PATH, EM_LIMITTEXT, 279, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_RD_DEST_PATH, ToWide(o.path).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_RD_RENAME_TEXT, ToWide(o.renameText).c_str());
    // A click sets the naming radio and what it enables.
    ::SendDlgItemMessageW(m_hWnd, o.rename ? IDC_RD_RENAME : IDC_RD_ORIGINAL_NAMES, BM_CLICK, 0, 0);
    // The position in the array is the overwrite mode: 3 selects IDC_RD_SKIP. OnOk holds the same
    // list in the same order, and the two must change together.
    const int overwrite[] = {IDC_RD_UNIQUE, IDC_RD_ASK, IDC_RD_OVERWRITE, IDC_RD_SKIP};
    for (int i = 0; i < 4; ++i)
        Check(overwrite[i], o.overwrite == i);
    Check(IDC_RD_REPLACE, o.replace);
    ::SendDlgItemMessageW(m_hWnd, IDC_RD_REPLACE_CHAR, EM_LIMITTEXT, 1, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_RD_REPLACE_CHAR, ToWide(o.replaceChar).c_str());
    ::EnableWindow(GetDlgItem(IDC_RD_REPLACE_CHAR), o.replace);
    Check(IDC_RD_SAME_DRIVE, o.same);
    Check(IDC_RD_BROWSE_AFTER, o.browse);
    Check(IDC_RD_PATH_CREATE, o.pathCreate);
    // Narrowed to 32 bits like the count in the options report, so the two show the same number.
    const std::u16string caption =
        commandtext::Fill(u"Files and Folders Recovery - %d files are selected",
                          commandtext::Decimal(static_cast<int32_t>(static_cast<uint32_t>(o.itemCount))));
    SetWindowText(ToWide(caption).c_str());
    return TRUE;
}

// Serves both naming radios, and also runs during initialisation through the simulated click.
// Choosing rename fills the field from the options again, so text typed before switching away and
// back is replaced by the stored one.
LRESULT CRecoverDlg::OnNaming(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnNaming");
    const bool rename = Checked(IDC_RD_RENAME);
    ::EnableWindow(GetDlgItem(IDC_RD_RENAME_TEXT), rename);
    ::EnableWindow(GetDlgItem(IDC_RD_RENAME_SUFFIX), rename);
    if (rename)
        ::SetDlgItemTextW(m_hWnd, IDC_RD_RENAME_TEXT, ToWide(m_options->renameText).c_str());
    return 0;
}

LRESULT CRecoverDlg::OnReplace(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnReplace");
    ::EnableWindow(GetDlgItem(IDC_RD_REPLACE_CHAR), Checked(IDC_RD_REPLACE));
    return 0;
}

LRESULT CRecoverDlg::OnSameDrive(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnSameDrive");
    // Only ticking the box needs confirmation; clearing it passes without a question.
    if (!Checked(IDC_RD_SAME_DRIVE))
        return 0;
    const uint32_t answer = ShowBox(u"Warning",
                                    u"We do not recommend that you write a recovered file to the same drive location "
                                    u"due to the danger of permanently overwriting valuable deleted data.\nAre you "
                                    u"sure you want to recover to the same drive?",
                                    kMbYesNo, kIconWarning);
    // Any answer other than Yes takes the tick back.
    if (answer != kMbYes)
        Check(IDC_RD_SAME_DRIVE, false);
    return 0;
}

LRESULT CRecoverDlg::OnBrowse(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnBrowse");
    // Browsing starts from the path in the options, not from what has been typed. The chosen
    // folder goes into the edit field only and reaches the options with OK.
    std::wstring folder = ToWide(m_options->path);
    if (BrowseForFolder(L"Select destination folder to recover to:", folder, m_hWnd) == 1)
        ::SetDlgItemTextW(m_hWnd, IDC_RD_DEST_PATH, folder.c_str());
    return 0;
}

LRESULT CRecoverDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnOk");
    CRecoverOptions& o = *m_options;
    // Reads up to 279 characters, the same limit as the field and more than the 256 named in the
    // message, so that an overlong path is refused rather than quietly shortened.
    const std::wstring path = ItemText(IDC_RD_DEST_PATH, 279);
    if (path.size() > kMaxPath) {
        Refuse(L"Path is too long. Valid path should not exeed 256 charecters.");
        return 0;
    }
    // A folder that depends on the current drive or folder would be written
    // where nobody looks, past the same-drive test.
    if (!IsAbsoluteFolderPath(ToU16(path))) {
        Refuse(L"Destination path must be a full folder path, for example C:\\Recovered or "
               L"\\\\server\\share\\Recovered.");
        return 0;
    }
    const bool replace = Checked(IDC_RD_REPLACE);
    const std::wstring symbol = ItemText(IDC_RD_REPLACE_CHAR, 1);
    // The symbol matters only while replacing is on. With the box cleared, a bad or empty symbol
    // does not block OK, and the stored one is kept further down.
    if (replace && !CRecoverOptions::IsValidReplacement(ToU16(symbol))) {
        Refuse(L"The symbol that replaces invalid file name symbols must itself be valid in file names.");
        return 0;
    }
    // From here on nothing is refused. Keep new checks above this line, or a refusal would leave
    // the options half changed.
    o.path = ToU16(path);
    o.runDestination = o.path;
    o.rename = Checked(IDC_RD_RENAME);
    // With original names chosen the text is emptied, so an earlier rename text does not linger in
    // the options.
    o.renameText = o.rename ? ToU16(ItemText(IDC_RD_RENAME_TEXT, 254)) : std::u16string();
    const int overwrite[] = {IDC_RD_UNIQUE, IDC_RD_ASK, IDC_RD_OVERWRITE, IDC_RD_SKIP};
    // The first selected radio gives the mode, its index being the value; with none selected the
    // previous mode stays.
    for (int i = 0; i < 4; ++i)
        if (Checked(overwrite[i])) {
            o.overwrite = i;
            break;
        }
    o.replace = replace;
    if (replace)
        o.replaceChar = ToU16(symbol);
    o.same = Checked(IDC_RD_SAME_DRIVE);
    o.browse = Checked(IDC_RD_BROWSE_AFTER);
    o.pathCreate = Checked(IDC_RD_PATH_CREATE);
    // Each confirmed dialog starts the rename numbering afresh.
    o.renameCounter = 0;
    // Comes after the last assignment, because Save writes the current member values.
    o.Save();
    EndDialog(IDOK);
    return 0;
}

LRESULT CRecoverDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CRecoverDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CRecoverDlg::OnHelp");
    BroadcastHelpTopic(HELP_ID_RECOVER);
    return 0;
}
