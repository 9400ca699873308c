/*
 * Builds the explorer's nested splitter layout and keeps its toolbar, tree, list, drive list and
 * properties in step with the loaded data. New data arrives in OnDataChanged, which empties the
 * views and fills them from the root node once the kernel is free, at once or by polling on a
 * timer. After that the panes talk through the application messenger: opening a node decides which
 * view fills the upper pane, and selecting one sets the command states, the scan button and the
 * properties pane. m_fileLike carries the kind of the last selection over to the handlers that
 * show or hide the properties.
 */
#include "ui/explorer/win32/ExplorerWindow.h"

#include "app/CommandIds.h"
#include "nodes/Node.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeRoot.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"
#include "ui/shell/ApplicationData.h"

#include <algorithm>

namespace {

constexpr BYTE kOn = TBSTATE_ENABLED;
constexpr BYTE kButton = BTNS_BUTTON | BTNS_AUTOSIZE;
// Stands for "no command" in the button table. It fits in 16 bits, so OnCommand can compare it
// with the LOWORD of a WM_COMMAND and drop it.
constexpr int32_t kNone = 0xFFFF;

// The first number of a row is its image, not its position: rows 4 and 19 are the two Recover
// buttons and share image 3. The order table below refers to rows, so inserting one in the middle
// shifts the numbers used there.
const WCL::ToolBarButton kButtons[20] = {
    {-1, 0, kOn, BTNS_SEP, L"Separator", L""},
    {0, ID_SCAN, kOn, kButton, L"Scan", L"Default scan"},
    {1, ID_LOW_LEVEL_SCAN, kOn, kButton, L"Low Level Scan", L"Low Level Scan for files by signature"},
    {2, ID_SCAN_DELETED_PARTITIONS, kOn, kButton, L"Scan for Deleted Partitions", L"Scan for Deleted Partitions"},
    {3, ID_RECOVER, kOn, kButton, L"Recover", L"Recover highlighted Files and Folders"},
    {4, ID_PROPERTIES, kOn, kButton, L"Properties", L"View Item properties"},
    {5, ID_HEX_EDITOR, kOn, kButton, L"HexEdit", L"Open selected item in HEX Editor"},
    {6, kNone, kOn, kButton, L"", L""},
    {7, kNone, kOn, kButton, L"", L""},
    {8, kNone, kOn, kButton, L"", L""},
    {9, kNone, kOn, kButton, L"Scan", L"Scan"},
    {10, ID_CREATE_VIRTUAL_COPY, kOn, kButton, L"Create Virtual Copy", L"Create Virtual Copy"},
    {11, ID_MODIFY_BOOT_RECORDS, kOn, kButton, L"Edit Partition", L"Edit Partition"},
    {12, ID_RESTORE_PARTITION, kOn, kButton, L"Restore Partition", L"Restore Partition"},
    {13, ID_ADD_VIRTUAL_PARTITION, kOn, kButton, L"Add Virtual Partition", L"Add Virtual Partition"},
    {14, ID_EXCLUDE, kOn, kButton, L"Exclude", L"Exclude Detected Partition from Scan Results"},
    {15, ID_SCAN_FILTER, kOn, kButton, L"Filter", L"Filter Disk Scan results"},
    {16, ID_RESUME_SCAN, kOn, kButton, L"Resume", L"Resume Disk Scan"},
    {17, ID_CREATE_IMAGE, kOn, kButton, L"Create Disk Image", L"Create Disk Image"},
    {3, ID_RECOVER_MARKED, kOn, kButton, L"Recover", L"Recover selected (marked) Files and Folders"},
};
// Row numbers of kButtons, with 0 for a separator. 19 and 4 stand side by side because only one of
// the two Recover buttons is shown at a time, and so do 1 and 2, Scan and Low Level Scan. The rows
// without a command, 7 to 10, are left out. The length is repeated as defaultCount in OnCreate.
const int32_t kDefaultOrder[18] = {1, 2, 3, 19, 4, 0, 17, 16, 13, 11, 12, 14, 15, 0, 6, 18, 0, 5};

// The commands whose toolbar state follows the selected node. ID_RECOVER_MARKED is not among them:
// it depends on the marks in the whole tree, and UpdateSelectionStats shows or hides it. The
// constructor passes the count, 14, separately, so both change together.
const CUpdateUI::Entry kToolBarStates[14] = {
    {ID_HEX_EDITOR, CUpdateUI::kToolBar},          {ID_SCAN, CUpdateUI::kToolBar},
    {ID_SCAN_DELETED_PARTITIONS, CUpdateUI::kToolBar}, {ID_LOW_LEVEL_SCAN, CUpdateUI::kToolBar},
    {ID_PROPERTIES, CUpdateUI::kToolBar},          {ID_RECOVER, CUpdateUI::kToolBar},
    {ID_CREATE_VIRTUAL_COPY, CUpdateUI::kToolBar}, {ID_MODIFY_BOOT_RECORDS, CUpdateUI::kToolBar},
    {ID_ADD_VIRTUAL_PARTITION, CUpdateUI::kToolBar}, {ID_RESTORE_PARTITION, CUpdateUI::kToolBar},
    {ID_EXCLUDE, CUpdateUI::kToolBar},             {ID_SCAN_FILTER, CUpdateUI::kToolBar},
    {ID_RESUME_SCAN, CUpdateUI::kToolBar},         {ID_CREATE_IMAGE, CUpdateUI::kToolBar},
};

// The first explorer window of the process places the splitters; later
// ones keep what they are given.
bool g_splittersPlaced = false;

} // namespace

