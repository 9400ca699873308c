/*
 * Lists the drives under their devices and passes the user's selection, activation and context
 * menu on through the application messenger. FillDeviceGroups does the whole rebuild; the refresh,
 * the retry timer, a column change and the discovery of a stale row reach it through Refill. Each
 * list item carries an index into m_rows, where the node's pointer and serial are kept, and the
 * pointer is used only after the serial has been looked up again. m_nodes is shared by filling,
 * selection and menu building, which empty it before they add to it.
 */
#include "ui/explorer/win32/SystemViewWindow.h"

#include "app/Profile.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/NodeListSource.h"
#include "ui/controls/NodeWindows.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/NodeListAdapter.h"

#include <algorithm>

namespace {

// A first column's room beside its text: the small image and the margins.
constexpr int kImageAndMargins = 28;

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// The menu record the frame tracks, one for the module.
sPopupMenu& MenuRecord()
{
    // Static, so the address sent by OnContextMenu stays valid after the handler returns.
    static sPopupMenu record{nullptr, nullptr, 0, 0, 0};
    return record;
}

} // namespace

CSystemViewWindow::CSystemViewWindow() = default;

CSystemViewWindow::~CSystemViewWindow()
{
    // Destroyed here, while the members still exist, because the messages sent during destruction
    // are handled by this object.
    if (IsWindow())
        DestroyWindow();
    m_nodes.RemoveAll(false);
}

HWND CSystemViewWindow::Create(HWND parent)
{
    // Starts with no size; OnSize fits the list once the parent gives the window its room.
    const RECT none{0, 0, 0, 0};
    return CWindowImpl<CSystemViewWindow>::Create(parent, &none, L"Welcome window",
                                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

LRESULT CSystemViewWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSystemViewWindow::OnCreate");
    const CRect c = GetClientRect();
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                        LVS_NOSORTHEADER;
    // Answering WM_CREATE with -1 makes the window creation fail, so Create returns null.
    if (!m_list.Create(m_hWnd, &c, style, WS_EX_CLIENTEDGE))
        return -1;
    m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.EnableGroupView(true);
    // Magenta is the mask colour. Without the bitmap the list still works, only without images.
    if (m_images.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255)))
        m_list.SetImageList(m_images, LVSIL_SMALL);
    // The list control owns this header window, so it can be subclassed only after the list has
    // been created.
    m_header.SubclassWindow(reinterpret_cast<HWND>(m_list.SendMessage(LVM_GETHEADER)));
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    return 0;
}

LRESULT CSystemViewWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    const CRect c = GetClientRect();
    if (m_list.IsWindow())
        m_list.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

void CSystemViewWindow::Clear()
{
    // A retry still pending was meant for the root that is forgotten here.
    if (IsWindow())
        ::KillTimer(m_hWnd, kRetryTimer);
    if (m_list.IsWindow()) {
        m_list.DeleteAllItems();
        m_list.RemoveAllGroups();
        m_list.DeleteAllColumns();
    }
    // The header lets go of the column set together with the columns it describes.
    m_header.SetTable(nullptr, 0);
    m_rows.clear();
    m_rowGroups.clear();
    m_groupHeaders.clear();
    m_nodes.RemoveAll(false);
    m_keepSelected.clear();
    m_root = nullptr;
    m_rootSerial = 0;
}

CNodeRoot* CSystemViewWindow::LiveRoot() const
{
    // The serial is looked up first and m_root is only compared, not followed, since it may point
    // to a node that is gone. A new node at the same address has another serial and so is not
    // mistaken for the old root.
    return m_root && livenodes::Find(m_rootSerial) == m_root ? m_root : nullptr;
}

sNodeColumn* CSystemViewWindow::ColumnSet()
{
    if (CApplicationData* data = GetAppData())
        return data->GetListAdapter().Columns(kDriveColumns, kColumnCount);
    // Loaded once and not resized afterwards, so the pointer handed out stays good for m_columns
    // and the header.
    if (m_ownColumns.empty()) {
        m_ownColumns.assign(kDriveColumns, kDriveColumns + kColumnCount);
        LoadColumnsState(GetSettings(), u"col_drv", m_ownColumns.data(), kColumnCount);
    }
    return m_ownColumns.data();
}

