/*
 * Hosts a tool bar above a splitter that holds the device tree and the disk bars, and keeps all of
 * them in step with one selected node. OnDataChanged creates the option set and calls Refill; an
 * announced node passes through Select to ApplySelection, which reads its facts and sets the
 * buttons. Refill, ApplySelection and ShowContextMenu need the kernel lock but only try for it,
 * and when it is busy they arm a timer so that OnTimer repeats the work. A waiting selection is
 * also registered with pendingselection, which lets OnViewCommand settle it before a command runs.
 */
#include "ui/partitions/win32/DvcManagerWindow.h"

#include "app/Profile.h"
#include "app/Resource.h"
#include "ui/shell/ApplicationData.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/PendingSelection.h"
#include "ui/controls/ShellUtilities.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/partitions/PartitionsResource.h"
#include "ui/partitions/win32/SelectionFacts.h"

#include <windowsx.h>

#include <algorithm>
#include <iterator>


namespace {
constexpr BYTE kOn = TBSTATE_ENABLED;
constexpr BYTE kButton = BTNS_AUTOSIZE;

// The tool bar's table: image, command, state, style, text, tooltip.
const WCL::ToolBarButton kButtons[11] = {
    {-1, 0, kOn, BTNS_SEP, L"Separator", L""},
    {0, ID_PARTITION_CREATE, kOn, kButton, L"Create", L"Create new partition on unallocated space"},
    {1, ID_PARTITION_DELETE, kOn, kButton, L"Delete", L"Delete selected partition (logical drive)"},
    {2, ID_PARTITION_FORMAT, kOn, kButton, L"Format", L"Format selected partition (logical drive)"},
    {3, ID_PARTITION_ATTRIBUTES, kOn, kButton, L"Change Attributes", L"Change Drive Attributes"},
    {5, ID_PARTVIEW_HEX_EDITOR, kOn, kButton, L"Open in HEX Editor", L"Open selected item in HEX Editor"},
    {6, ID_PARTVIEW_PROPERTIES, kOn, kButton, L"Properties", L"View Item properties"},
    {7, ID_PARTVIEW_HELP, kOn, kButton, L"Help", L"Open application help"},
    {4, ID_PARTVIEW_ABOUT, kOn, kButton, L"About", L"About"},
    {8, ID_PARTVIEW_REFRESH, kOn, kButton, L"Refresh", L"Refresh devices list"},
    {9, ID_PARTVIEW_EXIT, kOn, kButton, L"Exit", L"Exit Quorvex Korvelis"},
};
// Create, Delete, Format, Change Attributes, |, Refresh, |, Properties,
// Help, About, |, Exit.
const int32_t kDefaultOrder[12] = {1, 2, 3, 4, 0, 9, 0, 6, 7, 8, 0, 10};

// The commands the selection switches.
const UINT kSelectionCommands[] = {ID_PARTITION_CREATE, ID_PARTITION_DELETE, ID_PARTITION_FORMAT, ID_PARTITION_ATTRIBUTES,
                                   ID_PARTVIEW_HEX_EDITOR, ID_PARTVIEW_PROPERTIES};
} // namespace

CDvcManagerWindow::CDvcManagerWindow() : m_toolBar(WCL::CToolBarCtrl::kSelectiveText, false, true, &GetSettings()) {}

// The pending entry holds a raw pointer to this object, so it is removed first. The window is
// destroyed here, while the members still exist, because OnDestroy runs on this object during
// DestroyWindow.
CDvcManagerWindow::~CDvcManagerWindow()
{
    pendingselection::Remove(this);
    m_bars.Clear(true);
    m_options.reset();
    if (IsWindow())
        DestroyWindow();
}

// The base class is named in the call because this overload hides its Create. No caption is
// passed; OnCreate sets the title.
HWND CDvcManagerWindow::Create(HWND parent, const RECT& rect)
{
    return CWindowImpl<CDvcManagerWindow>::Create(parent, &rect, nullptr,
                                                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                                  WS_EX_TOOLWINDOW);
}