// The section is where show_prop and show_prop_ff are read and written, so windows given different
// sections remember their properties pane separately.
CExplorerWindow::CExplorerWindow(std::u16string section)
    : CUpdateUI(kToolBarStates, 14),
      m_toolBar(WCL::CToolBarCtrl::kNoText, false, true, &GetSettings()), m_section(std::move(section))
{
}

CExplorerWindow::~CExplorerWindow()
{
    // OnClose merely hides the window, so it usually still exists here. It is destroyed while the
    // member panes and bars, whose windows are its children, are still alive.
    if (IsWindow())
        DestroyWindow();
}

// Process-wide, not per window: true from the first non-empty size that any explorer window
// receives.
bool CExplorerWindow::SplittersPlaced() { return g_splittersPlaced; }

HWND CExplorerWindow::Create(HWND parent, const RECT& rect)
{
    return CWindowImpl<CExplorerWindow>::Create(parent, &rect, L"My Computer",
                                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                                 WS_EX_TOOLWINDOW);
}

// Builds from the outside in, as each child needs its parent's window: C holds B (toolbar and
// filter bar) and A, A holds the tree and D, and D holds the list or the drive list with the
// properties. Panes are handed to a splitter once both exist. Positions are left to the first
// OnSize, since the sizes here are still empty.
LRESULT CExplorerWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnCreate");
    SetWindowSmallIcon(m_hWnd, IDI_EXPLORER_TREE);
    // The window listens before its panes exist, which is one reason why handlers such as
    // OnNodeOpen test a pane's window before using it.
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    CRect none(0, 0, 0, 0);
    m_splitC.Create(m_hWnd, &none, nullptr, child);
    m_splitC.SetSplitterExtendedStyle(SPLIT_NONINTERACTIVE);
    m_splitC.SetBarWidth(1);
    m_splitA.Create(m_splitC, &none, nullptr, child);
    m_splitA.SetSplitterExtendedStyle(SPLIT_PROPORTIONAL);
    m_splitA.SetBarWidth(3);
    m_splitA.SetMinPaneSize(kTreeMinimum);
    m_splitB.Create(m_splitC, &none, nullptr, child);
    m_splitB.SetSplitterExtendedStyle(SPLIT_NONINTERACTIVE);
    m_splitB.SetBarWidth(1);

    WCL::ToolBarDescription tools;
    tools.parent = m_splitB;
    tools.name = u"tlbexpl";
    tools.table = kButtons;
    tools.tableCount = 20;
    tools.defaultOrder = kDefaultOrder;
    tools.defaultCount = 18;
    tools.largeBitmap = IDB_EXPLORER_TOOLBAR;
    tools.smallBitmap = IDB_EXPLORER_TOOLBAR;
    tools.defaultLarge = false;
    tools.defaultLabelMode = WCL::CToolBarCtrl::kNoText;
    m_filterBar.CreateFilterBar(m_splitB, none, 0x10000, kGroupNodeViews);
    m_toolBar.Create(tools);
    // Nothing is marked at the start, so the plain Recover button is the one shown until
    // UpdateSelectionStats swaps the two.
    m_toolBar.HideButton(ID_RECOVER_MARKED, true);
    UIAddToolBar(m_toolBar.Inner());
    m_splitB.SetSplitterPanes(m_toolBar, m_filterBar);
    m_splitC.SetSplitterPanes(m_splitB, m_splitA);

    // The tree listens to the node views' group as well as sending to it, so it can move its
    // selection to a node opened in another view.
    m_treePane.Create(m_splitA, none, kGroupNodeViews | kGroupData, 0x10000 | kGroupNodeViews);
    m_treePane.GetTree().NotifyRowsChanged(m_hWnd, kMsgTreeRowsChanged);
    m_splitD.Create(m_splitA, &none, nullptr, child);
    m_splitD.SetSplitterExtendedStyle(SPLIT_BOTTOMALIGNED);
    m_splitD.SetBarWidth(3);
    m_splitD.SetMinPaneSize(kPropertiesMinimum);
    m_listPane.Create(m_splitD, none, kGroupNodeViews | kGroupData, kGroupNodeViews);
    m_welcome.Create(m_splitD);
    // The list takes the upper pane at first; OnNodeOpen swaps in the drive list when the root is
    // opened.
    m_welcome.ShowWindow(SW_HIDE);
    m_propsContainer.Create(m_splitD, L"Properties");
    m_properties.Create(m_propsContainer, none);
    m_propsContainer.SetClient(m_properties);
    m_splitD.SetSplitterPanes(m_listPane, m_propsContainer);
    m_splitA.SetSplitterPanes(m_treePane, m_splitD);
    ShowProperties(ShowProp());
    ::SetWindowContextHelpId(m_hWnd, 2000);
    // No node is selected yet, so no node command may be offered.
    DisableNodeCommands(m_states);
    return 0;
}

