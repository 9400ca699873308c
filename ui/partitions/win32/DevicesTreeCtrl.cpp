/*
 * Shows the device nodes as a tree under a column header and paints each row's cells itself.
 * InsertNode and ReadRow copy what a row needs from its node into m_rows, keyed by tree item, and
 * painting works from those copies. RebuildDevice, ShowScannedDrives and Announce try for the
 * kernel lock before they use nodes; when it is not free, the work stays queued or flagged and a
 * timer tries again. While m_building is above zero, selection changes are not announced from the
 * tree's own notification, so a rebuild can move the selection and announce the result once.
 * Selections made here go out through the messenger, and those made elsewhere come in through
 * OnNodeSelected.
 */
#include "ui/partitions/win32/DevicesTreeCtrl.h"

#include "ui/controls/TextPainter.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/PendingSelection.h"
#include "ui/controls/WideString.h"
#include "framework/Gdi.h"
#include "kernel/api/Scanner.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"
#include "ui/partitions/PartitionsResource.h"

#include <cstring>
#include <cwchar>
#include <windowsx.h>

#include <algorithm>


namespace {
constexpr COLORREF kGridColour = RGB(200, 200, 200);
constexpr COLORREF kEmptyTextColour = RGB(0xA0, 0xA0, 0xA0);
constexpr const wchar_t* kPending = L"Pending...";
// Room beside a header's text: the item's margins and its divider.
constexpr int kHeaderPadding = 16;
// A cell's text is drawn 3 pixels in from its left and 5 from its right
// (its grid line is 4 in); a pixel more for a glyph's edge.
constexpr int kCellPadding = 3 + 5 + 1;

// A type with the kDriveLike bit is dropped unless it is exactly kDetected. DeviceItemFor and
// OnNodeSelected repeat this test to find the row that stands for a dropped node, so the three
// must change together.
bool ShownInTree(int32_t type)
{
    // Volume nodes (drive kinds) are left out; found partitions are shown.
    return !(type & nodetype::kDriveLike) || type == nodetype::kDetected;
}

// The TRUE asks for the rectangle of the text alone, without indent or icon. An item that is not
// visible, such as one under a collapsed parent, yields an empty rectangle.
CRect LabelRect(HWND tree, HTREEITEM item)
{
    RECT r{};
    std::memcpy(&r, &item, sizeof item); // TVM_GETITEMRECT takes the item in the rectangle
    if (!::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)))
        return CRect();
    return CRect(r);
}
} // namespace

// A column's position here is its index everywhere else: in the header, in a row's texts and in
// m_userSized. The width is a minimum that OnCreate and FitColumns may exceed; the last value
// right-aligns both header and cells.
const CDevicesTreeCtrl::sColumn CDevicesTreeCtrl::kColumnTable[kColumns] = {
    {nodecolumn::kName, L"Name", 300, false},
    {nodecolumn::kType, L"Type", 90, false},
    {nodecolumn::kReady, L"Ready", 70, false},
    {nodecolumn::kFileSystem, L"File System", 80, false},
    {nodecolumn::kSegment, L"Segment", 60, true},
    {nodecolumn::kOffsetInSectors, L"Offset in sectors", 100, true},
    {nodecolumn::kTotalSectors, L"Total sectors", 80, true},
    {nodecolumn::kFreeSpace, L"Free Space", 70, true},
    {nodecolumn::kDiskUsage, L"Disk Usage", 70, true},
    {nodecolumn::kTotalSize, L"Total Size", 70, true},
};

CDevicesTreeCtrl::CDevicesTreeCtrl() = default;

// The window has to go while the members still exist, because its destruction runs handlers that
// use them. Clear comes first and copes with a tree window that is already gone.
CDevicesTreeCtrl::~CDevicesTreeCtrl()
{
    Clear();
    if (IsWindow())
        DestroyWindow();
}

