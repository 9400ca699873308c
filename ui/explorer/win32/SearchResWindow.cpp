/*
 * Shows the hits of one search in a list, with a tool bar and a filter bar above it and the search
 * criteria below. FillSearchDetails is the central path: it gathers the nodes each target found
 * into m_results, filters them, hands the rows to the list and rebuilds the criteria tree.
 * Creation, Search Again and the posted refill all go through it. Announcements of changed data or
 * reset nodes take hits out of the list and m_results. Commands and the totals of the marked nodes
 * leave through the application messenger.
 */
#include "ui/explorer/win32/SearchResWindow.h"

#include "app/CommandIds.h"
#include "app/Profile.h"
#include "nodes/ColumnSets.h"
#include "nodes/Node.h"
#include "nodes/NodeFolder.h"
#include "nodes/PropertyItem.h"
#include "nodes/SearchContext.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/SearchDlg.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/TabViewsCtrl.h"
#include "ui/explorer/ExplorerResource.h"
#include "ui/explorer/win32/SearchDetails.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/NodeListAdapter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr BYTE kOn = TBSTATE_ENABLED;
constexpr BYTE kButton = BTNS_BUTTON | BTNS_AUTOSIZE;

// The two Recover entries look alike but send different commands. The one for marked nodes starts
// hidden, and SendSelectionStats later shows one of the pair and hides the other.
const WCL::ToolBarButton kButtons[7] = {
    {-1, 0, kOn, BTNS_SEP, L"Separator", L""},
    {0, ID_SEARCH_BACK, kOn, kButton, L"Back", L"Switch back to 'My Computer' tab"},
    {1, ID_SEARCH_AGAIN, kOn, kButton, L"Search Again",
     L"Search again in selected context with different search criteria"},
    {2, ID_SEARCH_INFORMATION, kOn, BTNS_CHECK | BTNS_AUTOSIZE, L"Information", L"Show Search Details panel"},
    {3, ID_SEARCH_CLOSE, kOn, kButton, L"Close", L"Close view and discard Search Results"},
    {4, ID_RECOVER, kOn, kButton, L"Recover", L"Recover highlighted Files and Folders"},
    {4, ID_RECOVER_MARKED, kOn | TBSTATE_HIDDEN, kButton, L"Recover", L"Recover selected (marked) Files and Folders"},
};
// Positions in kButtons, starting at 1, so the separator at 0 stays out of the default layout. A
// new button also changes the counts 7 and 6 given in BuildToolBar.
const int32_t kDefaultOrder[6] = {1, 2, 3, 4, 5, 6};

} // namespace

CSearchResWindow::CSearchResWindow() : m_toolBar(WCL::CToolBarCtrl::kSelectiveText, false, true, &GetSettings()) {}

CSearchResWindow::~CSearchResWindow()
{
    // The window must go while the members still exist: OnDestroy runs inside this call and uses
    // the list, the results and the record.
    if (IsWindow())
        DestroyWindow();
    m_results.RemoveAll(false);
}