LRESULT CExplorerWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnSize");
    CRect c = GetClientRect();
    // An empty client area must not use up the one-time placement below, which would then compute
    // its positions from a height of zero.
    if (c.IsRectEmpty() || !m_splitC.IsWindow())
        return 0;
    // Comes before the placement: PlaceSplitters measures the inner splitter D, which gets its
    // size from this one.
    m_splitC.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (!g_splittersPlaced) {
        // Set before the call, so a size message arriving during the placement does not start it
        // again.
        g_splittersPlaced = true;
        PlaceSplitters();
    }
    return 0;
}

void CExplorerWindow::PlaceSplitters()
{
    const CRect c = GetClientRect();
    m_splitC.SetSplitterPos(kTopRow);
    m_splitB.SetSplitterPos(m_toolBar.GetMaxSize());
    // The properties below take a quarter of the window's height.
    const int quarter = c.Height() / 4;
    // In a low window a quarter is less than the pane's minimum; the minimum is lowered so that it
    // does not override the position set next.
    if (quarter < kPropertiesMinimum)
        m_splitD.SetMinPaneSize(quarter);
    // The position counts from the top of D, so the properties' height and the bar are taken off.
    // With a window 800 high, a D of 760 and a bar of 3, it is 760 - 200 - 3 = 557.
    m_splitD.SetSplitterPos(m_splitD.GetClientRect().Height() - quarter - m_splitD.GetBarWidth());
    const int screen = ::GetSystemMetrics(SM_CXSCREEN);
    // The tree's width scales with the screen, from kTreeMinimum at 1024 pixels: a screen of 2048
    // gives twice that. One of 800 gives less, and the minimum is then lowered to match.
    // Multiplying before dividing keeps the integer division from cutting the ratio to a whole
    // number.
    const int tree = screen > 0 ? kTreeMinimum * screen / 1024 : kTreeMinimum;
    if (tree < kTreeMinimum)
        m_splitA.SetMinPaneSize(tree);
    m_splitA.SetSplitterPos(tree);
    Invalidate();
}

// Read from the settings at each call and not cached, so a value written by OnPropertiesPane
// counts from the next selection on.
bool CExplorerWindow::ShowProp() const { return CSection(&GetSettings(), m_section).GetFlagStrict(u"show_prop", true); }

// Whether the properties stay up for files, folders and scanned drives too; it matters only while
// show_prop is on.
bool CExplorerWindow::ShowPropFf() const
{
    return CSection(&GetSettings(), m_section).GetFlagStrict(u"show_prop_ff", false);
}