LRESULT CDevicesTreeCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnCreate");
    HINSTANCE instance = g_Module.GetModuleInstance();
    // The cells are drawn at the header's horizontal positions, so the tree must not scroll
    // sideways by itself. TVS_SHOWSELALWAYS keeps the selected row marked while another window has
    // the focus.
    m_tree = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                               WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                   TVS_SHOWSELALWAYS | TVS_NOHSCROLL,
                               0, 0, 0, 0, m_hWnd, nullptr, instance, nullptr);
    // Returning -1 from WM_CREATE makes the creation of the whole control fail, so later code
    // seldom meets a window without its tree.
    if (!m_tree)
        return -1;
    // InsertNode passes GetIcon's result as an index into this list. When the bitmap cannot be
    // loaded the tree still works, without icons.
    if (m_images.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255)))
        ::SendMessageW(m_tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images.Get()));
    ::SetWindowSubclass(m_tree, &CDevicesTreeCtrl::TreeSubclass, 1, reinterpret_cast<DWORD_PTR>(this));

    m_header = ::CreateWindowExW(0, WC_HEADERW, L"", WS_CHILD | WS_VISIBLE | HDS_HORZ, 0, 0, 0, 0, m_hWnd, nullptr,
                                 instance, nullptr);
    if (!m_header)
        return -1;
    HGDIOBJ font = ::GetStockObject(DEFAULT_GUI_FONT);
    ::SendMessageW(m_header, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Two device contexts are needed because the header and the tree can use different fonts:
    // header texts are measured in the first, cell texts in the second.
    HDC dc = ::GetDC(m_header);
    HGDIOBJ previous = dc ? ::SelectObject(dc, font) : nullptr;
    // The cells' font, as the rows are drawn: every cell shows "Pending..."
    // while its device is processed.
    HDC cells = ::GetDC(m_tree);
    HGDIOBJ cellsPrevious =
        cells ? ::SelectObject(cells, reinterpret_cast<HFONT>(::SendMessageW(m_tree, WM_GETFONT, 0, 0))) : nullptr;
    const int pending = cells ? CellWidth(cells, kPending) : 0;
    for (int i = 0; i < kColumns; ++i) {
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        item.pszText = const_cast<wchar_t*>(kColumnTable[i].header);
        // At least as wide as the header's text with the item's margins.
        SIZE text{};
        if (dc)
            ::GetTextExtentPoint32W(dc, kColumnTable[i].header, static_cast<int>(std::wcslen(kColumnTable[i].header)),
                                    &text);
        // The widest of three needs wins. If "Pending..." measures 55 pixels, its cell needs 55 +
        // 9 = 64, so the Segment column opens at 64 instead of 60, provided its header text with
        // padding is no wider.
        item.cxy = std::max({kColumnTable[i].width, static_cast<int>(text.cx) + kHeaderPadding, pending});
        item.fmt = kColumnTable[i].right ? HDF_RIGHT : HDF_LEFT;
        ::SendMessageW(m_header, HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    if (cells) {
        ::SelectObject(cells, cellsPrevious);
        ::ReleaseDC(m_tree, cells);
    }
    if (dc) {
        ::SelectObject(dc, previous);
        ::ReleaseDC(m_header, dc);
    }
    // The end of a drive scan too: the drive's folders and files go under its item.
    GetAppMessenger().AddListener(kGroupPartitionView | kGroupPartitionParts | kGroupScanDone, m_hWnd);
    return 0;
}

LRESULT CDevicesTreeCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The pending list holds a raw pointer to this object, so the entry must be withdrawn before
    // the window and the object go.
    m_announcePending = false;
    pendingselection::Remove(this);
    if (m_tree)
        ::RemoveWindowSubclass(m_tree, &CDevicesTreeCtrl::TreeSubclass, 1);
    // Leaving the message unhandled lets the default processing of the destruction continue.
    handled = FALSE;
    return 0;
}

LRESULT CALLBACK CDevicesTreeCtrl::TreeSubclass(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                DWORD_PTR self)
{
    // The control repaints only an item's label where it changed (its text,
    // the selection, the focus); the cells beside it are drawn over the
    // whole row, so the whole rows are painted, or pieces of an older
    // drawing would stay after the label.
    if (msg == WM_PAINT) {
        RECT update{};
        if (::GetUpdateRect(wnd, &update, FALSE)) {
            RECT client{};
            ::GetClientRect(wnd, &client);
            const int height = static_cast<int>(::SendMessageW(wnd, TVM_GETITEMHEIGHT, 0, 0));
            if (height > 0) {
                // Both edges move out to whole rows, counted from the top of the client area. With
                // rows of 18 pixels an update from 25 to 40 becomes 18 to 54. The outer modulo
                // keeps a bottom that already lies on a row's edge, such as 36, from growing by
                // another row.
                update.top -= update.top % height;
                update.bottom += (height - update.bottom % height) % height;
            }
            update.left = client.left;
            update.right = client.right;
            ::InvalidateRect(wnd, &update, TRUE);
        }
    }
    // The tree's own handler runs after the update region was widened, so the paint it starts
    // already covers the whole rows.
    const LRESULT result = ::DefSubclassProc(wnd, msg, wParam, lParam);
    // The column cells are drawn over the rows: a scroll that ends draws them anew.
    if ((msg == WM_VSCROLL || msg == WM_HSCROLL) && LOWORD(wParam) == SB_ENDSCROLL)
        ::InvalidateRect(reinterpret_cast<CDevicesTreeCtrl*>(self)->m_hWnd, nullptr, TRUE);
    return result;
}

int CDevicesTreeCtrl::HeaderHeight() const
{
    // A hidden header takes no room, and OnSize then gives the tree the full client area. OnClick
    // relies on the same rule when it converts a point.
    if (!m_header || !::IsWindowVisible(m_header))
        return 0;
    RECT r;
    ::GetWindowRect(m_header, &r);
    return r.bottom - r.top;
}

LRESULT CDevicesTreeCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnSize");
    CRect c = GetClientRect();
    if (m_header && ::IsWindowVisible(m_header)) {
        RECT area = c;
        WINDOWPOS pos{};
        // HDM_LAYOUT moves nothing: the header works out the place it wants within the area and
        // writes it to pos, which is then applied.
        HDLAYOUT layout{&area, &pos};
        ::SendMessageW(m_header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        ::SetWindowPos(m_header, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags | SWP_NOACTIVATE);
        // The tree overlaps the header by one pixel, so that no double line shows between them.
        // With a header 24 pixels high at the top, the tree starts at 23. A client area shorter
        // than that gives the tree a height of 0, not a negative one.
        const int top = pos.y + pos.cy - 1;
        if (m_tree)
            ::SetWindowPos(m_tree, nullptr, c.left, top, c.Width(), c.bottom > top ? c.bottom - top : 0,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (m_tree) {
        ::SetWindowPos(m_tree, nullptr, c.left, c.top, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_header)
        ::InvalidateRect(m_header, nullptr, TRUE);
    if (m_tree)
        ::InvalidateRect(m_tree, nullptr, TRUE);
    return 0;
}

LRESULT CDevicesTreeCtrl::OnEnable(UINT, WPARAM, LPARAM, BOOL&)
{
    Invalidate();
    return 0;
}

LRESULT CDevicesTreeCtrl::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    // The tree is the child that handles the keyboard, so the focus given to this container is
    // passed on to it.
    if (m_tree)
        ::SetFocus(m_tree);
    return 0;
}

void CDevicesTreeCtrl::RedrawAll()
{
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW | RDW_ALLCHILDREN);
}

LRESULT CDevicesTreeCtrl::OnHeaderChanged(int, NMHDR* header, BOOL& handled)
{
    if (header->hwndFrom != m_header) {
        handled = FALSE;
        return 0;
    }
    // Cells are placed by the header's item rectangles, so a changed column shifts text in the
    // rows too, and the tree has to be redrawn along with the header.
    RedrawAll();
    return 0;
}

LRESULT CDevicesTreeCtrl::OnHeaderTracked(int, NMHDR* header, BOOL& handled)
{
    // This handler just takes note of the change; the notification stays unhandled so that other
    // processing goes on.
    handled = FALSE;
    const auto* change = reinterpret_cast<const NMHEADERW*>(header);
    // From here on FitColumns leaves this column alone, so a width chosen by the user is not
    // overridden by a longer text. The range test guards the array index.
    if (header->hwndFrom == m_header && change->iItem >= 0 && change->iItem < kColumns)
        m_userSized[static_cast<size_t>(change->iItem)] = true;
    return 0;
}

// ---- items ------------------------------------------------------------------

void CDevicesTreeCtrl::Fill(CNode* deviceList)
{
    // No lock is taken here, so the caller must keep the list and its nodes alive until the rows
    // are built.
    if (!deviceList || !m_tree)
        return;
    // A counter and not a flag, so that a nested rebuild can raise and lower it without ending the
    // outer one's silence. Each increment needs its decrement on every path.
    ++m_building;
    ::SendMessageW(m_tree, WM_SETREDRAW, FALSE, 0);
    InsertNodes(deviceList->GetChildren(), nullptr);
    ::SendMessageW(m_tree, WM_SETREDRAW, TRUE, 0);
    --m_building;
    ::InvalidateRect(m_tree, nullptr, TRUE);
}

void CDevicesTreeCtrl::Clear()
{
    // All waiting work is dropped. Timers already set may still fire, but they find empty lists
    // and cleared flags and do nothing.
    m_busy.Reset();
    m_pendingRebuilds.clear();
    m_pendingFindings.clear();
    m_scanEnded = false;
    m_announcePending = false;
    pendingselection::Remove(this);
    // Without a tree window no delete notifications will come to remove the rows one by one, so
    // the map is emptied directly.
    if (!m_tree || !::IsWindow(m_tree)) {
        m_rows.clear();
        return;
    }
    // The selection is taken away before the items are deleted, with announcements silenced;
    // otherwise the selection could wander from row to row and be announced on the way.
    ++m_building;
    ::SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, 0);
    ::SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    --m_building;
    m_rows.clear();
}

// Copies everything painting needs, so the node must be alive for this call but not afterwards.
// The reference kept in the row lets later code test whether the node still lives.
void CDevicesTreeCtrl::ReadRow(CNode* node, sRow& row)
{
    row.ref = sNodeRef::Of(node);
    row.type = node->GetType();
    for (int i = 0; i < kColumns; ++i)
        row.texts[static_cast<size_t>(i)] = ToWide(node->GetColumnText(kColumnTable[i].id));
    FitColumns(row);
}

// An empty text, or one that cannot be measured, needs no width, so it never widens a column. A
// text of 40 pixels needs 49.
int CDevicesTreeCtrl::CellWidth(HDC dc, const std::wstring& text)
{
    SIZE size{};
    if (text.empty() || !::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size))
        return 0;
    return static_cast<int>(size.cx) + kCellPadding;
}