HWND CSearchResWindow::Create(HWND parent, CSearchOptions* options, std::unique_ptr<CSearchOptions> record)
{
    // WM_CREATE is handled inside this call, so OnCreate builds the child windows while m_record
    // is still null. The record is therefore stored, and the view filled, only afterwards. If
    // creation fails, the record is deleted with the parameter and the caller does not get it
    // back.
    HWND wnd = CWindowImpl<CSearchResWindow>::Create(parent, nullptr, nullptr,
                                                     WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (!wnd)
        return nullptr;
    m_options = options;
    m_record = std::move(record);
    FillSearchDetails();
    return wnd;
}

void CSearchResWindow::BuildToolBar()
{
    WCL::ToolBarDescription tools;
    tools.parent = m_hWnd;
    tools.name = u"tlbsrchview";
    tools.table = kButtons;
    tools.tableCount = 7;
    tools.defaultOrder = kDefaultOrder;
    tools.defaultCount = 6;
    tools.largeBitmap = IDB_SEARCH_TOOLBAR;
    tools.smallBitmap = IDB_SEARCH_TOOLBAR;
    tools.defaultLarge = false;
    tools.defaultLabelMode = WCL::CToolBarCtrl::kSelectiveText;
    m_toolBar.Create(tools);
}

// Builds the children from the outside in: the list and the details pane are children of the
// splitter, so it comes first, and it takes them as panes once both exist. A return of -1 makes
// window creation fail, and Create then returns null.
LRESULT CSearchResWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnCreate");
    const CRect none(0, 0, 0, 0);
    // Listens to nothing itself: what it applies is this window's business.
    if (!m_filterBar.CreateFilterBar(m_hWnd, none, 0, kGroupSearchResults))
        return -1;
    BuildToolBar();

    m_splitter.Create(m_hWnd, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    m_splitter.SetSplitterExtendedStyle(SPLIT_NONINTERACTIVE | SPLIT_RIGHTALIGNED);
    m_splitter.SetBarWidth(3);
    m_splitter.SetMinPaneSize(100);

    // The rows announce themselves as nodes to the frame and the other
    // result views' group.
    m_list.SetNodeGroup(kGroupSearchResults);
    // With LVS_OWNERDATA the list stores no items and asks for their contents when it needs them,
    // so the nodes shown must stay alive until the rows are taken away.
    if (!m_list.Create(m_splitter, none, CExplorerListCtrl::kNoParentRow | CExplorerListCtrl::kCheckBoxes,
                       LVS_OWNERDATA, 0, 0))
        return -1;
    m_list.SetExtendedListViewStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                                    LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    if (CApplicationData* data = GetAppData())
        m_list.SetColumnTable(
            data->GetListAdapter().Columns(SearchResultColumns(), kSearchResultColumnCount),
            kSearchResultColumnCount);
    m_list.SendMessage(WM_APP_LIST_CHANGED, 0, 0);

    m_detailsPane.Create(m_splitter, L"Search Details");
    m_details.Create(m_detailsPane, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    m_details.InsertColumn(0, L"Property", LVCFMT_LEFT, 300, 0);
    m_details.InsertColumn(1, L"Value", LVCFMT_LEFT, 240, 1);
    m_detailsPane.SetClient(m_details);

    m_splitter.SetSplitterPanes(m_list, m_detailsPane);
    // Registered only after the last return of -1 and once the children exist, so no broadcast
    // meets a half-built window.
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    ShowDetails(m_detailsShown);
    ::SetWindowContextHelpId(m_hWnd, 2005);
    return 0;
}

// Keeps the flag, the check button and the pane in step. The button is set explicitly because the
// pane's own close command also ends here, and without this it would stay pressed.
void CSearchResWindow::ShowDetails(bool show)
{
    m_detailsShown = show;
    m_toolBar.SendMessage(TB_CHECKBUTTON, ID_SEARCH_INFORMATION, MAKELPARAM(show ? TRUE : FALSE, 0));
    if (m_splitter.IsWindow())
        m_splitter.SetSinglePaneMode(show ? SPLIT_PANE_NONE : SPLIT_PANE_TOP);
}

// Example: in a client area of 800 by 600 with the last button ending at 300, the tool bar takes
// 300 and the filter bar the other 500. The splitter starts at 24 with a height of 576, and its
// bar goes to 576 - 300 = 276, which leaves the lower part to the details.
LRESULT CSearchResWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnSize");
    const CRect c = GetClientRect();
    if (c.IsRectEmpty())
        return 0;
    // The tool bar as wide as its buttons, the filter bar beside it.
    int toolWidth = 0;
    CToolBarWindow& bar = m_toolBar.Inner();
    if (bar.IsWindow()) {
        const int count = static_cast<int>(bar.SendMessage(TB_BUTTONCOUNT));
        for (int i = 0; i < count; ++i) {
            CRect item;
            // The message fails for a hidden button, so the Recover button out of use adds no
            // width.
            if (bar.SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
                toolWidth = std::max(toolWidth, static_cast<int>(item.right));
        }
    }
    toolWidth = std::min(toolWidth, static_cast<int>(c.Width()));
    m_toolBar.SetWindowPos(nullptr, 0, 0, toolWidth, kTopRow, SWP_NOZORDER | SWP_NOACTIVATE);
    m_filterBar.SetWindowPos(nullptr, toolWidth, 0, c.Width() - toolWidth, kTopRow, SWP_NOZORDER | SWP_NOACTIVATE);
    const int rest = std::max(0, static_cast<int>(c.Height()) - kTopRow);
    m_splitter.SetWindowPos(nullptr, 0, kTopRow, c.Width(), rest, SWP_NOZORDER | SWP_NOACTIVATE);
    m_splitter.SetSplitterPos(rest - kDetailsHeight);
    // The last column is stretched over the width that is left, which has to be done again after
    // each change of size.
    const int columns = m_list.IsWindow() ? static_cast<int>(m_list.ShownColumns().size()) : 0;
    if (columns > 0)
        m_list.SetColumnWidth(columns - 1, LVSCW_AUTOSIZE_USEHEADER);
    return 0;
}

// The message is not passed on to the default handling, which would destroy the window at once.
// The object may be gone when the parent returns, so nothing after the call may touch a member.
LRESULT CSearchResWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnClose");
    // The holder of the tab takes the window away (and deletes it).
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(m_hWnd));
    return 0;
}