void CSystemViewWindow::FillDeviceGroups(CNode* node)
{
    if (!node || node->GetType() != nodetype::kRoot || !m_list.IsWindow())
        return;
    auto* root = dynamic_cast<CNodeRoot*>(node);
    if (!root)
        return;
    // The user-interface thread never waits for the kernel: a device being
    // read again is filled a moment later.
    CKernelTry hold;
    // The root is noted before leaving so that the timer's Refill can find it. The list keeps its
    // old rows meanwhile, and m_keepSelected waits for the fill that succeeds.
    if (!hold.Held()) {
        m_root = root;
        m_rootSerial = root->GetSerial();
        ::SetTimer(m_hWnd, kRetryTimer, kRetryMs, nullptr);
        return;
    }
    ::KillTimer(m_hWnd, kRetryTimer);
    // Deleting and selecting rows raises LVN_ITEMCHANGED; this flag keeps OnNotify from announcing
    // those changes as the user's.
    m_filling = true;
    m_root = root;
    m_rootSerial = root->GetSerial();
    SetRedraw(FALSE);
    // The items and m_rows are emptied together, because the items' data are indexes into m_rows.
    m_list.DeleteAllItems();
    m_list.RemoveAllGroups();
    m_rows.clear();
    m_rowGroups.clear();
    m_groupHeaders.clear();
    m_nodes.RemoveAll(false);
    m_list.DeleteAllColumns();
    try {
        m_columns = ColumnSet();
        // A position in this vector is the list's subitem number, not the index in the column set.
        // With only columns 0 and 2 visible, subitem 1 shows the id of column 2.
        std::vector<int32_t> shown; // the visible columns' ids, in order
        for (int32_t i = 0; i < kColumnCount; ++i)
            if (m_columns[i].visible) {
                const std::wstring header = ColumnText(m_columns[i]);
                m_list.InsertColumn(i, header, ListColumnWidthFor(m_list, header.c_str(), m_columns[i].width),
                                    m_columns[i].rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT);
                shown.push_back(m_columns[i].id);
            }
        // Runs under the kernel lock and before the two lists are fetched, so the rows are built
        // from the refreshed drives.
        root->RefreshDrives();
        CNodeDevices* devices = root->GetDeviceList();
        CNodeDrives* drives = root->GetDriveList();
        if (devices && drives) {
            for (int32_t j = 0; j < devices->GetChildCount(); ++j) {
                auto* device = dynamic_cast<CNodeDevice*>(devices->GetChild(j));
                // A skipped device leaves a gap in the group ids: with device 1 of three not
                // ready, the groups are 0 and 2.
                if (!device || !device->IsReady())
                    continue;
                const std::u16string header = device->GetColumnText(nodecolumn::kType) + u": " +
                                              device->GetColumnText(nodecolumn::kName) + u" [" +
                                              device->GetColumnText(nodecolumn::kTotalSize) + u"]";
                m_list.InsertGroup(j, Wide(header));
                m_groupHeaders[j] = Wide(header);
                const int64_t id = device->GetDeviceId();
                // With no visible column the device headers appear without rows; the check also
                // keeps shown[0] within bounds.
                for (int32_t k = 0; k < drives->GetChildCount() && !shown.empty(); ++k) {
                    auto* drive = dynamic_cast<CNodeDrive*>(drives->GetChild(k));
                    if (!drive || drive->GetDeviceId() != id)
                        continue;
                    // The item's data is the index its entry takes in m_rows a few lines below. A
                    // failed insertion adds no entry, so the next row gets the same index and the
                    // two stay in step.
                    const int row = m_list.InsertItem(m_list.GetItemCount(), Wide(drive->GetColumnText(shown[0])),
                                                      drive->GetIcon(), static_cast<LPARAM>(m_rows.size()), j);
                    if (row < 0)
                        continue;
                    // Starts at 1 because InsertItem has already set the text of the first column.
                    for (size_t c = 1; c < shown.size(); ++c)
                        m_list.SetItemText(row, static_cast<int>(c), Wide(drive->GetColumnText(shown[c])));
                    m_rows.push_back({drive, drive->GetSerial()});
                    m_rowGroups.push_back(j);
                    m_nodes.Add(drive);
                }
            }
            m_header.SetTable(m_columns, kColumnCount);
            // Both calls need the finished rows, and the selection is restored while m_filling is
            // still set, so it is not announced.
            WidenFirstColumn();
            SelectKeptRows();
        }
    } catch (...) {
        // Without this an exception would leave the window unpainted and deaf to selection
        // changes.
        SetRedraw(TRUE);
        m_filling = false;
        throw;
    }
    SetRedraw(TRUE);
    m_filling = false;
}

