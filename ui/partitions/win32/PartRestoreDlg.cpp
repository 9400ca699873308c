/*
 * Lets the user choose how a found partition is put back, and starts the restore task once the
 * choices are accepted. ReadDevice and ReadPlace copy what is needed from the nodes under the
 * kernel lock, so the controls can be filled and checked without it. While the dialog is open, a
 * partition selected in the view can replace the target, and ShowDevice then resets the fields
 * that depend on the device. OnRestore reads the place afresh, settles an existing backup file and
 * passes the choices to ApplyRestoreChoice; OK as the dialog's result makes
 * ShowRestorePartitionDialog run the task.
 */
#include "ui/partitions/win32/PartRestoreDlg.h"

#include "app/AppModules.h"
#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "ui/controls/KernelWait.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "app/UserPrompts.h"
#include "framework/FileDialog.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/LogicalDrives.h"
#include "kernel/api/Part.h"
#include "kernel/base/PartitionCodes.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/RecoverPaths.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/DialogHelp.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/win32/PartitionTasks.h"
#include "ui/shell/ApplicationData.h"

#include <memory>
#include <mutex>

namespace {

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::u16string Narrow(const wchar_t* s)
{
    std::u16string out;
    // A null pointer gives an empty string.
    for (; s && *s; ++s)
        out += static_cast<char16_t>(*s);
    return out;
}

// The found partition the set targets, under the kernel lock.
CNodeDetectedDrive* Target(CRestorePartOptions* options)
{
    // Null for a missing set, a missing target or a node of another type, so callers need a single
    // test. The pointer is good for as long as they hold the lock.
    return options ? dynamic_cast<CNodeDetectedDrive*>(options->GetTarget()) : nullptr;
}

} // namespace

void ShowRestorePartitionDialog(CApplicationData* data)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    if (!sets)
        return;
    // The dialog works directly on the shared restore options, which is how the task below finds
    // the values it needs.
    CPartRestoreDlg dialog(&sets->restore);
    if (dialog.DoModal(::GetActiveWindow()) == IDOK)
        partview::RunTask(sets->restore);
}

std::u16string CPartRestoreDlg::ItemText(int id) const
{
    // Holds 279 characters and the terminator; longer text is cut. Zeroed beforehand, so a failed
    // read gives an empty string.
    wchar_t buffer[280] = {};
    ::GetDlgItemTextW(m_hWnd, id, buffer, 280);
    return Narrow(buffer);
}

void CPartRestoreDlg::Enable(std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        ::EnableWindow(GetDlgItem(id), on);
}

bool CPartRestoreDlg::ReadPlace(restorecheck::sRestorePlace& place)
{
    // Held until the method returns. The node, device and drive pointers stay inside it, and the
    // caller gets plain numbers that remain usable afterwards.
    CKernelWait kernel;
    CNodeDetectedDrive* found = Target(m_options);
    CNodeDevice* deviceNode = found ? found->GetDeviceNode() : nullptr;
    Device* device = deviceNode ? deviceNode->GetDevice() : nullptr;
    Drive* drive = found ? found->GetDrive() : nullptr;
    // Both are needed, the drive for the partition's place and the device for the track size and
    // free areas. On failure the caller's record is untouched.
    if (!device || !drive)
        return false;
    place.first = drive->GetFirstSector();
    place.count = static_cast<int64_t>(drive->GetTotalSectors());
    place.sectorsPerTrack = device->GetSectorsPerTrack();
    // Areas left from an earlier read would otherwise count as free on this device.
    place.freeAreas.clear();
    const uint32_t count = device->GetPartitionCount(PartFilter::Free);
    for (uint32_t i = 0; i < count; ++i) {
        // Each Part handed out is owned here and deleted at the end of its round. A null one is
        // skipped, so there may be fewer areas than count.
        std::unique_ptr<Part> part(device->GetPartition(i, PartFilter::Free));
        if (part)
            place.freeAreas.emplace_back(part->GetFirstSector(), part->GetTotalSectors());
    }
    return true;
}