LRESULT CDvcManagerWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnCreate");
    SetWindowText(L"Korvelis");
    SetWindowSmallIcon(m_hWnd, IDI_DEVICE_VIEW);

    WCL::ToolBarDescription tools;
    tools.parent = m_hWnd;
    tools.name = u"tlbkorvel";
    tools.table = kButtons;
    // Both counts must match their arrays. The default order holds indexes into kButtons, not
    // command ids or image numbers: 9 picks Refresh, whose image is 8. Index 5, the HEX Editor
    // button, is in the table but not in the default order.
    tools.tableCount = 11;
    tools.defaultOrder = kDefaultOrder;
    tools.defaultCount = 12;
    tools.largeBitmap = IDB_VIEW_TOOLBAR;
    tools.smallBitmap = IDB_VIEW_TOOLBAR;
    tools.defaultLarge = false;
    tools.defaultLabelMode = WCL::CToolBarCtrl::kSelectiveText;
    m_toolBar.Create(tools);

    // The children start with empty rectangles; OnSize gives them their real places.
    CRect none(0, 0, 0, 0);
    m_splitter.Create(m_hWnd, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    // When the view is resized, the lower pane with the bars keeps its height and the tree takes
    // up the difference.
    m_splitter.SetSplitterExtendedStyle(SPLIT_BOTTOMALIGNED);
    m_splitter.SetBarWidth(3);
    m_splitter.SetMinPaneSize(100);
    // Parents come before children: the bars and the pane container need the splitter's window,
    // and the tree needs the container's.
    m_bars.Create(m_splitter, none, kRowHeight, true);
    m_pane.Create(m_splitter, L"Data Storage Devices and Partitions");
    m_tree.Create(m_pane, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_STATICEDGE);
    m_pane.SetClient(m_tree);
    m_pane.SetPaneContainerExtendedStyle(PANECNT_NOCLOSEBUTTON);
    m_splitter.SetSplitterPanes(m_pane, m_bars);

    m_toolBar.HideButton(ID_PARTVIEW_HELP, true);
    // From here on the messages of these groups reach the message map, so the tree, the bars and
    // the tool bar have to exist already.
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    ::SetWindowContextHelpId(m_hWnd, 2006);
    for (UINT id : kSelectionCommands)
        EnableButton(id, false);
    return 0;
}

// Stops the retries before the window goes, so that neither a timer nor a later settling calls
// back into it. With handled set to FALSE, the message still gets its default processing.
LRESULT CDvcManagerWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    for (UINT_PTR timer : {kTimerRefill, kTimerSelection, kTimerMenu})
        ::KillTimer(m_hWnd, timer);
    pendingselection::Remove(this);
    handled = FALSE;
    return 0;
}

LRESULT CDvcManagerWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnSize");
    CRect c = GetClientRect();
    // CreateView starts with an empty rectangle. Leaving here keeps m_firstLayout false, so the
    // first split is computed from a real size and not from zero.
    if (c.IsRectEmpty())
        return 0;
    int top = 0;
    if (m_toolBar.IsWindow()) {
        m_toolBar.MoveWindow(CRect(0, 0, c.Width(), kToolBarHeight));
        top = kToolBarHeight + 1;
    }
    // The bottom is never above the top: in a client area 10 high the splitter gets an empty
    // rectangle at 25, not one of negative height.
    CRect split(0, top, c.Width(), c.bottom > top ? c.bottom : top);
    if (m_splitter.IsWindow())
        m_splitter.MoveWindow(split);
    // Runs once, at the first layout with a usable size; after that the user's splitter position
    // is kept. With a client height of 600 the splitter spans 25 to 600, and 575 * 0.3 is cut to
    // 172 for the upper pane.
    if (!m_firstLayout) {
        m_splitter.SetSplitterPos(static_cast<int>(split.Height() * 0.3));
        m_firstLayout = true;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    return 0;
}