void CSystemViewWindow::Refresh()
{
    if (!m_list.IsWindow() || !LiveRoot())
        return;
    // Serials are kept instead of row numbers, since a refill may reorder the rows or drop some.
    // If a retry is pending, the old rows are still listed and their selection is read again here.
    m_keepSelected.clear();
    for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
        const LPARAM index = m_list.GetItemData(row);
        if (index >= 0 && static_cast<size_t>(index) < m_rows.size())
            m_keepSelected.push_back(m_rows[static_cast<size_t>(index)].serial);
    }
    Refill();
}

void CSystemViewWindow::SelectKeptRows()
{
    // Selected quietly: the nodes were announced when the user chose them.
    for (int row = 0, n = m_list.GetItemCount(); row < n && !m_keepSelected.empty(); ++row) {
        const LPARAM index = m_list.GetItemData(row);
        if (index < 0 || static_cast<size_t>(index) >= m_rows.size())
            continue;
        const uint64_t serial = m_rows[static_cast<size_t>(index)].serial;
        if (std::find(m_keepSelected.begin(), m_keepSelected.end(), serial) == m_keepSelected.end())
            continue;
        // Only the bits in stateMask are changed. The focus moves with the selection, so the
        // keyboard goes on from the restored row.
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        m_list.SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    m_keepSelected.clear();
}

void CSystemViewWindow::WidenFirstColumn()
{
    // The drives' names read whole ("LOSTFAT32 0 [Excellent]"): the first
    // column grows to the longest, beside its image; it never shrinks.
    const int rows = m_list.GetItemCount();
    int needed = 0;
    for (int row = 0; row < rows; ++row) {
        const std::wstring text = m_list.GetItemText(row, 0);
        needed = std::max(needed, static_cast<int>(m_list.SendMessage(LVM_GETSTRINGWIDTHW, 0,
                                                                        reinterpret_cast<LPARAM>(text.c_str()))));
    }
    // If the longest name measures 150 pixels, 178 are needed: a column of 120 grows to 178, one
    // of 200 stays.
    needed += kImageAndMargins;
    if (rows > 0 && needed > static_cast<int>(m_list.SendMessage(LVM_GETCOLUMNWIDTH, 0, 0)))
        m_list.SendMessage(LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(needed, 0));
}

void CSystemViewWindow::SetRedraw(BOOL on)
{
    // Turning painting on again does not repaint what changed meanwhile, so the window and its
    // children, the list among them, are invalidated explicitly.
    SendMessage(WM_SETREDRAW, on);
    if (on)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CSystemViewWindow::Refill()
{
    // A root that has died empties the view, so no row of its drives stays behind.
    CNodeRoot* root = LiveRoot();
    if (root)
        FillDeviceGroups(root);
    else
        Clear();
}

CNode* CSystemViewWindow::NodeOfRow(int row)
{
    if (!m_list.IsWindow() || row < 0)
        return nullptr;
    const LPARAM index = m_list.GetItemData(row);
    if (index < 0 || static_cast<size_t>(index) >= m_rows.size())
        return nullptr;
    // The row's pointer may be stale, so it is only compared with what the serial finds, and with
    // the drive list's children, before it is returned.
    const sRow& r = m_rows[static_cast<size_t>(index)];
    CNodeRoot* root = LiveRoot();
    CNodeDrives* drives = root ? root->GetDriveList() : nullptr;
    if (!drives || livenodes::Find(r.serial) != r.node)
        return nullptr;
    // Alive is not enough: the row stands for a drive of the list.
    return drives->GetChildren().Contains(r.node) ? r.node : nullptr;
}

bool CSystemViewWindow::CollectSelection()
{
    m_nodes.RemoveAll(false);
    for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED)) {
        CNode* node = NodeOfRow(row);
        if (!node) {
            // The nodes gathered so far are dropped and the list is rebuilt, so after false a
            // caller must not go on using row numbers or m_nodes for the selection.
            m_nodes.RemoveAll(false);
            Refill();
            return false;
        }
        m_nodes.Add(node);
    }
    return true;
}