LRESULT CSearchResWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CSearchResWindow::OnDestroy");
    // The rows go first, while the nodes behind them are still held; a null list empties the
    // control. The children still exist here, as a parent gets WM_DESTROY before they do.
    if (m_list.IsWindow())
        m_list.SendMessage(WM_APP_SHOW_NODES, 0, 0);
    m_results.RemoveAll(false);
    m_record.reset();
    m_detailsRoot.reset();
    // Lets the message travel on to the default handling after this clean-up.
    handled = FALSE;
    return 0;
}

LRESULT CSearchResWindow::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnShowWindow");
    if (wParam) {
        // What is selected now is the hits' selection, whatever the view
        // hidden by this one showed.
        if (m_list.IsWindow() && m_list.SendMessage(LVM_GETSELECTEDCOUNT) > 0)
            m_list.UpdateSelection(true);
        SendSelectionStats(true);
        GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 0, 3005);
    } else {
        // A hidden view withdraws its totals and announces that no node is selected, naming itself
        // in lParam, so its selection does not linger in the other views.
        SendSelectionStats(false);
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, 0, reinterpret_cast<LPARAM>(m_hWnd));
    }
    return 0;
}

// Empties only what is displayed. The record keeps its targets and their found nodes, so
// FillSearchDetails can build the view again from it.
void CSearchResWindow::ClearResults()
{
    m_results.RemoveAll(false);
    if (m_details.IsWindow())
        m_details.DeleteAllItems();
    if (m_list.IsWindow())
        m_list.SendMessage(WM_APP_SHOW_NODES, 0, 0);
}

// May run any number of times, as it starts by clearing. Without a record the view simply ends up
// empty.
void CSearchResWindow::FillSearchDetails()
{
    ClearResults();
    if (m_record)
        for (const auto& context : m_record->GetSearchContexts())
            m_results.Append(&context->found);

    // An earlier filter does not survive a new fill: the bar and the rows both start again from
    // the default.
    m_filterBar.SetFilter(DefaultFileFilter());
    ApplyFilter(DefaultFileFilter());
    m_filterBar.Enable(m_results.GetCount() > 0);

    int64_t files = 0, folders = 0;
    for (CNode* node : m_results.Nodes()) {
        const int32_t type = node->GetType();
        // The type is a set of bits and each comparison adds 0 or 1, so a node with both bits
        // would count in both sums. The sums cover all hits, not just those the filter lets
        // through.
        files += (type & nodetype::kFile) != 0;
        folders += (type & nodetype::kFolder) != 0;
    }
    // ClearResults has already emptied the property list, so no row refers to the old tree when it
    // is freed. The new rows are pointers into the new tree, which must live as long as they are
    // shown.
    m_detailsRoot.reset();
    if (m_record) {
        m_detailsRoot = BuildSearchDetails(*m_record, files, folders);
        if (m_details.IsWindow())
            m_details.InsertItems(m_detailsRoot->ChildPointers());
    }
    if (m_tabs) {
        // The caption gives the number of all hits, whatever the filter hides, for example "Search
        // Results [12 items]".
        const std::wstring caption = L"Search Results [" + std::to_wstring(m_results.GetCount()) + L" items]";
        SetWindowText(caption.c_str());
        m_tabs->UpdateCaption(m_hWnd);
    }
    Redraw();
}

// Works on a copy, because the filter run takes a record it may write to and the caller's is
// const. If 4 of 12 hits pass, the bar is told 4 and 12; when no filtered set exists, both numbers
// are 12.
void CSearchResWindow::ApplyFilter(const CFileFilter& filter)
{
    CFileFilter record = filter;
    {
        CProcessingDlg dialog;
        dialog.RunListFilter(&m_results, &record);
    }
    const int64_t shown = m_results.HasFiltered() ? m_results.GetFiltered().GetCount() : m_results.GetCount();
    m_filterBar.ShowInfo(FilterInfoText(record, shown, m_results.GetCount()));
    ShowRows();
}