LRESULT CPartRestoreDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_RESTORE_HELP);
    CenterWindow(GetParent());
    bool hasLogicals = false, hasFree = false;
    // Without a target the fields are not filled, and OnRestore refuses for the same reason.
    if (!ReadDevice(hasLogicals, hasFree))
        return TRUE;
    // The letters nobody holds, a device map's included.
    HWND letters = GetDlgItem(IDC_RESTORE_LETTER);
    // The entry for no letter follows the free ones, so when every letter is taken it is the sole
    // entry and becomes the selected one.
    for (const std::u16string& letter : restorecheck::FreeLetters(GetLogicalDriveMask()))
        ::SendMessageW(letters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(letter).c_str()));
    ::SendMessageW(letters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(drivename::kNoLetterText).c_str()));
    ::SendMessageW(letters, CB_SETCURSEL, 0, 0);
    ::CheckRadioButton(m_hWnd, IDC_RESTORE_AUTO, IDC_RESTORE_MANUAL,
                       m_options->autoSync ? IDC_RESTORE_AUTO : IDC_RESTORE_MANUAL);
    ::CheckDlgButton(m_hWnd, IDC_RESTORE_BACKUP, m_options->backup ? BST_CHECKED : BST_UNCHECKED);
    // Checking a box from code sends no click, so OnBackup does not run and the file fields must
    // be matched to it here.
    Enable({IDC_RESTORE_FILE_LABEL, IDC_RESTORE_FILE, IDC_RESTORE_BROWSE}, m_options->backup);
    ShowDevice(hasLogicals, hasFree);
    // From here on the window is on the messenger's list; OnDestroy takes it off again.
    GetAppMessenger().AddListener(kGroupPartitionParts, m_hWnd);
    return TRUE;
}

bool CPartRestoreDlg::ReadDevice(bool& hasLogicals, bool& hasFree)
{
    CKernelWait kernel;
    CNodeDetectedDrive* found = Target(m_options);
    CNodeDevice* deviceNode = found ? found->GetDeviceNode() : nullptr;
    if (!deviceNode)
        return false;
    // Kept as a copy, because ShowDevice and OnBrowse build file names from it after the lock is
    // gone.
    m_deviceName = deviceNode->GetColumnText(nodecolumn::kPlainName);
    // Both stay false when the node has no device. ShowDevice then keeps the container option off,
    // since it asks for free space.
    hasLogicals = hasFree = false;
    if (Device* device = deviceNode->GetDevice()) {
        hasLogicals = device->GetPartitionCount(PartFilter::Logical) != 0;
        hasFree = device->GetPartitionCount(PartFilter::Free) != 0;
    }
    return true;
}

// Sets everything that depends on the device, at the start and again when the target changes. The
// container choice is cleared each time, since sectors entered for one device mean nothing on
// another.
void CPartRestoreDlg::ShowDevice(bool hasLogicals, bool hasFree)
{
    std::u16string file = m_options->backupFolder;
    // The separator is added only where it is missing: folder D:\Backup and device name Disk1 give
    // D:\Backup\Disk1.mbr. An empty folder leaves the bare file name.
    if (!file.empty() && file.back() != u'\\')
        file += u'\\';
    file += m_deviceName + u".mbr";
    // Earlier backups stay: the name offered is one that is free.
    const std::u16string free = FreeFileName(file);
    ::SetDlgItemTextW(m_hWnd, IDC_RESTORE_FILE, Wide(free.empty() ? file : free).c_str());
    ::CheckDlgButton(m_hWnd, IDC_RESTORE_CONTAINER, BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_RESTORE_ALL_FREE, BST_UNCHECKED);
    // These belong to the container box, which has just been cleared, and come back through
    // OnContainer.
    Enable({IDC_RESTORE_FIRST, IDC_RESTORE_TOTAL, IDC_RESTORE_FIRST_LABEL, IDC_RESTORE_TOTAL_LABEL,
            IDC_RESTORE_ALL_FREE},
           false);
    // A container cannot be made beside logical drives or without free space.
    Enable({IDC_RESTORE_CONTAINER, IDC_RESTORE_CONTAINER_GROUP}, !hasLogicals && hasFree);
}