// Columns grow to fit each row as it is read and are not narrowed again when a long text goes.
void CDevicesTreeCtrl::FitColumns(const sRow& row)
{
    if (!m_tree || !m_header)
        return;
    HDC dc = ::GetDC(m_tree);
    if (!dc)
        return;
    HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(m_tree, WM_GETFONT, 0, 0)));
    // The name column starts where each row's label does: it is left as it is.
    for (int i = 1; i < kColumns; ++i) {
        if (m_userSized[static_cast<size_t>(i)])
            continue;
        // For example, a Total sectors text of 77 pixels needs 86, so a column of 80 is widened to
        // 86, while one of 60 pixels needs 69 and leaves the column as it is.
        const int need = CellWidth(dc, row.texts[static_cast<size_t>(i)]);
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        if (!::SendMessageW(m_header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) ||
            item.cxy >= need)
            continue;
        item.cxy = need;
        ::SendMessageW(m_header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(m_tree, dc);
}

HTREEITEM CDevicesTreeCtrl::InsertNode(CNode* node, HTREEITEM parent)
{
    sRow row;
    ReadRow(node, row);
    std::wstring text = ToWide(node->GetDisplayName());
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = text.data();
    ins.item.iImage = node->GetIcon();
    // The selected image has to be given too, or the icon could change when the row is selected.
    ins.item.iSelectedImage = ins.item.iImage;
    ins.item.lParam = reinterpret_cast<LPARAM>(node);
    auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    // The handle is the key of the row, so the row can be stored only once the tree has made the
    // item. A null result stores nothing, and InsertNodes then skips the node's subtree.
    if (item)
        m_rows[item] = std::move(row);
    return item;
}

void CDevicesTreeCtrl::InsertNodes(CNodes& nodes, HTREEITEM parent)
{
    // The parent's items go first (the root: every item).
    if (!parent) {
        ::SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    } else {
        for (HTREEITEM child = TreeView_GetChild(m_tree, parent); child;) {
            // The next sibling is fetched before the deletion, since a deleted item can no longer
            // be asked for it. The deletion also removes the rows of all items below through
            // OnDeleteItem.
            HTREEITEM next = TreeView_GetNextSibling(m_tree, child);
            TreeView_DeleteItem(m_tree, child);
            child = next;
        }
    }
    // A left-out node's children go under the same parent; they are walked
    // with an explicit stack, so a deep chain cannot exhaust this thread's.
    struct sLevel {
        CNodes* list;
        int32_t next;
        HTREEITEM parent;
    };
    std::vector<sLevel> stack{{&nodes, 0, parent}};
    while (!stack.empty()) {
        // This reference is good only until the push_back at the end of the loop, which may move
        // the vector's storage. The index is therefore advanced and the parent copied before that.
        sLevel& level = stack.back();
        if (level.next >= level.list->GetCount()) {
            stack.pop_back();
            continue;
        }
        CNode* node = level.list->GetAt(level.next++);
        if (!node)
            continue;
        HTREEITEM under = level.parent;
        // A partition with a drive node that holds a folder shows this: the partition gets a row,
        // the drive gets none, and the folder's row is put directly under the partition.
        if (ShownInTree(node->GetType())) {
            HTREEITEM item = InsertNode(node, under);
            // Without its item the node's children would have no parent to hang from, so the whole
            // subtree is left out.
            if (!item)
                continue;
            under = item;
        }
        stack.push_back({&node->GetChildren(), 0, under});
    }
}

// Only addresses are compared and the node is not dereferenced, so a node that has since gone may
// be passed in; RebuildDevice does so. Every item may be visited, so the cost grows with the size
// of the tree.
HTREEITEM CDevicesTreeCtrl::FindItem(const CNode* node) const
{
    if (!node || !m_tree)
        return nullptr;
    // Depth first from the first root item.
    std::vector<HTREEITEM> stack;
    for (HTREEITEM i = TreeView_GetRoot(m_tree); i; i = TreeView_GetNextSibling(m_tree, i))
        stack.push_back(i);
    // The stack is taken from its end, so the roots, and below the children, go on in reverse to
    // be visited in display order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        HTREEITEM item = stack.back();
        stack.pop_back();
        if (NodeOfItem(item) == node)
            return item;
        std::vector<HTREEITEM> children;
        for (HTREEITEM c = TreeView_GetChild(m_tree, item); c; c = TreeView_GetNextSibling(m_tree, c))
            children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// Null means the item is unknown or null itself. The result points into m_rows, so it must not be
// used after a step that can delete the item.
const CDevicesTreeCtrl::sRow* CDevicesTreeCtrl::RowOf(HTREEITEM item) const
{
    auto it = m_rows.find(item);
    return it == m_rows.end() ? nullptr : &it->second;
}

// Gives the stored address without testing that the node still lives, which suits comparisons.
// GetSelectedNode, whose result is meant to be used, goes through Live instead.
CNode* CDevicesTreeCtrl::NodeOfItem(HTREEITEM item) const
{
    const sRow* row = RowOf(item);
    return row ? row->ref.node : nullptr;
}

CNode* CDevicesTreeCtrl::GetSelectedNode() const
{
    if (!m_tree)
        return nullptr;
    const sRow* row = RowOf(TreeView_GetSelection(m_tree));
    return row ? row->ref.Live() : nullptr;
}

LRESULT CDevicesTreeCtrl::OnDeleteItem(int, NMHDR* header, BOOL& handled)
{
    if (header->hwndFrom != m_tree) {
        handled = FALSE;
        return 0;
    }
    // The tree sends this for every item it deletes, children of a deleted item included, which
    // keeps m_rows in step without any deleting code having to touch it.
    m_rows.erase(reinterpret_cast<NMTREEVIEWW*>(header)->itemOld.hItem);
    return 0;
}

void CDevicesTreeCtrl::PruneDeadItems()
{
    if (!m_tree)
        return;
    // The dead items are collected first because each deletion erases entries from m_rows through
    // OnDeleteItem, which would upset a loop running over it.
    std::vector<HTREEITEM> dead;
    for (const auto& [item, row] : m_rows)
        if (!row.ref.Live())
            dead.push_back(item);
    for (HTREEITEM item : dead)
        if (m_rows.count(item)) // not gone with a dead parent
            TreeView_DeleteItem(m_tree, item);
    // A busy mark for a node that is gone would match no row again, and OnDeviceRefresh would take
    // it as its default device.
    if (m_busy.node && !m_busy.Live())
        m_busy.Reset();
}

HTREEITEM CDevicesTreeCtrl::DeviceItemFor(CNode* node) const
{
    if (!node)
        return nullptr;
    HTREEITEM item = FindItem(node);
    if (!item) {
        // A drive node stands for its device: its partition has the item.
        if (node->GetType() & nodetype::kDriveLike && node->GetType() != nodetype::kDetected && node->GetParent())
            item = FindItem(node->GetParent());
        if (!item)
            return nullptr;
    }
    // The walk starts at the item itself, so a device's own node gives its own row, while a folder
    // leads up through its partition to the device.
    for (HTREEITEM i = item; i; i = TreeView_GetParent(m_tree, i)) {
        const sRow* row = RowOf(i);
        if (row && row->type == nodetype::kDevice)
            return i;
    }
    return nullptr;
}

// Setting a timer that is already running restarts it, so several requests for the same id end in
// one tick.
void CDevicesTreeCtrl::RetryLater(UINT_PTR timer)
{
    if (m_hWnd)
        ::SetTimer(m_hWnd, timer, partview::kRetryMs, nullptr);
}

// False means just one thing: the kernel lock was not free and the caller should try again. A
// device that has died or has no row gives true, because there is nothing left to retry.
bool CDevicesTreeCtrl::RebuildDevice(const sNodeRef& device, Scanner* findingsOf)
{
    CKernelTry hold;
    if (!hold.Held())
        return false;
    CNode* node = device.Live();
    HTREEITEM item = FindItem(device.node);
    if (!node) {
        PruneDeadItems();
        return true;
    }
    if (!item)
        return true;
    HTREEITEM selected = TreeView_GetSelection(m_tree);
    ++m_building;
    ::SendMessageW(m_tree, WM_SETREDRAW, FALSE, 0);
    node->ResetCache();
    sRow& row = m_rows[item];
    ReadRow(node, row);
    std::wstring text = ToWide(node->GetDisplayName());
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = text.data();
    tv.iImage = tv.iSelectedImage = node->GetIcon();
    ::SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    InsertNodes(node->GetChildren(), item);
    // The expansion has to follow the insertion, since an item without children cannot be
    // expanded.
    TreeView_Expand(m_tree, item, TVE_EXPAND);
    // A scan's findings: the first of them takes the selection.
    HTREEITEM finding = findingsOf ? FirstFindingOf(item, findingsOf) : nullptr;
    if (finding)
        TreeView_SelectItem(m_tree, finding);
    ::SendMessageW(m_tree, WM_SETREDRAW, TRUE, 0);
    --m_building;
    ::InvalidateRect(m_tree, nullptr, TRUE);
    if (finding)
        TreeView_EnsureVisible(m_tree, finding);
    // The selection moved when its item went: the new one is announced
    // once; with none left the device's item takes it.
    HTREEITEM now = TreeView_GetSelection(m_tree);
    // The counter is raised again because this selection too is announced further down, not by
    // OnSelChanged.
    if (!now && selected) {
        ++m_building;
        TreeView_SelectItem(m_tree, item);
        --m_building;
        now = item;
    }
    // Nothing is sent when the selection lay outside the rebuilt rows and is unchanged. A finding
    // is announced in any case.
    if (now && (now != selected || finding))
        Announce(now);
    return true;
}

HTREEITEM CDevicesTreeCtrl::FirstFindingOf(HTREEITEM deviceItem, Scanner* scanner) const
{
    // Its own row, or the row of an earlier scan that found the same volume.
    const sRow* row = RowOf(deviceItem);
    auto* device = row ? dynamic_cast<CNodeDevice*>(row->ref.Live()) : nullptr;
    // Without a live device this is null and the loop is not entered. Only the direct children are
    // searched, since the findings are children of the device node.
    CNode* found = device ? device->FirstFindingShown(scanner) : nullptr;
    for (HTREEITEM child = TreeView_GetChild(m_tree, deviceItem); found && child;
         child = TreeView_GetNextSibling(m_tree, child))
        if (NodeOfItem(child) == found)
            return child;
    return nullptr;
}

LRESULT CDevicesTreeCtrl::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnTimer");
    ::KillTimer(m_hWnd, id);
    // The timer was stopped above, so each tick is a single attempt; a branch that fails sets it
    // again through RetryLater.
    switch (id) {
    case kTimerAnnounce:
        // The announcement may have been settled or dropped since the timer was set, and must not
        // go out twice.
        if (m_announcePending) {
            m_announcePending = false;
            Announce(TreeView_GetSelection(m_tree));
        }
        break;
    case kTimerRebuild: {
        std::vector<sNodeRef> pending;
        // The list is taken over whole, so the loop runs on its own copy while devices that fail
        // again, or arrive meanwhile, collect in the member.
        pending.swap(m_pendingRebuilds);
        for (const sNodeRef& device : pending)
            if (!RebuildDevice(device))
                m_pendingRebuilds.push_back(device);
        if (!m_pendingRebuilds.empty())
            RetryLater(kTimerRebuild);
        break;
    }
    case kTimerFindings:
        if (!AddFindings())
            RetryLater(kTimerFindings);
        break;
    case kTimerPrune:
        PruneDeadItems();
        break;
    case kTimerScanned:
        if (!ShowScannedDrives())
            RetryLater(kTimerScanned);
        break;
    default:
        handled = FALSE;
        break;
    }
    return 0;
}

// ---- selection ------------------------------------------------------------

void CDevicesTreeCtrl::Announce(HTREEITEM item)
{
    // Any older waiting announcement is replaced by this one. The entry is withdrawn first and
    // made again below if this attempt has to wait as well.
    m_announcePending = false;
    pendingselection::Remove(this);
    const sRow* row = RowOf(item);
    if (!row)
        return;
    // The lock stays held until the message has been sent, so the node cannot go while the
    // listeners use it.
    CKernelTry hold;
    if (!hold.Held()) {
        // Until it is announced the frame's and the view's commands would
        // act on the row before: they settle it first.
        m_announcePending = true;
        pendingselection::Add(this, &CDevicesTreeCtrl::SettleSelection);
        RetryLater(kTimerAnnounce);
        return;
    }
    CNode* node = row->ref.Live();
    if (!node) {
        // The dead row is removed by a timer and not here, because this can run inside the tree's
        // own selection notification, where deleting items would interfere with the change in
        // progress.
        RetryLater(kTimerPrune);
        return;
    }
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(node), 0);
}

