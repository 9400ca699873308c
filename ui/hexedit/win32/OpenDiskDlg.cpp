/*
 * Lists the device and drive nodes of the application data and turns the picked row into a view
 * context. OnInitDialog sets up the columns and FillLists the rows; OnItemChanged builds
 * m_context, and OnClose keeps it only for IDOK, so that TakeContext can hand it to the caller.
 * Rows carry plain CNode pointers and the context depends on the same nodes, so both must go when
 * the data change. Filling and picking both need the kernel lock and give up at once if it is not
 * held; filling then tries again by timer.
 */
#include "ui/hexedit/win32/OpenDiskDlg.h"

#include "app/Resource.h"
#include "framework/WaitCursor.h"
#include "nodes/Node.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/ViewContextKinds.h"
#include "ui/shell/ApplicationData.h"

#include <commctrl.h>

namespace {

// One list column. The id is what the node is asked for, and the place in the array is also the
// subitem index, so SetUpList and FillList must walk the same array.
struct Column {
    int32_t id;
    const wchar_t* title;
    int width;
    bool right;
};

// The first entry becomes the item's own text, which also carries the icon; the others become
// subitems.
const Column kDeviceColumns[] = {
    {nodecolumn::kPlainName, L"Name", 50, false},
    {nodecolumn::kBiosName, L"BIOS Name", 180, false},
    {nodecolumn::kReady, L"Ready", 70, false},
    {nodecolumn::kType, L"Type", 100, false},
    {nodecolumn::kTotalSize, L"Total Size", 70, true},
};
const Column kDriveColumns[] = {
    {nodecolumn::kName, L"Name", 130, false},
    {nodecolumn::kReady, L"Ready", 70, false},
    {nodecolumn::kType, L"Drive type", 100, false},
    {nodecolumn::kVolumeName, L"Volume Name", 100, false},
    {nodecolumn::kFileSystem, L"File System", 80, true},
    {nodecolumn::kTotalSize, L"Total Size", 70, true},
};

} // namespace

std::unique_ptr<CViewContext> ShowOpenDiskDialog(CApplicationData* data)
{
    if (!data)
        return nullptr;
    COpenDiskDlg dialog(data);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK)
        return nullptr;
    return dialog.TakeContext();
}

// Defined here because the header only declares CViewContext, and unique_ptr needs the complete
// type to delete it.
COpenDiskDlg::~COpenDiskDlg() = default;

std::unique_ptr<CViewContext> COpenDiskDlg::TakeContext()
{
    return std::move(m_context);
}

// Dropping the context and disabling "Open" belong together: the button may be enabled only while
// there is a context to return.
void COpenDiskDlg::DropContext()
{
    m_context.reset();
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
}

void COpenDiskDlg::SetUpList(int id, bool drives)
{
    HWND list = GetDlgItem(id);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    ListView_SetImageList(list, m_images.Get(), LVSIL_SMALL);
    const Column* first = drives ? kDriveColumns : kDeviceColumns;
    const size_t count = drives ? std::size(kDriveColumns) : std::size(kDeviceColumns);
    for (size_t i = 0; i < count; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = first[i].right ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = first[i].width;
        // The structure wants a writable pointer, but inserting a column only reads the title.
        column.pszText = const_cast<wchar_t*>(first[i].title);
        column.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(list, static_cast<int>(i), &column);
    }
}

void COpenDiskDlg::FillList(int id, CNode* parent, bool drives)
{
    HWND list = GetDlgItem(id);
    const Column* columns = drives ? kDriveColumns : kDeviceColumns;
    const size_t count = drives ? std::size(kDriveColumns) : std::size(kDeviceColumns);
    // A null parent simply adds no rows.
    for (int32_t row = 0; parent && row < parent->GetChildCount(); ++row) {
        CNode* node = parent->GetChild(row);
        if (!node)
            continue;
        std::wstring text = ToWide(node->GetColumnText(columns[0].id));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = text.data();
        item.iImage = node->GetIcon();
        // OnItemChanged gets the node back from this value, so the row must not outlive the node.
        item.lParam = reinterpret_cast<LPARAM>(node);
        // The index returned is used for the subitems, as it can differ from the row asked for. If
        // child 1 is null and skipped, child 2 asks for row 2 but is appended as row 1. A failed
        // insert gives -1 and skips the cells.
        const int at = ListView_InsertItem(list, &item);
        for (size_t c = 1; at >= 0 && c < count; ++c) {
            std::wstring cell = ToWide(node->GetColumnText(columns[c].id));
            ListView_SetItemText(list, at, static_cast<int>(c), cell.data());
        }
    }
}