// Closing hides the view and does not destroy it. The parent gets the same notice that a destroyed
// child would send, with this window's handle, and the tree, bars and selection stay for the next
// showing.
LRESULT CDvcManagerWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnClose");
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(m_hWnd));
    ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CDvcManagerWindow::OnShowWindow(UINT, WPARAM shown, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CDvcManagerWindow::OnShowWindow");
    handled = FALSE;
    if (shown) {
        GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 0, 3006);
        // Not visible yet while it is told it will be: its selection goes out all the same.
        struct sShowing {
            bool& flag;
            ~sShowing() { flag = false; }
        } showing{m_showing};
        // WM_SHOWWINDOW comes before the window counts as visible, so Select would keep the
        // selection to itself. The flag opens that test while the bars announce, and the guard
        // clears it on each way out, an exception included.
        m_showing = true;
        m_bars.AnnounceSelection();
    } else {
        // A null node tells the node views that this view no longer supplies a selection.
        // m_selected is left alone, so hiding does not lose it.
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, 0, reinterpret_cast<LPARAM>(m_hWnd));
    }
    return 0;
}

// Each timer is a one-shot retry. It is killed before the work starts, because the work may find
// the lock busy again and arm the same id; killing it afterwards would cancel that new retry.
LRESULT CDvcManagerWindow::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CDvcManagerWindow::OnTimer");
    ::KillTimer(m_hWnd, id);
    switch (id) {
    case kTimerRefill:
        Refill();
        break;
    case kTimerSelection:
        ApplySelection();
        break;
    case kTimerMenu: {
        // The reference is copied and the member cleared first, since ShowContextMenu stores a new
        // pending request if the lock is still busy.
        const sNodeRef node = m_pendingMenu;
        m_pendingMenu.Reset();
        ShowContextMenu(node, m_pendingPoint);
        break;
    }
    default:
        handled = FALSE;
        break;
    }
    return 0;
}

// ---- data -----------------------------------------------------------------------

LRESULT CDvcManagerWindow::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnDataChanged");
    auto* data = reinterpret_cast<CApplicationData*>(wParam);
    // A null pointer announces that the data is going away, so everything that refers to its nodes
    // has to be let go.
    if (!data) {
        DropData();
        return 0;
    }
    m_data = data;
    if (m_options) {
        ::MessageBoxW(m_hWnd, L"###> ... dirty", L"", MB_OK);
        m_options.reset();
    }
    // The options are created before Refill, even though Refill may only schedule itself, so that
    // a selection made from the new tree finds a target holder.
    m_options = std::make_unique<CDeviceManagerOptions>(&data->GetEventsMonitor(), u"korvel");
    Refill();
    return 0;
}

// Takes the view back to its state without data. Unlike Refill it does not wait for the kernel
// lock: the retries are cancelled first, and m_data is null before the controls are cleared, so a
// Refill called in between returns early.
void CDvcManagerWindow::DropData()
{
    ::KillTimer(m_hWnd, kTimerRefill);
    ::KillTimer(m_hWnd, kTimerSelection);
    ::KillTimer(m_hWnd, kTimerMenu);
    pendingselection::Remove(this);
    m_data = nullptr;
    // Only one window at a time can be locked against drawing. The result is kept so that the lock
    // is released only if this call obtained it.
    const bool locked = ::LockWindowUpdate(m_hWnd) != FALSE;
    m_bars.Clear(true);
    m_tree.Clear();
    m_selected.Reset();
    m_pendingMenu.Reset();
    m_overlayBar = nullptr;
    m_facts = partview::sSelectionFacts();
    m_options.reset();
    if (locked)
        ::LockWindowUpdate(nullptr);
    for (UINT id : kSelectionCommands)
        EnableButton(id, false);
}