void CSearchResWindow::ShowRows()
{
    CApplicationData* data = GetAppData();
    if (!m_list.IsWindow() || !data)
        return;
    // Without hits the list gets a null pointer, which empties it.
    IListNodes* items = m_results.GetCount() > 0 ? data->GetListAdapter().Items(&m_results) : nullptr;
    m_list.SendMessage(WM_APP_SHOW_NODES, reinterpret_cast<WPARAM>(items), 0);
}

// With flag set, sends the totals of the marked nodes; without it, sends a null pointer to
// withdraw them. The field valid carries the number of marked nodes, so it is 0 when nothing is
// marked.
void CSearchResWindow::SendSelectionStats(bool flag)
{
    sSelectionStats stats{0, 0, 0};
    if (flag) {
        const int32_t checked = m_results.GetCheckedCount();
        stats.valid = checked;
        if (checked > 0) {
            stats.fileCount = static_cast<int64_t>(m_results.GetCheckedFileCount());
            stats.totalSize = m_results.GetCheckedSize();
        }
        m_toolBar.HideButton(ID_RECOVER, checked > 0);
        m_toolBar.HideButton(ID_RECOVER_MARKED, checked == 0);
    }
    // The address is that of a local variable: a receiver must copy what it needs before Send
    // returns.
    GetAppMessenger().Send(WM_APP_SELECTION_STATS, kGroupNodeViews, flag ? reinterpret_cast<WPARAM>(&stats) : 0, 0);
}

void CSearchResWindow::Redraw()
{
    if (IsWindow())
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

LRESULT CSearchResWindow::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CSearchResWindow::OnCommand");
    const UINT code = HIWORD(wParam);
    // Code 0 comes from a button or menu and 1 from an accelerator. Other codes are notifications
    // of child controls and are left to further handling.
    if (code != 0 && code != 1) {
        handled = FALSE;
        return 0;
    }
    switch (LOWORD(wParam)) {
    case ID_RECOVER:
        GetAppMessenger().Send(WM_COMMAND, kGroupCommands, ID_RECOVER, 0);
        Redraw();
        break;
    case ID_RECOVER_MARKED: {
        CApplicationData* data = GetAppData();
        auto* sets = data ? dynamic_cast<CCommandSets*>(data->GetCommandSets()) : nullptr;
        if (sets && m_results.GetCheckedCount() > 0) {
            // The command gets the address of the live collection of marked nodes, not a copy. The
            // collection is therefore rebuilt only after Send has returned, and the totals and
            // Recover buttons follow from it.
            sets->recover.SetTargets(&m_results.GetChecked());
            GetAppMessenger().Send(WM_COMMAND, kGroupCommands, ID_RECOVER_MARKED,
                                   reinterpret_cast<LPARAM>(&sets->recover));
            m_results.RebuildChecked();
            SendSelectionStats(true);
            Redraw();
        }
        break;
    }
    case ID_SEARCH_BACK:
        GetAppMessenger().Send(WM_COMMAND, kGroupNodeViews, ID_SEARCH_BACK, 0);
        break;
    case ID_SEARCH_AGAIN:
        // The dialog edits this view's own record in place. Unless it ends with OK, no search runs
        // and the rows stay.
        if (m_record && ShowSearchDialog(GetAppData(), m_record.get()) == IDOK) {
            {
                // The inner block ends this dialog before FillSearchDetails opens another one for
                // the filter.
                CProcessingDlg dialog;
                dialog.RunTask(m_record.get());
            }
            FillSearchDetails();
        }
        break;
    case ID_SEARCH_INFORMATION:
        ShowDetails(!m_detailsShown);
        break;
    case ID_SEARCH_CLOSE:
        // Posted rather than sent, because closing can delete this object, which must not happen
        // while its own handler is still running.
        PostMessage(WM_CLOSE);
        break;
    case CPaneContainer::kCloseCommand:
        ShowDetails(false);
        break;
    default:
        handled = FALSE;
        break;
    }
    return 0;
}

// The window stays open with its record and caption; only the hits and the rows of both lists go.
LRESULT CSearchResWindow::OnDataChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnDataChanged");
    ClearResults();
    return 0;
}

