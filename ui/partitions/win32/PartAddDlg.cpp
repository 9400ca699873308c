/*
 * Asks for a file system, a first sector and a sector count, and has the device node create a
 * virtual partition from them. OnInitDialog reads the device's size once, and each later change to
 * a field runs Valid to switch the OK button. Create checks again, parses the texts, calls the
 * device, then notifies the views, writes the log and closes the dialog. If the device throws, the
 * error is shown and the dialog stays open with its entries.
 */
#include "ui/partitions/win32/PartAddDlg.h"

#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeNotify.h"
#include "ui/commands/DialogHelp.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/CreateRules.h"
#include "ui/partitions/VirtualPartitionRules.h"
#include "ui/partitions/win32/PartDialogControls.h"

#include <string>

void ShowAddVirtualPartitionDialog(CNodeDevice* device)
{
    if (!device)
        return;
    // The dialog keeps a reference to the node, which must therefore outlive the modal loop.
    CPartAddDlg dialog(*device);
    dialog.DoModal(::GetActiveWindow());
}

LRESULT CPartAddDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartAddDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, 9);
    CenterWindow(GetParent());
    try {
        sNodeGeometry g;
        m_device.GetGeometry(g);
        m_deviceSectors = g.totalSectors;
    } catch (const generic_exception&) {
        m_deviceSectors = 0; // nothing fits: "Create" stays off
    }
    // The code travels as item data, which FileSystem reads back. The order matters: the selection
    // by index 3 below means Ntfs.
    for (uint8_t code : {FsCode::Fat12, FsCode::Fat16, FsCode::Fat32, FsCode::Ntfs})
        partdlg::AddString(m_hWnd, IDC_VP_FILE_SYSTEM, GetFileSystemName(code), code);
    ::SendDlgItemMessageW(m_hWnd, IDC_VP_FILE_SYSTEM, CB_SETCURSEL, 3, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_VP_FIRST, EM_LIMITTEXT, 19, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_VP_COUNT, EM_LIMITTEXT, 19, 0);
    partdlg::SetControlText(m_hWnd, IDC_VP_FIRST, u"0");
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
    ::SetFocus(GetDlgItem(IDC_VP_COUNT));
    return FALSE; // the focus is set
}

uint8_t CPartAddDlg::FileSystem() const
{
    const LRESULT sel = ::SendDlgItemMessageW(m_hWnd, IDC_VP_FILE_SYSTEM, CB_GETCURSEL, 0, 0);
    // Without a selection SelectedData would answer 0, so Ntfs stands in.
    return sel == CB_ERR ? FsCode::Ntfs : partdlg::SelectedData(m_hWnd, IDC_VP_FILE_SYSTEM);
}

bool CPartAddDlg::Valid() const
{
    return partrules::IsVirtualPartitionValid(FileSystem(), partdlg::ControlText(m_hWnd, IDC_VP_FIRST),
                                              partdlg::ControlText(m_hWnd, IDC_VP_COUNT), m_deviceSectors);
}

void CPartAddDlg::Create()
{
    // The button state is not relied on; the texts are checked as they are now.
    if (!Valid())
        return;
    // Neither parse result is tested before it is dereferenced: both rest on Valid having just
    // accepted the same texts.
    const int64_t first = *partrules::ParseNumber(partdlg::ControlText(m_hWnd, IDC_VP_FIRST));
    const int64_t count = *partrules::ParseNumber(partdlg::ControlText(m_hWnd, IDC_VP_COUNT));
    try {
        m_device.CreateVirtualPartition(FileSystem(), first, count);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
        return;
    }
    auto number = [](int64_t v) {
        // Decimal digits and a minus sign are plain ASCII, so widening char by char keeps the
        // text.
        const std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    };
    // The device views show the new partition under the device.
    nodenotify::Send(nodenotify::kDeviceRefresh, 32, &m_device, nullptr);
    GetAppLog().Write(kLogSuccess, u"Virtual Partition created on " + m_device.GetDisplayName() + u" at " +
                                       number(first) + u" length " + number(count));
    EndDialog(IDOK);
}

LRESULT CPartAddDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CPartAddDlg::OnCommand");
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
    case IDOK:
        if (code == BN_CLICKED)
            Create();
        return 0;
    case IDCANCEL:
        EndDialog(IDCANCEL);
        return 0;
    case 9:
        BroadcastHelpTopic(HELP_ID_ADD_VIRTUAL_PARTITION);
        return 0;
    case IDC_VP_FIRST:
    case IDC_VP_COUNT:
    case IDC_VP_FILE_SYSTEM:
        // EN_CHANGE comes from the two edits and CBN_SELCHANGE from the combo box. At both the
        // control already holds its new value, so Valid sees what the user sees.
        if (code == EN_CHANGE || code == CBN_SELCHANGE)
            ::EnableWindow(GetDlgItem(IDOK), Valid() ? TRUE : FALSE);
        return 0;
    default:
        // Commands of other controls go on to further handling.
        handled = FALSE;
        return 0;
    }
}