LRESULT CDevicesTreeCtrl::OnNodeReset(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnNodeReset");
    // The node goes once its announcer has told every view, with all that
    // lies below it (a found partition's folders and files have rows here):
    // the rows of nodes that are gone by then go too.
    if (wParam)
        RetryLater(kTimerPrune);
    return 0;
}

void CDevicesTreeCtrl::SettleSelection(void* self)
{
    auto* tree = static_cast<CDevicesTreeCtrl*>(self);
    if (tree->m_hWnd)
        ::KillTimer(tree->m_hWnd, kTimerAnnounce);
    if (!tree->m_announcePending)
        return;
    // What is announced is the selection as it stands now, which may differ from the one that had
    // to wait.
    tree->m_announcePending = false;
    tree->Announce(TreeView_GetSelection(tree->m_tree));
}

LRESULT CDevicesTreeCtrl::OnSelChanged(int, NMHDR* header, BOOL& handled)
{
    if (header->hwndFrom != m_tree) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CDevicesTreeCtrl::OnSelChanged");
    HTREEITEM item = reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem;
    // The new item is null when the selection is being removed, and there is no node to announce
    // then.
    if (item && !m_building)
        Announce(item);
    return 0;
}

LRESULT CDevicesTreeCtrl::OnClick(int, NMHDR* header, BOOL& handled)
{
    if (header->hwndFrom != m_tree) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CDevicesTreeCtrl::OnClick");
    // The notification carries no coordinates, so the position of the message is used. The signed
    // macros matter, as a monitor left of or above the main one gives negative values.
    const DWORD pos = ::GetMessagePos();
    POINT p{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    ::ScreenToClient(m_hWnd, &p);
    // The point is relative to this window, while the hit test counts from the tree, which lies
    // below the header. With a header of 24 pixels, a y of 60 becomes 36.
    p.y -= HeaderHeight();
    TVHITTESTINFO hit{};
    hit.pt = p;
    HTREEITEM item = TreeView_HitTest(m_tree, &hit);
    // The tree does not select a row by a click beside its label, but the cells drawn there make
    // it look like part of the row, so the selection is made here.
    if (item && (hit.flags & TVHT_ONITEMRIGHT))
        TreeView_SelectItem(m_tree, item);
    return 0;
}

LRESULT CDevicesTreeCtrl::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnContextMenu");
    HTREEITEM item = nullptr;
    POINT screen{};
    // A value of -1 means the menu was asked for by the keyboard. There is no mouse position then,
    // so the menu opens just below the selected row's label.
    if (lParam == -1) {
        item = TreeView_GetSelection(m_tree);
        CRect label = LabelRect(m_tree, item);
        screen = POINT{label.left + 10, label.bottom + 5};
        ::ClientToScreen(m_tree, &screen);
    } else {
        screen = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        TVHITTESTINFO hit{};
        hit.pt = screen;
        ::ScreenToClient(m_tree, &hit.pt);
        item = TreeView_HitTest(m_tree, &hit);
        // A click beside the label or on empty ground opens no menu; the icon, the label and the
        // state image count as the item.
        if (item && !(hit.flags & TVHT_ONITEM))
            item = nullptr;
    }
    if (!item || !RowOf(item))
        return 0;
    // The menu's commands act on the selection: the clicked item becomes it
    // (and is announced) before its menu is built.
    if (TreeView_GetSelection(m_tree) != item)
        TreeView_SelectItem(m_tree, item);
    // The coordinates travel as two signed 16-bit halves, so positions on a monitor with negative
    // coordinates survive the packing.
    GetAppMessenger().Send(WM_APP_CONTEXT_MENU, kGroupPartitionView, reinterpret_cast<WPARAM>(NodeOfItem(item)),
                           MAKELPARAM(static_cast<int16_t>(screen.x), static_cast<int16_t>(screen.y)));
    return 0;
}