LRESULT CSearchResWindow::OnApplyFilter(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnApplyFilter");
    // Every result view hears every filter bar: only its own bar's counts.
    const auto* filter = reinterpret_cast<const CFileFilter*>(wParam);
    // The sender is recognised by the address of its record, not by its content, so two bars with
    // equal filters are still told apart.
    if (filter && filter == &m_filterBar.GetRecord() && m_record)
        ApplyFilter(*filter);
    return 0;
}

// Climbs from the node towards the drive, for example file, folder, root folder, drive, and stops
// at the first match; the node itself counts. The limit of 100000 steps ends the walk if the
// parents ever form a ring. A folder that is its own drive node ends it too.
bool CSearchResWindow::LiesIn(const CNode* node, const CNode* top)
{
    for (int depth = 0; node && depth < 100000; ++depth) {
        if (node == top)
            return true;
        const CNode* up = node->GetParent();
        // A drive's root folder has no parent: the drive stands above it.
        if (!up)
            if (auto* folder = dynamic_cast<CNodeFolder*>(const_cast<CNode*>(node)))
                up = folder->GetDriveNode() != node ? folder->GetDriveNode() : nullptr;
        node = up;
    }
    return false;
}

// The order matters: hits are collected, the rows emptied, the hits removed from the results and
// from each target, and only then the targets themselves dropped.
LRESULT CSearchResWindow::OnNodeReset(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnNodeReset");
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (!node)
        return 0;
    // The node goes with everything below it, and the announcer tells of
    // no folder's contents one by one: every hit at or below it leaves the
    // rows and the targets' lists, so none keeps a node that is freed.
    std::vector<CNode*> hits;
    // Collected first and removed later, since removing inside this loop would shift the positions
    // still to be visited.
    for (int32_t i = 0; i < m_results.GetCount(); ++i)
        if (CNode* hit = m_results.GetAt(i); hit && LiesIn(hit, node))
            hits.push_back(hit);
    const bool hitGone = !hits.empty();
    if (hitGone && m_list.IsWindow())
        m_list.SendMessage(WM_APP_SHOW_NODES, 0, 0);
    for (CNode* hit : hits) {
        m_results.Remove(hit, false);
        if (m_record)
            for (const auto& context : m_record->GetSearchContexts())
                if (context->found.Contains(hit))
                    context->found.Remove(hit, false);
    }
    // Every target searched on the node or below it goes (two folders of
    // one drive are two targets of that drive).
    size_t removed = 0;
    if (m_record) {
        // Gathered in a list of their own, because RemoveSearchContextsOf changes the container
        // this loop walks through. A target is named by its folder if it has one, otherwise by its
        // node.
        std::vector<const CNode*> targets;
        for (const auto& context : m_record->GetSearchContexts()) {
            CNode* on = context->GetFolderNode() ? context->GetFolderNode() : context->GetNode();
            if (context->GetNode() == node || context->GetFolderNode() == node || (on && LiesIn(on, node)))
                targets.push_back(context->GetFolderNode() ? context->GetFolderNode() : context->GetNode());
        }
        // Needed as well as the earlier call: a target may go without any of its hits having been
        // affected.
        if (!targets.empty() && m_list.IsWindow())
            m_list.SendMessage(WM_APP_SHOW_NODES, 0, 0);
        for (const CNode* target : targets)
            removed += m_record->RemoveSearchContextsOf(target);
    }
    // With no target left there is nothing to show. The tab goes before the window, so the tab
    // control never holds a dead handle, and the handler returns at once.
    if ((!m_record || m_record->GetSearchContexts().empty()) && m_tabs) {
        m_tabs->RemoveView(m_hWnd);
        DestroyWindow();
        return 0;
    }
    // Filled again once the announcer has replaced the node: the filter's
    // processing dialog must not run inside its broadcast.
    if (removed > 0 || hitGone)
        PostMessage(kMsgRefill);
    return 0;
}

LRESULT CSearchResWindow::OnRefill(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnRefill");
    FillSearchDetails();
    return 0;
}

// The node in the message is not looked at: the totals are taken afresh from the results. A hidden
// view catches up in OnShowWindow.
LRESULT CSearchResWindow::OnNodeChecked(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSearchResWindow::OnNodeChecked");
    // The stats are the shown view's: another view's marks change nothing here.
    if (IsWindowVisible())
        SendSelectionStats(true);
    return 0;
}