void CSystemViewWindow::BroadcastSelection()
{
    if (!CollectSelection())
        return;
    // An empty selection is sent as a list of no nodes, so listeners also hear that nothing is
    // selected any more.
    if (m_nodes.GetCount() == 1)
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(m_nodes.GetAt(0)),
                               reinterpret_cast<LPARAM>(m_hWnd));
    else
        GetAppMessenger().Send(WM_APP_NODES_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(&m_nodes), 0);
}

void CSystemViewWindow::Activate(int row)
{
    // A row index of -1 gives null here as well and so ends in a refill.
    CNode* node = NodeOfRow(row);
    if (!node) {
        Refill();
        return;
    }
    // The node is checked once, then announced as selected, activated and opened, in that order.
    const WPARAM w = reinterpret_cast<WPARAM>(node);
    const LPARAM from = reinterpret_cast<LPARAM>(m_hWnd);
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, w, from);
    GetAppMessenger().Send(WM_APP_NODE_ACTIVATED, kGroupNodeViews, w, from);
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, w, from);
}

LRESULT CSystemViewWindow::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Notifications of other windows are left unhandled, so that the later entries of the message
    // map can take them.
    if (!header || header->hwndFrom != m_list.m_hWnd) {
        handled = FALSE;
        return 0;
    }
    if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // The exclusive or leaves the bits that differ: focused to focused and selected counts as
        // a change, while a row that only gains the focus does not.
        if (m_filling || !(change->uChanged & LVIF_STATE) ||
            ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) == 0)
            return 0;
        HandlerCheckpoint("CSystemViewWindow::OnItemChanged");
        BroadcastSelection();
    } else if (header->code == LVN_ITEMACTIVATE) {
        HandlerCheckpoint("CSystemViewWindow::OnItemActivate");
        Activate(reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
    } else {
        handled = FALSE;
    }
    return 0;
}

LRESULT CSystemViewWindow::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CSystemViewWindow::OnContextMenu");
    // Screen coordinates are negative on a monitor left of or above the primary one. An x of -10
    // arrives as 65526 in the low word, and the cast to short makes it -10 again.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // -1 means the menu was asked for by keyboard. It then opens below the selected row's label,
    // or at the last menu point when no row is selected.
    if (lParam == -1) {
        pt = m_lastMenuPoint;
        const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
        RECT r{};
        // LVM_GETITEMRECT reads from left which part of the item is wanted, then overwrites the
        // rectangle in the list's client coordinates.
        r.left = LVIR_LABEL;
        if (row >= 0 && m_list.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
            pt = {r.left, r.bottom};
            ::ClientToScreen(m_list, &pt);
        }
    }
    m_lastMenuPoint = pt;
    // The menu is for the selected rows, whatever lies under the point; if one of them is gone, no
    // menu is shown.
    if (!CollectSelection())
        return 0;
    CNodePopupMenu menu;
    m_nodes.BuildContextMenu(menu);
    sPopupMenu& record = MenuRecord();
    record.menu = menu.GetHandle();
    record.window = m_hWnd;
    record.param = 0;
    record.x = pt.x;
    record.y = pt.y;
    GetAppMessenger().Send(WM_APP_POPUP_MENU, kGroupNodeViews, reinterpret_cast<WPARAM>(&record), 0);
    // The handle came from the local menu object, so the lasting record must not keep it.
    record.menu = nullptr;
    return 0;
}

LRESULT CSystemViewWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    if (wParam != kRetryTimer) {
        handled = FALSE;
        return 0;
    }
    ::KillTimer(m_hWnd, kRetryTimer);
    HandlerCheckpoint("CSystemViewWindow::OnTimer");
    // A Windows timer repeats, so it was stopped first; FillDeviceGroups starts it again if the
    // lock is still busy.
    Refill();
    return 0;
}

LRESULT CSystemViewWindow::OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSystemViewWindow::OnNodeOpen");
    auto* node = reinterpret_cast<CNode*>(wParam);
    // Any other kind of node leaves the view as it is.
    if (node && node->GetType() == nodetype::kRoot) {
        // Opened anew: no row selected.
        m_keepSelected.clear();
        FillDeviceGroups(node);
    }
    return 0;
}

LRESULT CSystemViewWindow::OnListChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSystemViewWindow::OnListChanged");
    Refill();
    // The drive set is one of the kept sets: stored as a node list's change is.
    if (CApplicationData* data = GetAppData())
        data->SaveColumnLayout();
    return 1;
}
