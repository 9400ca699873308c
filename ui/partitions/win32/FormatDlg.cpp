/*
 * Lets the user choose how a partition is to be formatted and writes the choices into the shared
 * option set; the formatting itself is not done here. ReadFormatFacts copies size, file system and
 * label first, so the dialog works from its own copy and needs no node while it is open.
 * OnInitDialog fills the controls from that copy, and OnCommand stores them on OK.
 */
#include "ui/partitions/win32/FormatDlg.h"

#include "ui/commands/DialogHelp.h"

#include "app/GenericException.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "nodes/PartitionActions.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/CreateRules.h"
#include "ui/partitions/win32/PartDialogControls.h"


bool ReadFormatFacts(CDeviceManagerOptions* options, sFormatFacts& facts)
{
    // The lock is held only until this function returns. A busy lock counts as failure, just like
    // a missing target.
    CKernelTry hold;
    CNodePartition* partition = hold.Held() ? partdlg::TargetPartition(options) : nullptr;
    if (!partition || !partition->GetPartition())
        return false;
    try {
        sNodeGeometry g;
        partition->GetGeometry(g);
        facts.totalSectors = g.totalSectors;
        facts.fileSystem = g.fileSystem;
        facts.label = partition->GetDriveNode() ? partition->GetVolumeLabel() : std::u16string();
    } catch (const generic_exception&) {
        // The facts may be half filled at this point, for example with the size but no label, so
        // callers may use them only after true.
        return false;
    }
    return true;
}

int ShowFormatDialog(CDeviceManagerOptions* options)
{
    return partdlg::RunWithFacts<CKorvelFormatDlg>(options, &ReadFormatFacts);
}

LRESULT CKorvelFormatDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CKorvelFormatDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, 9);
    CenterWindow(GetParent());
    ::SendDlgItemMessageW(m_hWnd, IDC_PD_LABEL, EM_LIMITTEXT, 63, 0);
    partdlg::SetControlText(m_hWnd, IDC_PD_LABEL, m_facts.label);
    ::CheckDlgButton(m_hWnd, IDC_PD_QUICK, BST_CHECKED);
    partdlg::FillFileSystems(m_hWnd, IDC_PD_FILE_SYSTEM, m_facts.totalSectors, m_facts.fileSystem);
    // A file system that is not offered: the first entry.
    bool offered = false;
    for (const auto& e : partrules::FileSystemChoices(m_facts.totalSectors))
        offered = offered || e.code == m_facts.fileSystem;
    if (!offered)
        ::SendDlgItemMessageW(m_hWnd, IDC_PD_FILE_SYSTEM, CB_SETCURSEL, 0, 0);
    // The size passed here is 0; OnCommand fills the list again with the real sector count when it
    // is opened or the file system changes.
    partdlg::FillClusterSizes(m_hWnd, IDC_PD_CLUSTER, 255, 0);
    return TRUE;
}

LRESULT CKorvelFormatDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CKorvelFormatDlg::OnCommand");
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
    case IDOK: {
        if (code != BN_CLICKED)
            return 0;
        sPartitionActionOptions& v = m_options.values;
        // The defaults go in first; set later, they would overwrite the action and the fields
        // taken from the dialog.
        m_options.SetDefaults();
        v.action = partaction::kFormat;
        partdlg::StoreFormatFields(m_hWnd, v);
        EndDialog(IDOK);
        return 0;
    }
    case IDC_PD_CLUSTER:
    case IDC_PD_FILE_SYSTEM:
        if ((id == IDC_PD_CLUSTER && code == CBN_DROPDOWN) || (id == IDC_PD_FILE_SYSTEM && code == CBN_SELCHANGE))
            partdlg::FillClusterSizes(m_hWnd, IDC_PD_CLUSTER, partdlg::SelectedData(m_hWnd, IDC_PD_FILE_SYSTEM),
                                      m_facts.totalSectors);
        return 0;
    default:
        if (!partdlg::CancelOrHelp(m_hWnd, id))
            handled = FALSE;
        return 0;
    }
}