void CDvcManagerWindow::Refill()
{
    // Hidden, it leaves the keys with the view in front.
    if (IsWindowVisible())
        ::SetFocus(m_hWnd);
    // Without data there is nothing to read and no retry is armed; the next OnDataChanged calls
    // this again.
    if (!m_data)
        return;
    // The nodes are read under the kernel lock; the initialisation still
    // holds it when it announces the data.
    CKernelTry hold;
    // The test stands before the clearing below, so the old tree and bars remain on screen until a
    // retry gets the lock.
    if (!hold.Held()) {
        ::SetTimer(m_hWnd, kTimerRefill, partview::kRetryMs, nullptr);
        return;
    }
    CNodeRoot* root = m_data->GetRootNode();
    CNodeDevices* devices = root ? root->GetDeviceList() : nullptr;
    m_tree.Clear();
    m_bars.Clear(true);
    // The old selection may name a node that the new list lacks, so the target, facts and buttons
    // are reset along with the controls.
    ForgetSelection();
    m_overlayBar = nullptr;
    if (devices && m_bars.IsWindow()) {
        int index = 0;
        for (int32_t i = 0; i < devices->GetChildCount(); ++i) {
            auto* device = dynamic_cast<CNodeDevice*>(devices->GetChild(i));
            if (!device || device->GetMediaType() == 1)
                continue;
            // The index counts bars, not children: if the second of three children is skipped, the
            // other two get bars 0 and 1.
            auto bar = std::make_unique<CDeviceLayout>(device, index++, true, true);
            bar->Create(m_hWnd);
            m_bars.AddBar(std::move(bar));
        }
    }
    // The tree is given the whole device list, including the children that got no bar above.
    m_tree.Fill(devices);
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupPartitionView, reinterpret_cast<WPARAM>(devices),
                           reinterpret_cast<LPARAM>(m_hWnd));
}

// ---- selection --------------------------------------------------------------------

void CDvcManagerWindow::ForgetSelection()
{
    m_selected.Reset();
    if (m_options)
        m_options->SetTarget(nullptr);
    m_facts = partview::sSelectionFacts();
    for (UINT id : kSelectionCommands)
        EnableButton(id, false);
}

// Does nothing before the tool bar exists, so callers need no test of their own.
void CDvcManagerWindow::EnableButton(UINT command, bool enabled)
{
    if (m_toolBar.IsWindow())
        m_toolBar.SendMessage(TB_ENABLEBUTTON, command, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

// The message returns the button's index, where 0 is a valid answer, and -1 when no button has the
// command; hence the test for a negative result. A missing button therefore reads as neither
// enabled nor hidden.
BYTE CDvcManagerWindow::ButtonState(UINT command)
{
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE;
    if (!m_toolBar.IsWindow() ||
        m_toolBar.SendMessage(TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info)) < 0)
        return 0;
    return info.fsState;
}

bool CDvcManagerWindow::IsButtonEnabled(UINT command)
{
    return (ButtonState(command) & TBSTATE_ENABLED) != 0;
}

bool CDvcManagerWindow::IsButtonHidden(UINT command)
{
    return (ButtonState(command) & TBSTATE_HIDDEN) != 0;
}

LRESULT CDvcManagerWindow::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnNodeSelected");
    // A null node is ignored: the message can set or change this view's selection but not clear
    // it. Clearing goes through ForgetSelection.
    if (auto* node = reinterpret_cast<CNode*>(wParam))
        Select(node);
    return 0;
}

// Records the node and the options' target, then turns the old node's commands off before anything
// else is told, so no button stays enabled on the strength of the previous facts.
void CDvcManagerWindow::Select(CNode* node)
{
    m_selected = sNodeRef::Of(node);
    if (m_options)
        m_options->SetTarget(node);
    for (UINT id : {ID_PARTITION_CREATE, ID_PARTITION_DELETE, ID_PARTITION_FORMAT, ID_PARTITION_ATTRIBUTES, ID_PARTVIEW_HEX_EDITOR})
        EnableButton(id, false);
    // The other views and the frame follow it only while it is in front: a
    // selection made while it is hidden (its tree filled again when a disk
    // image joins) is handed on when it is shown.
    if (IsWindowVisible() || m_showing)
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
    // These two are enabled before the facts are known and stay so if the lock is busy, while the
    // four partition commands stay off. ApplySelection then sets all six from the facts.
    EnableButton(ID_PARTVIEW_PROPERTIES, true);
    EnableButton(ID_PARTVIEW_HEX_EDITOR, true);
    ApplySelection();
}

