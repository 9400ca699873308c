/*
 * Lets the user pick a sector range on one device, or the whole of it, and hands the choice back
 * through the caller's two variables. While the dialog runs, the selector holds the range; the
 * radio buttons lead to OnArea, which fixes or frees it, and OnOk reads it back into the dialog's
 * own bounds. From setup to destruction the dialog is registered with the application messenger,
 * so a partition selected in another window can set the range too.
 */
#include "ui/commands/SelectDiskAreaDlg.h"

#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "ui/commands/DialogHelp.h"
#include "ui/controls/HandlerHook.h"

void SelectDiskArea(CNodeDevice* device, uint64_t& first, uint64_t& last)
{
    CSelectDiskAreaDlg dialog(device, first, last);
    dialog.DoModal(::GetActiveWindow());
    // Only OnOk changes the dialog's bounds, so after a cancel the caller gets its own values
    // back.
    first = dialog.GetFirst();
    last = dialog.GetLast();
}

LRESULT CSelectDiskAreaDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSelectDiskAreaDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_HELP_BUTTON);
    CenterWindow();
    CRect area = GetClientRect();
    area.left += 20;
    area.right -= 20;
    area.top += 90;
    area.bottom = area.top + 120;
    m_selector = CreateAreaSelector(m_device);
    // Without a window the selector is dropped; the handlers test for null, and OnOk then reports
    // the whole device.
    if (m_selector && !m_selector->Create(m_hWnd, area))
        m_selector.reset();
    // Equal bounds open the dialog on the whole device. The simulated click also runs OnArea, so
    // the selector's mode follows the button.
    if (m_first != m_last) {
        if (m_selector)
            m_selector->SetSelection(m_first, m_last);
        ::SendDlgItemMessageW(m_hWnd, IDC_SDA_AREA, BM_CLICK, 0, 0);
    } else {
        ::SendDlgItemMessageW(m_hWnd, IDC_SDA_ENTIRE, BM_CLICK, 0, 0);
    }
    GetAppMessenger().AddListener(kGroupPartitionParts, m_hWnd);
    return TRUE;
}

LRESULT CSelectDiskAreaDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    GetAppMessenger().RemoveListener(m_hWnd);
    // The selector's window goes with the dialog's children; its object is
    // deleted with the dialog object, once no message can reach it.
    return 0;
}

LRESULT CSelectDiskAreaDlg::OnArea(WORD code, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CSelectDiskAreaDlg::OnArea");
    if (code != BN_CLICKED || !m_selector)
        return 0;
    if (id == IDC_SDA_ENTIRE) {
        uint64_t first = 0, last = 0;
        m_selector->EnableRangeSelection(false);
        m_selector->GetAllowedRange(first, last);
        m_selector->SetSelection(first, last);
        m_selector->SetFixedArea(true);
    } else {
        m_selector->EnableRangeSelection(true);
        m_selector->SetFixedArea(false);
    }
    return 0;
}

LRESULT CSelectDiskAreaDlg::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSelectDiskAreaDlg::OnNodeSelected");
    // A null node fails the cast, so a cleared selection leaves the range as it is.
    auto* partition = dynamic_cast<CNodePartition*>(reinterpret_cast<CNode*>(wParam));
    if (!m_selector || !partition || partition->GetType() != nodetype::kPartition)
        return 0;
    // A worker may hold the kernel lock while it sends: never wait for it here.
    CKernelTry hold;
    // Only a partition of this device is a range of it.
    if (!hold.Held() || partition->GetDeviceNode() != m_device)
        return 0;
    sNodeGeometry geometry;
    partition->GetGeometry(geometry);
    if (geometry.totalSectors <= 0 || geometry.firstSector < 0)
        return 0;
    const auto first = static_cast<uint64_t>(geometry.firstSector);
    // The last sector is inclusive: a partition at sector 2048 with 1000 sectors gives 2048 to
    // 3047.
    m_selector->SetSelection(first, first + static_cast<uint64_t>(geometry.totalSectors) - 1);
    return 0;
}

LRESULT CSelectDiskAreaDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CSelectDiskAreaDlg::OnOk");
    if (::IsDlgButtonChecked(m_hWnd, IDC_SDA_ENTIRE) == BST_CHECKED || !m_selector) {
        // The whole device is reported as 0 and 0, not as the full range the selector shows.
        m_first = m_last = 0;
    } else {
        m_selector->GetSelection(m_first, m_last);
    }
    EndDialog(IDOK);
    return 0;
}

LRESULT CSelectDiskAreaDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CSelectDiskAreaDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CSelectDiskAreaDlg::OnHelp");
    BroadcastHelpTopic(HELP_ID_SELECT_DISK_AREA);
    return 0;
}
