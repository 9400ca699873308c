/*
 * Finds the volume behind the selected node, lets the user pick a letter and a label for it, and
 * leaves the choice in the option set. ShowDriveLetterDialog reads the facts from the nodes under
 * the kernel lock, and the dialog then works from that copy. Nothing is changed on the volume
 * here: OK only fills in the action, which the caller runs when it gets 1.
 */
#include "ui/partitions/win32/DriveLetterDlg.h"

#include "ui/commands/DialogHelp.h"

#include "kernel/api/LogicalDrives.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "nodes/PartitionActions.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/CreateRules.h"
#include "ui/partitions/win32/PartDialogControls.h"

#include <typeinfo>

CNodeDrive* VolumeOfTarget(CNode* target)
{
    if (!target)
        return nullptr;
    // The exact type is compared, so a class derived from CNodeDrive does not match here; the
    // device test below accepts derived classes.
    if (typeid(*target) == typeid(CNodeDrive))
        return static_cast<CNodeDrive*>(target);
    if (typeid(*target) == typeid(CNodePartition))
        return static_cast<CNodePartition*>(target)->GetDriveNode();
    auto* device = dynamic_cast<CNodeDevice*>(target);
    if (!device || device->GetMediaType() != 3)
        return nullptr;
    // The first partition with a volume; free space and a container hold none.
    for (int32_t i = 0; i < device->GetChildCount(); ++i) {
        auto* p = dynamic_cast<CNodePartition*>(device->GetChild(i));
        // The first partition that passes decides: if its drive node is null, so is the result,
        // and later partitions are not tried.
        if (p && !p->IsUnallocated() && !p->IsExtended())
            return p->GetDriveNode();
    }
    return nullptr;
}

int ShowDriveLetterDialog(CDeviceManagerOptions* options)
{
    if (!options)
        return 2;
    sLetterFacts facts;
    {
        // The lock is tried, not waited for. When it is taken elsewhere the result is 2, the same
        // as Cancel, so the caller does nothing; -1 makes it show an error.
        CKernelTry hold;
        if (!hold.Held())
            return 2;
        facts.drive = VolumeOfTarget(options->GetTarget());
        if (!facts.drive)
            return -1;
        facts.name = facts.drive->GetDriveName();
        const uint8_t type = facts.drive->GetDriveType();
        facts.showLabel = facts.drive->IsReady() && type <= 3;
        if (facts.showLabel)
            facts.label = facts.drive->GetVolumeLabel();
        facts.usedLetters = GetLogicalDriveMask();
        // The letter action works on the volume.
        options->SetTarget(facts.drive);
    }
    // The lock is released by now, so the kernel is not held for as long as the dialog stays open.
    CKorvelLetterDlg dialog(*options, facts);
    return static_cast<int>(dialog.DoModal(::GetActiveWindow()));
}

LRESULT CKorvelLetterDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CKorvelLetterDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, 9);
    CenterWindow(GetParent());
    // The volume's own letter first and chosen; a volume without one has
    // "none" chosen, so that OK alone changes nothing.
    if (!m_facts.name.empty())
        partdlg::AddString(m_hWnd, IDC_PD_LETTER, m_facts.name, 0);
    for (const std::u16string& l : partrules::FreeLetters(m_facts.usedLetters))
        partdlg::AddString(m_hWnd, IDC_PD_LETTER, l, 0);
    // Must stay the last entry: without a name the selection is count - 1, so with 20 free letters
    // the count is 21 and index 20 is chosen.
    partdlg::AddString(m_hWnd, IDC_PD_LETTER, drivename::kNoLetterText, 0);
    const LRESULT count = ::SendDlgItemMessageW(m_hWnd, IDC_PD_LETTER, CB_GETCOUNT, 0, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_PD_LETTER, CB_SETCURSEL, m_facts.name.empty() ? count - 1 : 0, 0);
    if (m_facts.showLabel) {
        ::SendDlgItemMessageW(m_hWnd, IDC_DL_LABEL, EM_LIMITTEXT, 32, 0);
        partdlg::SetControlText(m_hWnd, IDC_DL_LABEL, m_facts.label);
    } else {
        ::ShowWindow(GetDlgItem(IDC_DL_LABEL), SW_HIDE);
        ::ShowWindow(GetDlgItem(IDC_DL_LABEL_CAPTION), SW_HIDE);
    }
    return TRUE;
}

LRESULT CKorvelLetterDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CKorvelLetterDlg::OnCommand");
    const int id = LOWORD(wParam);
    switch (id) {
    case IDOK: {
        if (HIWORD(wParam) != BN_CLICKED)
            return 0;
        const LRESULT sel = ::SendDlgItemMessageW(m_hWnd, IDC_PD_LETTER, CB_GETCURSEL, 0, 0);
        const std::u16string text = sel == CB_ERR ? std::u16string() : partdlg::ItemText(m_hWnd, IDC_PD_LETTER, static_cast<int>(sel));
        sPartitionActionOptions& v = m_options.values;
        // Defaults come first, or they would overwrite the three values set below and a former
        // action's values could remain.
        m_options.SetDefaults();
        v.action = partaction::kDriveAttributes;
        v.letter = partrules::DriveTextToLetter(text);
        v.label = m_facts.showLabel ? partdlg::ControlText(m_hWnd, IDC_DL_LABEL).substr(0, 31) : std::u16string();
        EndDialog(IDOK);
        return 0;
    }
    default:
        // What is neither Cancel nor Help is passed on as unhandled.
        if (!partdlg::CancelOrHelp(m_hWnd, id))
            handled = FALSE;
        return 0;
    }
}