bool CDvcManagerWindow::ApplySelection()
{
    // Any earlier entry is dropped first, so at most one is pending for this view; it is added
    // again below if the lock is still busy.
    pendingselection::Remove(this);
    CKernelTry hold;
    if (!hold.Held()) {
        // The buttons stay off until then; a command settles it first.
        pendingselection::Add(this, &CDvcManagerWindow::SettleSelection);
        ::SetTimer(m_hWnd, kTimerSelection, partview::kRetryMs, nullptr);
        return false;
    }
    CNode* node = m_selected.Live();
    if (!node) {
        // The node went: it is no selection any more.
        ForgetSelection();
        // True means settled, not selected: with the node gone there is nothing left to retry.
        return true;
    }
    ShowOverlay(node);
    m_facts = partview::ReadSelectionFacts(node);
    const partview::sViewButtons b = partview::ViewButtons(m_facts);
    EnableButton(ID_PARTITION_CREATE, b.create);
    EnableButton(ID_PARTITION_DELETE, b.remove);
    EnableButton(ID_PARTITION_FORMAT, b.format);
    EnableButton(ID_PARTITION_ATTRIBUTES, b.attributes);
    EnableButton(ID_PARTVIEW_HEX_EDITOR, b.hexEditor);
    EnableButton(ID_PARTVIEW_PROPERTIES, b.properties);
    return true;
}

// A static function with a void pointer, as pendingselection::Add takes it. The timer is killed
// before the attempt, so a retry that ApplySelection arms survives.
void CDvcManagerWindow::SettleSelection(void* self)
{
    auto* view = static_cast<CDvcManagerWindow*>(self);
    if (view->m_hWnd)
        ::KillTimer(view->m_hWnd, kTimerSelection);
    view->ApplySelection();
}

// Clears the overlay from the bars that carry one before setting the new, so that at most one bar
// shows it. For a node of another type, or a device without a bar, it ends with no overlay and
// m_overlayBar null.
void CDvcManagerWindow::ShowOverlay(CNode* node)
{
    // The overlay goes on the bar of the finding's own device.
    for (int i = 0; i < m_bars.GetBarCount(); ++i)
        if (CDeviceLayout* bar = m_bars.GetBarAt(i); bar && bar->GetGhost())
            bar->SetGhost(nullptr, false);
    m_overlayBar = nullptr;
    auto* found = node->GetType() == nodetype::kDetected ? dynamic_cast<CNodeDetectedDrive*>(node) : nullptr;
    if (!found)
        return;
    if (CDeviceLayout* bar = m_bars.FindBar(found->GetDeviceNode())) {
        bar->SetGhost(found, true);
        m_overlayBar = *bar;
    }
}

// The pointer serves only as a search key for the tree; what callers get is the reference stored
// in the row when there is one. The const_cast is needed because FindItem is not a const method.
sNodeRef CDvcManagerWindow::KnownNode(CNode* node) const
{
    if (HTREEITEM item = const_cast<CDevicesTreeCtrl&>(m_tree).FindItem(node))
        if (const CDevicesTreeCtrl::sRow* row = m_tree.RowOf(item))
            return row->ref;
    return sNodeRef();
}

// Only a null wParam is acted on, and only when the stored reference names a node that is no
// longer live; a selection that still lives is kept.
LRESULT CDvcManagerWindow::OnDeviceRefresh(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnDeviceRefresh");
    // A node went: a selection that named it is no selection any more.
    if (!wParam && !m_selected.Empty() && !m_selected.Live())
        ForgetSelection();
    return 0;
}

// ---- context menu -----------------------------------------------------------------