LRESULT CDevicesTreeCtrl::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnNodeSelected");
    auto* node = reinterpret_cast<CNode*>(wParam);
    HTREEITEM item = FindItem(node);
    if (!item) {
        // A volume has no row of its own: its partition's row stands for it
        // (taken quietly, the volume stays the selection of the views). The
        // announcer's node lives while its message is handled.
        CNode* parent = node && (node->GetType() & nodetype::kDriveLike) && node->GetType() != nodetype::kDetected
                            ? node->GetParent()
                            : nullptr;
        item = parent ? FindItem(parent) : nullptr;
        if (!item)
            return 0;
        // Announcing the partition here would replace the volume as the selection in the other
        // views, so the counter keeps OnSelChanged silent.
        ++m_building;
        TreeView_SelectItem(m_tree, item);
        --m_building;
        TreeView_EnsureVisible(m_tree, item);
        return 0;
    }
    // This selection is not silenced. If the row is selected already, as when this control's own
    // announcement comes back, the tree reports no change and the exchange ends.
    TreeView_SelectItem(m_tree, item);
    TreeView_EnsureVisible(m_tree, item);
    return 0;
}

// ---- processing and findings -------------------------------------------------

LRESULT CDevicesTreeCtrl::OnDeviceBusy(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnDeviceBusy");
    auto* node = reinterpret_cast<CNode*>(wParam);
    // A nonzero lParam marks the start of processing and zero its end.
    if (lParam) {
        HTREEITEM item = DeviceItemFor(node);
        if (!item)
            return 0;
        // Painting compares each row with this reference and shows the pending text in all cells
        // of the matching one. A copy is kept, because the row itself may be replaced.
        m_busy = RowOf(item)->ref;
        // A selection inside the device moves up to it; not every tree
        // control says so, so the move is announced here.
        HTREEITEM selected = TreeView_GetSelection(m_tree);
        // The collapse can move the selection and may or may not report it. Silencing the report
        // and comparing before and after gives one announcement either way.
        ++m_building;
        TreeView_Expand(m_tree, item, TVE_COLLAPSE);
        --m_building;
        HTREEITEM now = TreeView_GetSelection(m_tree);
        if (now && now != selected)
            Announce(now);
        RedrawAll();
        return 0;
    }
    // An end message without a node refers to the device last marked busy. The copy is taken
    // before the mark is reset below.
    sNodeRef device = m_busy;
    if (node) {
        HTREEITEM item = DeviceItemFor(node);
        if (!item)
            return 0;
        device = RowOf(item)->ref;
    }
    if (device.Empty())
        return 0;
    // The end of one device's processing must not clear the mark of another that is still busy.
    if (m_busy.node == device.node)
        m_busy.Reset();
    // The mark is already off at this point, so the row shows its earlier texts until the rebuild
    // succeeds.
    if (!RebuildDevice(device)) {
        m_pendingRebuilds.push_back(device);
        RetryLater(kTimerRebuild);
    }
    RedrawAll();
    return 0;
}