// Changes only what is on screen; the setting is written by OnPropertiesPane. Single-pane mode
// keeps both panes assigned, so showing the properties again needs no new SetSplitterPanes.
void CExplorerWindow::ShowProperties(bool show)
{
    if (!m_splitD.IsWindow())
        return;
    m_splitD.SetSinglePaneMode(show ? SPLIT_PANE_NONE : SPLIT_PANE_TOP);
}

bool CExplorerWindow::IsButtonHidden(UINT command)
{
    // TB_GETSTATE answers -1 for a command without a button. That value has all bits set and would
    // pass the hidden test, so it is ruled out first.
    const LRESULT state = m_toolBar.Inner().SendMessage(TB_GETSTATE, command, 0);
    return state != -1 && (state & TBSTATE_HIDDEN);
}

// Leaves m_data alone, so it serves both for a change of data and for undoing a fill that failed
// halfway.
void CExplorerWindow::ClearViews()
{
    m_listPane.ResetView();
    // The tree's items go before the views that follow its selection, so
    // nothing it announces as they go fills them again.
    m_treePane.DeleteAllItems();
    m_welcome.Clear();
    m_properties.Clear();
}

// With false it tells the views that there are no statistics, by a null pointer. With true it
// totals the marks from the root down and swaps the Recover buttons accordingly. Without data it
// sends nothing in either case.
void CExplorerWindow::UpdateSelectionStats(bool flag)
{
    if (!m_data)
        return;
    if (!flag) {
        GetAppMessenger().Send(WM_APP_SELECTION_STATS, kGroupNodeViews, 0, 0);
        return;
    }
    CNodeRoot* root = m_data->GetRootNode();
    if (!root)
        return;
    sCheckTotals totals;
    root->GetCheckTotals(totals);
    // Recovering the marks is offered only when there are marks: with no
    // checkable node at all the state stays -1.
    const bool marked = totals.state == 1 || totals.state == 2;
    m_toolBar.HideButton(ID_RECOVER, marked);
    m_toolBar.HideButton(ID_RECOVER_MARKED, !marked);
    // Lives on the stack and is sent by address, so a receiver may use it only during the Send and
    // must copy what it keeps. Five marked files of 4096 bytes in total give {1, 5, 4096}.
    sSelectionStats stats{marked ? 1 : 0, totals.count, static_cast<uint64_t>(totals.size)};
    GetAppMessenger().Send(WM_APP_SELECTION_STATS, kGroupNodeViews, reinterpret_cast<WPARAM>(&stats), 0);
}

LRESULT CExplorerWindow::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnDataChanged");
    m_data = reinterpret_cast<CApplicationData*>(wParam);
    // Runs for null data too, which simply leaves the views empty. The pending fill timer is
    // stopped next, as it was meant for the previous data.
    ClearViews();
    ::KillTimer(m_hWnd, kFillTimer);
    if (!m_data)
        return 0;
    // The data object announces itself from its initialisation thread while
    // that still holds the kernel: the nodes would name themselves with
    // empty texts, which the tree's items keep. The views are filled once
    // the kernel is free.
    CKernelTry hold;
    // When the kernel is free, hold keeps it until this handler returns, so FillViews runs with it
    // held.
    if (!hold.Held()) {
        ::SetTimer(m_hWnd, kFillTimer, kFillPollMs, nullptr);
        return 0;
    }
    FillViews();
    return 0;
}

LRESULT CExplorerWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    if (wParam != kFillTimer) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CExplorerWindow::OnTimer");
    CKernelTry hold;
    // The timer is left running, so the next tick tries again; it is stopped only once the kernel
    // is held.
    if (!hold.Held())
        return 0;
    ::KillTimer(m_hWnd, kFillTimer);
    // KillTimer does not remove a tick already in the queue, so one may still arrive after the
    // data was set to null.
    if (m_data)
        FillViews();
    return 0;
}

LRESULT CExplorerWindow::OnTreeRowsChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnTreeRowsChanged");
    // The list of drives shows the drives as the tree shows them: a device
    // scan's findings, a disk image's volumes, a name changed.
    if (IsWelcomeShown())
        m_welcome.Refresh();
    return 0;
}