LRESULT CPartRestoreDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The base class still has to see WM_DESTROY.
    handled = FALSE;
    GetAppMessenger().RemoveListener(m_hWnd);
    return 0;
}

LRESULT CPartRestoreDlg::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnNodeSelected");
    // Until the lock is held this is just an address to compare with null; the node itself is
    // looked at further down.
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (!node || !m_options)
        return 0;
    {
        // A worker may hold the kernel lock while it sends: never wait for it here.
        CKernelTry hold;
        // With the lock taken elsewhere this selection is passed over, and the dialog keeps its
        // present target.
        if (!hold.Held())
            return 0;
        // The current target is turned away as well: going on would run ShowDevice and wipe what
        // the user has entered for it.
        auto* found = dynamic_cast<CNodeDetectedDrive*>(node);
        // One that the table holds already has nothing to restore.
        if (!found || found->GetType() != nodetype::kDetected || found == Target(m_options) ||
            !found->IsRestorable())
            return 0;
        // The found partition chosen in the view is the one to restore.
        m_options->SetTarget(found);
    }
    // The block above has ended, so its lock is released before ReadDevice takes its own.
    bool hasLogicals = false, hasFree = false;
    if (ReadDevice(hasLogicals, hasFree))
        ShowDevice(hasLogicals, hasFree);
    return 0;
}

LRESULT CPartRestoreDlg::OnBackup(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnBackup");
    Enable({IDC_RESTORE_FILE_LABEL, IDC_RESTORE_FILE, IDC_RESTORE_BROWSE}, Checked(IDC_RESTORE_BACKUP));
    return 0;
}

LRESULT CPartRestoreDlg::OnContainer(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnContainer");
    // The sector fields follow the box both ways; their texts stay when it is cleared.
    Enable({IDC_RESTORE_FIRST, IDC_RESTORE_TOTAL, IDC_RESTORE_FIRST_LABEL, IDC_RESTORE_TOTAL_LABEL,
            IDC_RESTORE_ALL_FREE},
           Checked(IDC_RESTORE_CONTAINER));
    return 0;
}

LRESULT CPartRestoreDlg::OnAllFree(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnAllFree");
    // Clearing the box changes nothing: the proposed numbers remain for editing.
    if (!Checked(IDC_RESTORE_ALL_FREE))
        return 0;
    restorecheck::sRestorePlace place;
    if (!ReadPlace(place))
        return 0;
    // Only an area that leaves a track before the partition for the
    // container's table sector can take the container.
    const auto area = restorecheck::ContainerProposal(place);
    // Without a fitting area the box is cleared again, so it does not claim a proposal that was
    // not made. Otherwise the pair's first value goes into the first-sector field and the second
    // into the total.
    if (!area) {
        ::CheckDlgButton(m_hWnd, IDC_RESTORE_ALL_FREE, BST_UNCHECKED);
        ShowBox(u"Create Extended Partition", u"No unallocated space found to fit selected partition.", kMbOK,
                kIconWarning);
        return 0;
    }
    ::SetDlgItemTextW(m_hWnd, IDC_RESTORE_FIRST, Wide(commandtext::Decimal(area->first)).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_RESTORE_TOTAL, Wide(commandtext::Decimal(area->second)).c_str());
    return 0;
}