LRESULT CDevicesTreeCtrl::OnDeviceRefresh(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnDeviceRefresh");
    auto* node = reinterpret_cast<CNode*>(wParam);
    // Without a node, or with one that has no device row, the refresh falls back to the busy
    // device, if there is one. The copy outlives a reset of m_busy by PruneDeadItems, and
    // RebuildDevice tests it again.
    sNodeRef device = m_busy;
    if (node) {
        HTREEITEM item = DeviceItemFor(node);
        if (item)
            device = RowOf(item)->ref;
    } else {
        PruneDeadItems();
    }
    if (device.Empty())
        return 0;
    if (!RebuildDevice(device)) {
        m_pendingRebuilds.push_back(device);
        RetryLater(kTimerRebuild);
    }
    return 0;
}

LRESULT CDevicesTreeCtrl::OnScanResultAdded(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnScanResultAdded");
    auto* scanner = reinterpret_cast<Scanner*>(wParam);
    auto* device = reinterpret_cast<CNode*>(lParam);
    if (!scanner || !device)
        return 0;
    // New findings go to the end of the queue even when they could be handled at once, so that
    // earlier ones still waiting for the lock are shown first.
    m_pendingFindings.push_back({scanner, sNodeRef::Of(device)});
    if (!AddFindings())
        RetryLater(kTimerFindings);
    return 0;
}