// Needs m_data and a held kernel. The order matters: ShowRoot gives the root its tree item, the
// children are inserted under that item, and only then is the root announced as open, which makes
// the tree select it and OnNodeOpen bring up the drive list.
void CExplorerWindow::FillViews()
{
    try {
        CNodeRoot* root = m_data->GetRootNode();
        m_treePane.ShowRoot(root);
        if (root && root->GetTreeItem()) {
            root->InsertChildItems();
            GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(root), 0);
            // The frame follows the view in front: filled out of sight (the
            // devices shown after a refresh), the window tells its selection
            // once it is shown again.
            if (IsWindowVisible())
                GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(root), 0);
        }
    } catch (...) {
        // A half-filled tree must not stay behind; the views are emptied before the exception goes
        // on to the caller.
        ClearViews();
        throw;
    }
}

// The root is shown as the list of drives, every other node in the node list. The panes are
// swapped only when the kind of view changes, so going from folder to folder does not touch the
// splitter.
LRESULT CExplorerWindow::OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnNodeOpen");
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (!node || !m_splitD.IsWindow())
        return 0;
    if (node->GetType() == nodetype::kRoot) {
        if (!IsWelcomeShown()) {
            m_splitD.SetSplitterPanes(m_welcome, m_propsContainer);
            m_welcome.ShowWindow(SW_SHOW);
            m_listPane.ShowWindow(SW_HIDE);
        }
    } else if (IsWelcomeShown()) {
        m_splitD.SetSplitterPanes(m_listPane, m_propsContainer);
        m_listPane.ShowWindow(SW_SHOW);
        m_welcome.ShowWindow(SW_HIDE);
    }
    return 0;
}

LRESULT CExplorerWindow::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnNodeSelected");
    auto* node = reinterpret_cast<CNode*>(wParam);
    // Null means that nothing is selected: the commands go off, while the scan buttons and the
    // properties pane stay as they were.
    if (!node) {
        DisableNodeCommands(m_states);
        return 0;
    }
    const bool device = node->GetType() == nodetype::kDevice;
    // Exactly one of the two scan buttons is visible: Low Level Scan for a device, Scan for any
    // other node.
    m_toolBar.HideButton(ID_LOW_LEVEL_SCAN, !device);
    m_toolBar.HideButton(ID_SCAN, device);
    node->UpdateUI(m_states);
    if (ShowProp()) {
        const int32_t type = node->GetType();
        if (type == nodetype::kFile || type == nodetype::kFolder || type == nodetype::kOrphans) {
            m_fileLike = true;
        } else if (type & nodetype::kDriveLike) {
            // A drive shows files once scanned; until then it is shown as a
            // partition is, with its properties.
            auto* drive = dynamic_cast<CNodeDrive*>(node);
            m_fileLike = drive && drive->scanned;
        } else {
            m_fileLike = false;
        }
        // With show_prop_ff on, the pane is left as it is. Otherwise a folder hides the properties
        // and selecting a device brings them back.
        if (!ShowPropFf())
            ShowProperties(!m_fileLike);
    }
    return 0;
}

// For a selection made of several nodes only the command states change; the scan buttons and the
// properties pane keep what the last single node gave them.
LRESULT CExplorerWindow::OnNodesSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnNodesSelected");
    if (auto* list = reinterpret_cast<CNodes*>(wParam))
        list->UpdateUI(m_states);
    else
        DisableNodeCommands(m_states);
    return 0;
}

LRESULT CExplorerWindow::OnNodeChecked(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnNodeChecked");
    // The totals are read afresh from the root, so the message's own parameters are not needed.
    UpdateSelectionStats(true);
    return 0;
}