LRESULT CDvcManagerWindow::OnContextMenu(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnContextMenu");
    auto* node = reinterpret_cast<CNode*>(wParam);
    // The point comes packed in lParam, so a zero value, which is also the point (0, 0), shows no
    // menu.
    if (!node || !lParam)
        return 0;
    // Boxes post their requests: the pointer is trusted only as a known item.
    const sNodeRef known = KnownNode(node);
    if (known.Empty())
        return 0;
    // The macros keep the sign, which matters on monitors left of or above the primary one: an x
    // of -200 stays -200 and does not become 65336.
    ShowContextMenu(known, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return 0;
}

void CDvcManagerWindow::ShowContextMenu(const sNodeRef& known, POINT screen)
{
    std::vector<partview::sMenuRow> rows;
    {
        // This block limits how long the lock is held: the rows are built inside it and copied
        // out, and the menu runs after it. When the lock is busy, a newer request replaces the one
        // still waiting.
        CKernelTry hold;
        if (!hold.Held()) {
            m_pendingMenu = known;
            m_pendingPoint = screen;
            ::SetTimer(m_hWnd, kTimerMenu, partview::kRetryMs, nullptr);
            return;
        }
        CNode* node = known.Live();
        if (!node)
            return;
        // The menu's commands act on the selection: a node that is not
        // selected becomes the selection, announced to the tree and the bars,
        // first.
        if (!m_selected.Is(node) || m_selected.serial != known.serial)
            GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(node), 0);
        // The view listens to kGroupPartitionParts itself, so the send can already have selected
        // the node through OnNodeSelected. Select is called directly only if that did not happen.
        if (!m_selected.Is(node))
            Select(node);
        rows = partview::BuildViewMenu(partview::ReadSelectionFacts(node));
    }
    // The menu runs its commands before the send returns: the kernel lock is
    // not held meanwhile.
    HMENU menu = ::CreatePopupMenu();
    if (!menu)
        return;
    // Items go in at the top, so they are inserted from the bottom up.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        InsertMenuItemFirst(menu, row->command, std::wstring(row->text.begin(), row->text.end()));
        if (!row->enabled)
            ::EnableMenuItem(menu, row->command, MF_BYCOMMAND | MF_GRAYED);
    }
    m_popup.menu = menu;
    m_popup.window = m_hWnd;
    m_popup.param = 0;
    m_popup.x = screen.x;
    m_popup.y = screen.y;
    GetAppMessenger().Send(WM_APP_POPUP_MENU, kGroupFrame, reinterpret_cast<WPARAM>(&m_popup), 0);
    // The member outlives the menu, so its handle is cleared before the menu is destroyed.
    m_popup.menu = nullptr;
    ::DestroyMenu(menu);
}

// ---- restore and panes -------------------------------------------------------------

LRESULT CDvcManagerWindow::OnPartitionRestored(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnPartitionRestored");
    const sNodeRef device = KnownNode(reinterpret_cast<CNode*>(wParam));
    CKernelTry hold;
    // The order of the tests matters: Live is asked only with the lock held. A busy lock, an
    // unknown node or one that is not a device falls through to Refill, which rebuilds everything.
    if (hold.Held() && device.Live() && device.Live()->GetType() == nodetype::kDevice) {
        // The tree and the device's bar rebuild that device.
        GetAppMessenger().Send(WM_APP_DEVICE_BUSY, kGroupPartitionParts, reinterpret_cast<WPARAM>(device.node), 1);
        GetAppMessenger().Send(WM_APP_DEVICE_BUSY, kGroupPartitionParts, 0, 0);
        return 0;
    }
    Refill();
    return 0;
}

LRESULT CDvcManagerWindow::OnPaneClose(WORD, WORD, HWND, BOOL&)
{
    m_splitter.SetSinglePaneMode(SPLIT_PANE_TOP);
    return 0;
}

// Settling comes first because it can change which buttons are enabled. If Delete is chosen while
// the facts are still waiting and they then turn Delete off, the command is dropped. When
// SettleAll returns false, or for commands outside kSelectionCommands such as Refresh, the button
// state is not consulted.
LRESULT CDvcManagerWindow::OnViewCommand(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CDvcManagerWindow::OnViewCommand");
    // A row chosen while a worker held the kernel lock is announced first,
    // so the command acts on it and never on the row before; a tool-bar
    // command that does not apply to it is not run.
    if (pendingselection::SettleAll() && std::find(std::begin(kSelectionCommands), std::end(kSelectionCommands), id) !=
                                             std::end(kSelectionCommands) &&
        !IsButtonEnabled(id))
        return 0;
    RunCommand(id);
    return 0;
}