bool CDevicesTreeCtrl::AddFindings()
{
    // The device node holds the findings among its children, each once,
    // after its partitions: its rows are built from them again.
    while (!m_pendingFindings.empty()) {
        // A copy is used because the rebuild announces selections, and handling those messages
        // might change the vector.
        const sPendingFindings p = m_pendingFindings.front();
        if (!RebuildDevice(p.device, p.scanner))
            return false;
        // An entry leaves the queue only after its rebuild succeeded. On failure it stays at the
        // front, and the next timer tick starts with it.
        m_pendingFindings.erase(m_pendingFindings.begin());
    }
    return true;
}

LRESULT CDevicesTreeCtrl::OnScanDone(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDevicesTreeCtrl::OnScanDone");
    // The senders pass option records of more than one kind: the drives
    // shown are all looked at instead of the record's targets.
    m_scanEnded = true;
    if (!ShowScannedDrives())
        RetryLater(kTimerScanned);
    return 0;
}

bool CDevicesTreeCtrl::ShowScannedDrives()
{
    if (!m_scanEnded || !m_tree)
        return true;
    CKernelTry hold;
    if (!hold.Held())
        return false;
    // The flag is cleared only once the lock is held, so a refused attempt leaves it set for the
    // timer. Several scan ends that arrive before then are served by one pass.
    m_scanEnded = false;
    // Found partitions and the partitions that hold a volume.
    std::vector<sNodeRef> owners;
    for (const auto& [item, row] : m_rows) {
        CNode* node = row.ref.Live();
        if (!node)
            continue;
        auto* partition = row.type == nodetype::kPartition ? dynamic_cast<CNodePartition*>(node) : nullptr;
        if (row.type == nodetype::kDetected || (partition && partition->GetDriveNode()))
            owners.push_back(row.ref);
    }
    if (owners.empty())
        return true;
    // The selection, and the drive item it lies in.
    HTREEITEM selected = TreeView_GetSelection(m_tree);
    // Both references are copies, since the selected row may be deleted and made anew below.
    const sNodeRef selectedRef = RowOf(selected) ? RowOf(selected)->ref : sNodeRef();
    sNodeRef selectedOwner;
    // The nearest owner wins: for a folder inside a partition the walk up stops at the partition.
    // If the selected row is an owner itself, it is its own answer.
    for (HTREEITEM i = selected; i && selectedOwner.Empty(); i = TreeView_GetParent(m_tree, i))
        for (const sNodeRef& o : owners)
            if (RowOf(i) && RowOf(i)->ref.Is(o.node))
                selectedOwner = o;
    ++m_building;
    ::SendMessageW(m_tree, WM_SETREDRAW, FALSE, 0);
    for (const sNodeRef& ref : owners) {
        // Looked up again: an earlier owner's rebuild may have made it anew.
        CNode* owner = ref.Live();
        HTREEITEM item = owner ? FindItem(owner) : nullptr;
        if (!item)
            continue;
        // The owner's item is kept and its texts read again; its children are deleted and built
        // anew.
        ReadRow(owner, m_rows[item]);
        InsertNodes(owner->GetChildren(), item);
        TreeView_Expand(m_tree, item, TVE_EXPAND);
    }
    ::SendMessageW(m_tree, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_tree, nullptr, TRUE);
    // A selected row that went with the old children: its node takes the
    // selection again when it is still shown, else the drive item it lay in.
    if (!selectedRef.Empty()) {
        // The node is looked up again because its row may have a new handle. When the node has
        // died or is no longer shown, the owner found above is used.
        HTREEITEM want = selectedRef.Live() ? FindItem(selectedRef.node) : nullptr;
        if (!want && selectedOwner.Live())
            want = FindItem(selectedOwner.node);
        if (want && want != TreeView_GetSelection(m_tree))
            TreeView_SelectItem(m_tree, want);
    }
    HTREEITEM now = TreeView_GetSelection(m_tree);
    --m_building;
    // Nodes are compared here, not items: a row made anew for the same node has another handle,
    // but to the other views the selection has not changed.
    if (now && (!RowOf(now) || !RowOf(now)->ref.Is(selectedRef.node)))
        Announce(now);
    return true;
}