LRESULT CPartRestoreDlg::OnBrowse(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnBrowse");
    const std::u16string current = ItemText(IDC_RESTORE_FILE);
    // ItemText can return up to 279 characters, so a path beyond this limit is still seen as too
    // long and not cut to a length that passes.
    if (current.size() >= 261) {
        ShowBox(u"Error", u"Path is too long. Valid path should not exeed 256 charecters.", kMbOK, kIconError);
        return 0;
    }
    // The last separator of either kind ends the folder: D:\Backup\Disk1.mbr opens the save dialog
    // in D:\Backup. A text without one gives no folder. The proposed name comes from the device,
    // not from the field.
    const size_t slash = current.find_last_of(u"\\/");
    const std::wstring folder = slash == std::u16string::npos ? L"" : Wide(current.substr(0, slash));
    const std::wstring name = Wide(m_deviceName + u".mbr");
    CFileDialog save(false, L"mbr", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     L"Device Partitioning Backup(*.mbr)|*.mbr||", m_hWnd);
    save.SetTitle(L"Save Device Partitioning Backup");
    save.SetInitialFolder(folder.c_str());
    if (save.DoModal() == IDOK) {
        ::SetDlgItemTextW(m_hWnd, IDC_RESTORE_FILE, save.GetPathName().c_str());
        // The save dialog asked before it offered a file that is there.
        m_replaceAgreed = ItemText(IDC_RESTORE_FILE);
    }
    return 0;
}

LRESULT CPartRestoreDlg::OnRestore(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnRestore");
    restorecheck::sRestorePlace place;
    // Read again now, as the target may have changed since the dialog opened.
    if (!m_options || !ReadPlace(place)) {
        ShowErrorMessage(generic_exception(u"No partition is selected to restore! Operation aborted.", kExError), kMbOK);
        return 0;
    }
    restorecheck::sRestoreChoice choice;
    choice.letter = ItemText(IDC_RESTORE_LETTER);
    choice.setActive = Checked(IDC_RESTORE_ACTIVE);
    choice.backup = Checked(IDC_RESTORE_BACKUP);
    choice.backupPath = ItemText(IDC_RESTORE_FILE);
    // Asked before the options are touched, so a No returns to the dialog with nothing applied.
    if (choice.backup && !ReplaceAgreed(choice.backupPath, choice.replaceBackup))
        return 0;
    choice.createExtended = Checked(IDC_RESTORE_CONTAINER);
    choice.extendedFirst = ItemText(IDC_RESTORE_FIRST);
    choice.extendedTotal = ItemText(IDC_RESTORE_TOTAL);
    // An empty answer means the choices were accepted; any other is the reason to show.
    const std::u16string refusal = restorecheck::ApplyRestoreChoice(choice, place, *m_options, m_options->backupFolder);
    if (!refusal.empty()) {
        // The dialog stays open with the user's values.
        ShowErrorMessage(generic_exception(refusal, kExError), kMbOK);
        return 0;
    }
    // Stored and saved only after acceptance, so a refused attempt leaves this setting as it was.
    m_options->autoSync = Checked(IDC_RESTORE_AUTO);
    m_options->Save();
    EndDialog(IDOK);
    return 0;
}

// Two answers in one: the result says whether to go on, and replace says whether an existing file
// may be overwritten. A new or empty path gives true without replace, an agreed one true with it,
// and a No gives false.
bool CPartRestoreDlg::ReplaceAgreed(const std::u16string& path, bool& replace)
{
    replace = false;
    if (path.empty() || platform::PathAttributes(path) == platform::kNoAttributes)
        return true;
    // The texts must match exactly; the same file spelled another way is asked about again.
    if (path == m_replaceAgreed) {
        replace = true;
        return true;
    }
    // A backup is there to undo: an earlier one goes only when the user says so.
    if (ShowBox(u"Save Device Partitioning Backup", path + u" already exists.\nDo you want to replace it?", kMbYesNo,
                kIconWarning) != kMbYes)
        return false;
    // Remembered so that, if the restore is refused for another reason, the next attempt with this
    // path does not repeat the question.
    m_replaceAgreed = path;
    replace = true;
    return true;
}

LRESULT CPartRestoreDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnCancel");
    // This result keeps ShowRestorePartitionDialog from running the task, and Save is not reached.
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CPartRestoreDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CPartRestoreDlg::OnHelp");
    BroadcastHelpTopic(kHelpId);
    return 0;
}