void COpenDiskDlg::FillLists()
{
    CWaitCursor wait;
    // The context and the old rows go before the lock is tried, so while the kernel is busy the
    // lists stay empty and show no stale nodes.
    DropContext();
    ListView_DeleteAllItems(GetDlgItem(IDC_OPEN_DISK_DEVICES));
    ListView_DeleteAllItems(GetDlgItem(IDC_OPEN_DISK_DRIVES));
    CNodeRoot* root = m_data ? m_data->GetRootNode() : nullptr;
    if (!root)
        return;
    CKernelTry kernel;
    if (!kernel.Held()) {
        // The data are announced while their initialisation still holds
        // the kernel: the lists fill as soon as it is free.
        ::SetTimer(m_hWnd, kFillTimer, kFillRetryMs, nullptr);
        return;
    }
    ::KillTimer(m_hWnd, kFillTimer);
    FillList(IDC_OPEN_DISK_DEVICES, root->GetDeviceList(), false);
    FillList(IDC_OPEN_DISK_DRIVES, root->GetDriveList(), true);
}

LRESULT COpenDiskDlg::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("COpenDiskDlg::OnTimer");
    // Other timers are passed on by leaving the message unhandled.
    if (id != kFillTimer) {
        handled = FALSE;
        return 0;
    }
    ::KillTimer(m_hWnd, kFillTimer);
    // A window timer repeats until killed, so it is stopped first; if the kernel is still busy,
    // FillLists starts it again for another 100 ms.
    FillLists();
    return 0;
}

LRESULT COpenDiskDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("COpenDiskDlg::OnInitDialog");
    CenterWindow(GetParent());
    // The dialog object can be run more than once, and the image list from the first run is used
    // again. Images are 16 pixels wide, with magenta as the transparent colour.
    if (!m_images.Get())
        m_images.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255));
    SetUpList(IDC_OPEN_DISK_DEVICES, false);
    SetUpList(IDC_OPEN_DISK_DRIVES, true);
    FillLists();
    // Paired with RemoveListener in OnClose, so that no data message goes to a closed window.
    GetAppMessenger().AddListener(kGroupData, m_hWnd);
    return TRUE;
}

LRESULT COpenDiskDlg::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("COpenDiskDlg::OnDataChanged");
    // The old nodes and their kernel objects go with the old data.
    DropContext();
    // With new data the lists are rebuilt and the dialog is usable again; with null the rows are
    // removed and the dialog is disabled until a message brings data.
    if (wParam) {
        m_data = reinterpret_cast<CApplicationData*>(wParam);
        FillLists();
        EnableWindow(TRUE);
    } else {
        ListView_DeleteAllItems(GetDlgItem(IDC_OPEN_DISK_DEVICES));
        ListView_DeleteAllItems(GetDlgItem(IDC_OPEN_DISK_DRIVES));
        EnableWindow(FALSE);
    }
    return 0;
}

LRESULT COpenDiskDlg::OnClose(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("COpenDiskDlg::OnClose");
    ::KillTimer(m_hWnd, kFillTimer);
    GetAppMessenger().RemoveListener(m_hWnd);
    // TakeContext runs after the dialog has ended, so "Open" has to leave the context in place.
    if (id != IDOK)
        m_context.reset();
    EndDialog(id);
    return 0;
}

LRESULT COpenDiskDlg::OnRefresh(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("COpenDiskDlg::OnRefresh");
    // Dropped before the frame is told, because a rebuild destroys the objects the context reads.
    // The new rows come through OnDataChanged.
    DropContext();
    GetAppMessenger().Send(WM_APP_REFRESH, kGroupFrame, 0, 0);
    return 0;
}

LRESULT COpenDiskDlg::OnItemChanged(int id, NMHDR* header, BOOL&)
{
    HandlerCheckpoint("COpenDiskDlg::OnItemChanged");
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Only a row that turns from unselected to selected counts. Moving from row 1 to row 2 also
    // reports row 1 losing its selection, and focus changes arrive here too; neither may build a
    // context.
    if ((id != IDC_OPEN_DISK_DEVICES && id != IDC_OPEN_DISK_DRIVES) || !(change->uChanged & LVIF_STATE) ||
        !(change->uNewState & LVIS_SELECTED) || (change->uOldState & LVIS_SELECTED))
        return 0;
    DropContext();
    auto* node = reinterpret_cast<CNode*>(change->lParam);
    {
        // If the kernel is busy, the pick ends with no context and "Open" disabled, and the row
        // has to be picked again. The block ends the lock before the properties are built.
        CKernelTry kernel;
        if (!node || !kernel.Held())
            return 0;
        if (id == IDC_OPEN_DISK_DRIVES) {
            // A node of another kind, or one without its kernel object, builds nothing and leaves
            // "Open" disabled.
            if (auto* drive = dynamic_cast<CNodeDrive*>(node); drive && drive->GetDrive())
                m_context = CreateDriveViewContext(drive->GetDrive());
        } else if (auto* device = dynamic_cast<CNodeDevice*>(node); device && device->GetDevice()) {
            m_context = CreateDeviceViewContext(device->GetDevice());
        }
        // Named as the lists and trees name it.
        if (m_context)
            m_context->SetItemName(node->GetDisplayName());
    }
    // Outside the kernel lock: the S.M.A.R.T. reader takes it on its own thread.
    if (m_context)
        m_context->SetProperties(node->BuildProperties());
    ::EnableWindow(GetDlgItem(IDOK), m_context != nullptr);
    return 0;
}