// ---- drawing ------------------------------------------------------------------

DWORD CDevicesTreeCtrl::OnPrePaint(int, NMCUSTOMDRAW* cd)
{
    if (cd->hdr.hwndFrom != m_tree)
        return CDRF_DODEFAULT;
    // Item notifications come only when asked for here. The notification after painting is needed
    // for the text of an empty tree.
    return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
}

DWORD CDevicesTreeCtrl::OnPostPaint(int, NMCUSTOMDRAW* cd)
{
    if (cd->hdr.hwndFrom != m_tree)
        return CDRF_DODEFAULT;
    if (TreeView_GetCount(m_tree) == 0) {
        CRect c;
        ::GetClientRect(m_tree, &c);
        CTextPainter painter(L"tahoma", 12, kEmptyTextColour, ::GetSysColor(COLOR_BTNFACE));
        painter.DrawText(cd->hdc, L"No data to show in this view", c,
                         DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_WORD_ELLIPSIS, true);
    }
    return CDRF_SKIPDEFAULT;
}

DWORD CDevicesTreeCtrl::OnItemPrePaint(int, NMCUSTOMDRAW* cd)
{
    if (cd->hdr.hwndFrom != m_tree)
        return CDRF_DODEFAULT;
    // Without the focus bit the tree draws no focus frame around the label, which would cut
    // through the highlight that spans the whole row.
    cd->uItemState &= ~CDIS_FOCUS;
    auto item = reinterpret_cast<HTREEITEM>(cd->dwItemSpec);
    if (RowOf(item)) {
        CRect label = LabelRect(m_tree, item);
        CRect client;
        ::GetClientRect(m_tree, &client);
        // This fills the part left of and behind the label before the tree draws lines, button,
        // icon and text on it. The part to the right is filled in OnItemPostPaint.
        CRect fill(client.left, label.top, label.right, label.bottom);
        const bool selected = (cd->uItemState & CDIS_SELECTED) != 0;
        ::FillRect(cd->hdc, &fill, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    }
    return CDRF_NOTIFYPOSTPAINT;
}

DWORD CDevicesTreeCtrl::OnItemPostPaint(int, NMCUSTOMDRAW* cd)
{
    if (cd->hdr.hwndFrom != m_tree)
        return CDRF_DODEFAULT;
    auto item = reinterpret_cast<HTREEITEM>(cd->dwItemSpec);
    CRect client;
    ::GetClientRect(m_tree, &client);
    // The row is painted from the label's left edge onwards, so the indent, the lines and the icon
    // that the tree has drawn stay untouched, while its label is covered by the Name cell.
    CRect row = LabelRect(m_tree, item);
    row.right = client.right;
    HDC dc = cd->hdc;
    // Puts back the font, colours and background mode when the function returns, as the tree goes
    // on to draw other items in the same device context.
    CSaveDC saved(dc);
    if (const sRow* data = RowOf(item)) {
        const bool selected = (cd->uItemState & CDIS_SELECTED) != 0;
        ::FillRect(dc, &row, ::GetSysColorBrush(COLOR_WINDOW));
        ::FillRect(dc, &row, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        ::SetBkMode(dc, TRANSPARENT);
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(m_tree, WM_GETFONT, 0, 0)));
        // The pen is declared before the object that selects it, so it is destroyed after that
        // object has put the old pen back.
        CPen grid(::CreatePen(PS_SOLID, 1, kGridColour));
        CSelectObject usePen(dc, grid);
        const bool pending = m_busy.Is(data->ref.node);
        for (int i = 0; i < kColumns; ++i) {
            RECT headerItem{};
            if (!::SendMessageW(m_header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&headerItem)))
                continue;
            // Header and tree share their horizontal origin, so the header's coordinates are used
            // as they are. A column from 300 to 390 has its text between 303 and 385 and its grid
            // line at 386. The first cell starts at the label, so deeper rows have less room for
            // the name.
            CRect cell(i == 0 ? row.left : headerItem.left, row.top, headerItem.right, row.bottom);
            cell.left += 3;
            cell.right -= 5;
            // The conditional produces a temporary string, and binding it to the reference keeps
            // it alive until the end of this pass of the loop.
            const std::wstring& text = pending ? std::wstring(kPending) : data->texts[static_cast<size_t>(i)];
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                        DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS | DT_NOPREFIX |
                            (kColumnTable[i].right ? DT_RIGHT : DT_LEFT));
            ::MoveToEx(dc, headerItem.right - 4, cell.top, nullptr);
            ::LineTo(dc, headerItem.right - 4, cell.bottom - 1);
        }
    }
    // The line under the row runs across the full client width, indent included, and is drawn even
    // when the item has no stored row.
    CPen grid(::CreatePen(PS_SOLID, 1, kGridColour));
    CSelectObject usePen(dc, grid);
    ::MoveToEx(dc, client.left, row.bottom - 1, nullptr);
    ::LineTo(dc, client.right, row.bottom - 1);
    return CDRF_DODEFAULT;
}