LRESULT CExplorerWindow::OnChecksUpdated(UINT, WPARAM, LPARAM, BOOL&)
{
    // The tree's rows and the list's check column draw the nodes' marks as
    // they are now (a recovery clears many at once).
    if (m_treePane.GetTree().IsWindow())
        m_treePane.GetTree().Invalidate(FALSE);
    if (m_listPane.IsWindow()) {
        RECT strip = m_listPane.GetClientRect();
        // Only the leftmost 30 pixels, where the check marks are drawn, are repainted instead of
        // the whole list. RDW_ALLCHILDREN is needed because the list control is a child of the
        // pane.
        strip.right = strip.left + 30;
        m_listPane.RedrawWindow(&strip, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    return 0;
}

LRESULT CExplorerWindow::OnSettingsChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnSettingsChanged");
    // The same rule as for a selection, applied to the node kind remembered in m_fileLike: with
    // show_prop on and show_prop_ff off, the pane shows for a partition not yet scanned but not
    // for a folder.
    ShowProperties(ShowProp() && (!m_fileLike || ShowPropFf()));
    return 0;
}

LRESULT CExplorerWindow::OnPropertiesPane(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnPropertiesPane");
    const bool show = wParam != 0;
    ShowProperties(show);
    CSection section(&GetSettings(), m_section);
    section.WriteBool(u"show_prop", show);
    // Asking for the pane while a file or folder is selected also turns on show_prop_ff; otherwise
    // the next such selection would hide it again. Closing the pane leaves that flag as it is.
    if (show && m_fileLike)
        section.WriteBool(u"show_prop_ff", true);
    return 0;
}

// Fills the recover options held by the data's command sets and sends them with the command by
// pointer, so they remain the data's property. They are cleared first, as the same object serves
// each recovery.
void CExplorerWindow::RecoverMarked()
{
    CNodeRoot* root = m_data ? m_data->GetRootNode() : nullptr;
    CCommandSets* sets = m_data ? CommandSetsOf(m_data->GetCommandSets()) : nullptr;
    if (!root || !sets)
        return;
    CRecoverOptions& recover = sets->recover;
    recover.Clear();
    recover.checkedOnly = true;
    root->CollectChecked(&recover);
    // The dialog's caption counts the marked files, as the status bar does.
    sCheckTotals totals;
    root->GetCheckTotals(totals);
    // A negative count becomes 0 before the cast; -1 would otherwise turn into
    // 18446744073709551615.
    recover.itemCount = static_cast<uint64_t>(std::max<int64_t>(0, totals.count));
    GetAppMessenger().Send(WM_COMMAND, kGroupCommands, MAKEWPARAM(ID_RECOVER_MARKED, 0),
                           reinterpret_cast<LPARAM>(&recover));
    Invalidate();
}

// Sorts commands three ways: recovering the marks needs its options collected first, the
// properties pane's close button becomes a request to hide the pane, and other commands of child
// controls are passed on by number. A menu or accelerator command has no control window in lParam,
// so IsChild fails and it is not passed on.
LRESULT CExplorerWindow::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnCommand");
    const UINT id = LOWORD(wParam);
    if (id == ID_RECOVER_MARKED) {
        RecoverMarked();
    } else if (id == CPaneContainer::kCloseCommand && reinterpret_cast<HWND>(lParam) == m_propsContainer.m_hWnd) {
        // Sent as a message rather than hiding the pane directly, so that closing takes the path
        // through OnPropertiesPane, which also saves the choice.
        GetAppMessenger().Send(WM_APP_PROPERTIES_PANE, kGroupNodeViews, 0, 0);
    } else if (id != 0 && id != static_cast<UINT>(kNone) && ::IsChild(m_hWnd, reinterpret_cast<HWND>(lParam))) {
        // Its own controls' commands go to the frame; a command that other
        // views broadcast to the node views (a result view's "Back") has
        // reached the frame already and is not sent again.
        GetAppMessenger().Send(WM_COMMAND, kGroupCommands, MAKEWPARAM(id, 0), 0);
    }
    return 0;
}

LRESULT CExplorerWindow::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerWindow::OnShowWindow");
    // WM_SHOWWINDOW comes before the window is visible, so the tree is told to announce its
    // selection even while hidden. Rows selected in the list take precedence, as they are the
    // finer choice.
    if (wParam) {
        CExplorerNodeList& list = m_listPane.GetList();
        if (list.IsWindow() && list.SendMessage(LVM_GETSELECTEDCOUNT) > 0)
            list.UpdateSelection(true);
        else
            m_treePane.BroadcastSelection(false, true);
        UpdateSelectionStats(true);
        GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 0, 3000);
    } else {
        // Out of sight, the window withdraws its statistics and its selection, so the other views
        // do not go on showing them.
        UpdateSelectionStats(false);
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, 0, 0);
    }
    return 0;
}

// Closing hides the window and keeps its contents for the next showing. The parent gets the notice
// it would get for a destroyed child, though the window lives on.
LRESULT CExplorerWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(m_hWnd));
    // Tells the frame's group alone; the node views get their null selection from OnShowWindow
    // when the window is hidden below.
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupFrame, 0, 0);
    ShowWindow(SW_HIDE);
    return 0;
}
