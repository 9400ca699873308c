/*
 * Shows nodes in a report-style list view and sorts them on a worker thread. SortByColumn takes
 * the rows away and starts the thread, which reports by posted messages; OnSortDone then joins it
 * and brings the rows back on the UI thread. For an owner-data list only the row count is set, and
 * cell texts, images and check boxes are fetched from the nodes when the view asks. Selection
 * changes are gathered behind a timer and then broadcast through the application's messenger.
 * Nodes are held by plain pointer, so a sort has to end before its list goes away.
 */
#include "ui/controls/ExplorerListCtrl.h"

#include "app/AppModules.h"
#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/GuardedSort.h"
#include "app/Resource.h"
#include "app/VisualingThread.h"
#include "framework/ExceptionBoundary.h"
#include "framework/Gdi.h"
#include "framework/HeaderCtrl.h"
#include "framework/ImageList.h"
#include "nodes/NodeImages.h"
#include "ui/controls/PendingSelection.h"
#include "ui/controls/TextPainter.h"
#include "ui/controls/WideString.h"

#include <algorithm>
#include <cwchar>

namespace {

// Sorts of all views run one after another.
std::mutex g_sortLock;
// The cancel shared by all views: set, every running sort ends quickly.
std::atomic<bool> g_sortCancel{false};
// Counts the comparisons of the running sort; SortThread sets it back to 0 under g_sortLock.
std::atomic<uint64_t> g_comparisons{0};
// The view whose sort runs (under g_sortLock).
CListSorting* g_currentSorter = nullptr;

// The selection size last seen by whichever view updated its selection; UpdateSelection compares
// against it.
std::atomic<int32_t> g_lastSelectionCount{0};
// While this is set, BroadcastSelection sends nothing.
std::atomic<bool> g_selectAllRunning{false};
std::atomic<bool> g_viewsEnabled{true};
// Column changes happen on the UI thread only.
std::function<void()> g_columnLayoutSaver;

constexpr COLORREF kOddRowBack = RGB(250, 250, 240);
constexpr COLORREF kFocusSelText = RGB(0, 0, 50);
constexpr COLORREF kFocusSelBack = RGB(220, 230, 250);
constexpr COLORREF kSelText = RGB(38, 38, 80);
constexpr COLORREF kSelBack = RGB(230, 230, 230);

} // namespace

// ---- sorting ----

CListSorting::CListSorting() = default;

CListSorting::~CListSorting()
{
    CancelSortAndWait();
}

uint64_t CListSorting::ComparisonCount()
{
    return g_comparisons.load();
}

bool CListSorting::Compare(IListNode* x, IListNode* y)
{
    // After a cancel every pair counts as equal, so the rest of the sort does no more work on the
    // nodes. The order reached by then is unfinished.
    if (g_sortCancel.load(std::memory_order_relaxed) || m_cancel.load(std::memory_order_relaxed))
        return false;
    uint64_t count = g_comparisons.fetch_add(1, std::memory_order_relaxed) + 1;
    // One message for 30000 comparisons keeps the window's queue short: a sort of 90000
    // comparisons posts three steps.
    if (count % 30000 == 0)
        StepProgress();
    if (!x || !y)
        return false;
    int32_t c = x->Compare(y, m_sortKey);
    if (c == 0)
        return false;
    // Equal nodes have already answered false, whichever the direction. Deriving the descending
    // order by negating c < 0 would put two equal nodes each before the other, which a sort cannot
    // work with.
    return m_ascending ? c < 0 : c > 0;
}

// Ends this view's sort and waits for its thread. The worker reports with posted messages, which
// do not wait for the thread that is joining it here.
void CListSorting::CancelSortAndWait()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (!m_thread.joinable())
        return;
    m_cancel = true;
    // This view's thread may still be waiting for g_sortLock behind another view's sort. The
    // shared flag makes that sort end early too, so the join does not have to sit through it.
    g_sortCancel = true;
    m_thread.join();
}

void CListSorting::JoinSort()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_thread.joinable())
        m_thread.join();
}

bool CListSorting::IsSortCancelled() const
{
    return g_sortCancel.load() || m_cancel.load();
}

void CListSorting::PostToWindow(UINT msg, WPARAM w)
{
    // Posted only to the sorting window: a null window would post to the
    // caller's own thread queue.
    HWND window = m_sortWindow.load();
    if (window && msg && ::IsWindow(window))
        ::PostMessageW(window, msg, w, 0);
}

void CListSorting::BeginProgress(int32_t, int32_t, bool)
{
    PostToWindow(m_progressMessage, kSortBegin);
}

// Called from Compare on the worker thread, so it may only post and must not touch the list view.
void CListSorting::StepProgress()
{
    PostToWindow(m_progressMessage, kSortStep);
}

void CListSorting::SetStatus(const std::u16string& title, const std::u16string&)
{
    {
        // The message carries just a code; the window fetches the text later through SortStatus,
        // under the same lock.
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_status = title;
    }
    PostToWindow(m_progressMessage, kSortStatus);
}

void CListSorting::Finish(const std::u16string&, const std::u16string&)
{
    PostToWindow(m_doneMessage, 0);
}

std::u16string CListSorting::SortStatus()
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    return m_status;
}

void CListSorting::StartSort(HWND window, UINT done, UINT progress)
{
    // This comes before the lock is taken, because CancelSortAndWait takes the same mutex, which
    // cannot be locked twice by one thread.
    CancelSortAndWait();
    std::lock_guard<std::mutex> guard(m_threadLock);
    // The fields below are set before the thread exists, as it reads them from its first steps on.
    // With m_sorting already true, a late end message of the previous sort is recognised as
    // outdated in OnSortDone.
    m_cancel = false;
    m_sorting = true;
    m_sortWindow = window;
    m_progressMessage = progress;
    m_doneMessage = done;
    try {
        m_thread = std::thread([this] { SortThread(); });
    } catch (...) {
        // No thread was started, so no end message will come to clear the flag.
        m_sorting = false;
        throw;
    }
}

void CListSorting::SortThread()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    {
        std::lock_guard<std::mutex> sortGuard(g_sortLock);
        g_currentSorter = this;
        // A cancel meant for an earlier sort must not stop this one; this
        // view's own cancel still does.
        g_sortCancel = false;
        g_comparisons = 0;
        BeginProgress(0, 100, true);
        SetStatus(u"Sorting...", u"");
        // An exception leaving a thread function would terminate the program, so errors are shown
        // here and the sort still reports its end.
        try {
            std::vector<IListNode*>* items = GetSortItems();
            // A cancel may have come while this thread waited for g_sortLock; the sort is then
            // skipped altogether.
            if (items && !items->empty() && !m_cancel.load())
                guardedsort::IntroSort(items->data(), items->size(),
                                       [this](IListNode* a, IListNode* b) { return Compare(a, b); }, m_cancel);
        } catch (const generic_exception&) {
            ShowErrorText(u"Unknown error during sorting.", kExTrace);
        } catch (...) {
            ShowErrorText(u"Unknown error during sorting", kExTrace);
        }
        g_currentSorter = nullptr;
    }
    // Must be cleared before Finish posts the end message: OnSortDone returns without showing the
    // rows while a sort is still marked as running.
    m_sorting = false;
    // Once, after success or an error; the window learns of the end by a
    // posted message.
    Finish(u"", u"");
}

// ---- the list ----

CExplorerListCtrl::~CExplorerListCtrl()
{
    // The pending entry holds a plain pointer to this object.
    pendingselection::Remove(this);
    // The sort thread works on this object, so it is ended here, while all members still exist;
    // the base class destructor would do so after they are gone.
    CancelSortAndWait();
    if (IsWindow())
        DestroyWindow();
}

HWND CExplorerListCtrl::Create(HWND parent, const RECT& rect, uint32_t options, DWORD extraStyles,
                               uint32_t listenMask, uint32_t sendMask)
{
    // OnCreate runs inside the Create call below and reads these members, so they are set first.
    m_options = options;
    m_listenMask = listenMask;
    m_sendMask = sendMask;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT | LVS_SHOWSELALWAYS |
                  ((options & kSingleSelection) ? LVS_SINGLESEL : 0) | extraStyles;
    return CWindowImpl<CExplorerListCtrl, CListViewCtrl>::Create(parent, &rect, nullptr, style, WS_EX_CLIENTEDGE);
}

LRESULT CExplorerListCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled)
{
    m_noParentRow = (m_options & kNoParentRow) != 0;
    m_checkBoxes = (m_options & kCheckBoxes) != 0;
    m_noActivation = (m_options & kNoActivation) != 0;
    // The list view has to set itself up before it can take the messages below.
    LRESULT r = DefWindowProc();
    if (r == -1)
        return r;
    if (m_checkBoxes) {
        // The state image is not stored in the list view but asked for through LVN_GETDISPINFO, so
        // the box follows the node's own check state.
        SendMessage(LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK);
        CImageList checks;
        // The list owns its state images and destroys them with itself.
        if (checks.CreateFromBitmap(IDB_LIST_CHECKS, 15, RGB(255, 0, 255)))
            SetImageList(checks.Detach(), LVSIL_STATE);
    }
    {
        // The rows show their nodes' images, as the devices tree does.
        CImageList images;
        if (images.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255)))
            SetImageList(images.Detach(), LVSIL_SMALL);
    }
    SetExtendedListViewStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    m_header.SubclassWindow(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)));
    GetAppMessenger().AddListener(m_listenMask, m_hWnd);
    handled = TRUE;
    return r;
}

void CExplorerListCtrl::Broadcast(UINT msg, WPARAM w, LPARAM l)
{
    GetAppMessenger().Send(msg, m_sendMask, w, l);
}

void CExplorerListCtrl::SetRedraw(BOOL on)
{
    SendMessage(WM_SETREDRAW, on);
}

void CExplorerListCtrl::SetCount()
{
    if (!(GetStyle() & LVS_OWNERDATA))
        return;
    // The cast picks the number of nodes to show; the list view has a function of the same name
    // that counts its rows.
    int32_t n = static_cast<CListSorting*>(this)->GetItemCount();
    bool shown = false;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        shown = m_shownList != nullptr;
    }
    // The parent row adds one: 5 nodes make 6 rows. Without a shown list, or during a transition,
    // there is no such row.
    if (!m_noParentRow && shown && !m_inTransition)
        ++n;
    SetItemCountEx(n, LVSICF_NOSCROLL);
}

// Row 0 is the parent row when there is one and gives null, so row 1 is item 0. Without a parent
// row, row and item number are the same.
IListNode* CExplorerListCtrl::NodeOfRow(int32_t row)
{
    if (!m_noParentRow) {
        if (row == 0)
            return nullptr;
        --row;
    }
    return GetItem(row);
}

void CExplorerListCtrl::ResetView()
{
    while (SendMessage(LVM_DELETECOLUMN, 0))
        ;
    m_columns.clear();
    Clear();
}

void CExplorerListCtrl::Clear()
{
    // The sort works on the items of the shown list, so it must have ended before that list is let
    // go.
    CancelSortAndWait();
    if (GetStyle() & LVS_OWNERDATA)
        SetItemCountEx(0);
    m_selection.nodes.clear();
    std::lock_guard<std::mutex> guard(m_listLock);
    m_shownList = nullptr;
}

void CExplorerListCtrl::RebuildColumns(sNodeColumn* table, int32_t count)
{
    // Column 0 is deleted until the call fails, which is when no column is left.
    while (SendMessage(LVM_DELETECOLUMN, 0))
        ;
    m_columns.clear();
    m_table = table;
    m_tableCount = table ? std::max(count, 0) : 0;
    m_header.SetTable(m_table, m_tableCount);
    if (m_tableCount == 0)
        return;
    bool any = std::any_of(table, table + m_tableCount, [](const sNodeColumn& c) { return c.visible != 0; });
    // All hidden: the first column stays, or nothing could be shown or sorted.
    if (!any)
        table[0].visible = 1;
    // m_columns receives the visible entries only, so its positions match the list view's column
    // numbers. With the middle one of three entries hidden, the third entry becomes column 1. The
    // entries are copies: a change in the table shows after the next rebuild.
    for (int32_t i = 0; i < m_tableCount; ++i) {
        if (!table[i].visible)
            continue;
        m_columns.push_back(table[i]);
        InsertColumn(static_cast<int>(m_columns.size() - 1), ColumnText(table[i]), std::max(0, table[i].width),
                     table[i].rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
}

void CExplorerListCtrl::SortByColumn(int32_t index)
{
    SendMessage(LVM_SETSELECTEDCOLUMN, static_cast<WPARAM>(index));
    std::vector<IListNode*>* items = GetSortItems();
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size() || !items)
        return;
    m_sortKey = static_cast<uint32_t>(m_columns[static_cast<size_t>(index)].id);
    CHeaderCtrl header(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)));
    // Arrow 0 stands for ascending and 1 for descending; -1 goes to the columns that are not
    // sorted by.
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i)
        header.SetSortArrow(i, i == index ? (m_ascending ? 0 : 1) : -1);
    IListNodes* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        list = m_shownList;
    }
    if (!list)
        return;
    uint32_t key = 0;
    bool ascending = true;
    // The list remembers its last key and direction, so a view that shows an already sorted list
    // again does not start a new sort.
    if (list->GetSortState(key, ascending) && key == m_sortKey && ascending == m_ascending)
        return;
    list->SetSortState(m_sortKey, m_ascending);
    // Begin: the rows go until the sort has ended.
    if ((m_options & kSingleSelection) && !m_hasPendingSelect) {
        // The node is remembered and not its row, because the sort gives it another row. The
        // parent row yields null and leaves nothing pending.
        int sel = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (sel >= 0) {
            m_pendingSelect = NodeOfRow(sel);
            m_hasPendingSelect = m_pendingSelect != nullptr;
        }
    }
    // The rows go first: the list view clears selection and focus row by
    // row, which takes long over thousands of rows and nothing over none.
    // An empty list (a refill empties it) is not emptied again.
    if ((GetStyle() & LVS_OWNERDATA) && CListViewCtrl::GetItemCount() != 0)
        SetItemCountEx(0);
    // Item -1 addresses all rows at once.
    LVITEMW clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    StartSort(m_hWnd, kSortDone, kSortProgress);
}

LRESULT CExplorerListCtrl::OnSortDone(UINT, WPARAM, LPARAM, BOOL&)
{
    // Finish always reaches the visualiser.
    if (CVisualingThread* visualiser = GetModuleVisualiser(kModuleListSort))
        visualiser->Finish(u"", u"");
    if (IsSorting())
        return 0; // a newer sort runs; its own end comes later
    // The worker has cleared m_sorting and is about to end, so this wait is short.
    JoinSort();
    // Brings back the rows that SortByColumn took away.
    SetCount();
    Invalidate();
    ::InvalidateRect(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)), nullptr, TRUE);
    OnSortFinished();
    return 0;
}

LRESULT CExplorerListCtrl::OnSortProgress(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Progress messages may still be in the queue after their sort has ended or been cancelled;
    // they are dropped, so that they do not restart the display.
    if (!IsSorting() || IsSortCancelled())
        return 0;
    CVisualingThread* visualiser = GetModuleVisualiser(kModuleListSort);
    if (!visualiser)
        return 0;
    if (wParam == kSortBegin)
        visualiser->BeginProgress(0, 100, true);
    else if (wParam == kSortStatus)
        visualiser->SetStatus(SortStatus(), u"");
    else
        visualiser->StepProgress();
    return 0;
}

void SetColumnLayoutSaver(std::function<void()> saver)
{
    // There is one saver for all views: a new one replaces the old, and an empty function turns
    // saving off.
    g_columnLayoutSaver = std::move(saver);
}

LRESULT CExplorerListCtrl::OnListChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    SetRedraw(FALSE);
    // Reads the visibility and widths again from the table given last, so that table must still
    // exist.
    RebuildColumns(m_table, m_tableCount);
    SetRedraw(TRUE);
    Invalidate();
    if (g_columnLayoutSaver)
        g_columnLayoutSaver();
    return 0;
}

// ---- cells ----

LRESULT CExplorerListCtrl::OnGetDispInfo(NMLVDISPINFOW* info)
{
    LVITEMW& item = info->item;
    // An exception from a node must not pass into the list view that asked for the cell.
    try {
        bool parentRow = !m_noParentRow && item.iItem == 0;
        IListNode* node = parentRow ? nullptr : NodeOfRow(item.iItem);
        if (!parentRow && !node)
            return 0;
        if ((item.mask & LVIF_STATE) && item.iSubItem == 0 && m_checkBoxes) {
            item.stateMask |= LVIS_STATEIMAGEMASK;
            uint32_t type = node ? node->GetType() : 0;
            // State image 0 means no box, so check state 0 uses image 1 and check state 1 uses
            // image 2. The parent row and nodes that are neither file nor folder get no box.
            if (node && (type & (IListNode::kTypeFile | IListNode::kTypeFolder)))
                item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(node->GetCheckState() + 1));
            else
                item.state &= ~LVIS_STATEIMAGEMASK;
        }
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
            std::wstring text;
            if (parentRow)
                text = item.iSubItem == 0 ? L"..." : L"";
            else if (item.iSubItem >= 0 && static_cast<size_t>(item.iSubItem) < m_columns.size())
                text = ToWide(node->GetColumnText(static_cast<uint32_t>(m_columns[static_cast<size_t>(item.iSubItem)].id)));
            // One place is kept for the closing zero: a buffer of 260 characters takes at most 259
            // of the text.
            size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
            std::wmemcpy(item.pszText, text.data(), n);
            item.pszText[n] = L'\0';
        }
        if (item.mask & LVIF_IMAGE)
            item.iImage = parentRow ? nodeimage::kParentRow : node->GetIcon();
    } catch (...) {
        ShowErrorText(u"Unknown exception in 'ExplorerListView:OnGetDispInfo'", kExTrace);
    }
    return 0;
}

// ---- selection ----

void CExplorerListCtrl::UpdateSelection(bool force)
{
    // A direct call settles an update that was still waiting, so the timer and the pending entry
    // go first.
    KillTimer(m_hWnd, kSelectionTimer);
    pendingselection::Remove(this);
    m_selection.nodes.clear();
    IListNode* shown = GetShownNode();
    for (int row = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); row >= 0;
         row = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) {
        IListNode* node = NodeOfRow(row);
        // The parent row gives null, and the node whose content is shown does not count as
        // selected within itself.
        if (node && node != shown)
            m_selection.nodes.push_back(node);
    }
    auto count = static_cast<int32_t>(m_selection.nodes.size());
    bool broadcast = false;
    int32_t last = g_lastSelectionCount.load();
    // Going from 3 selected rows to 2 is broadcast here because of the count. Going from 0 to 1 is
    // not, as neither number is above 1; the check of the single node below reports that.
    if (force || count != last) {
        if (last > 1 || count > 1)
            broadcast = true;
        g_lastSelectionCount = count;
    }
    IListNode* single = count == 1 ? m_selection.nodes.front() : nullptr;
    if (single != m_singleSelected || force) {
        m_singleSelected = single;
        broadcast = true;
    }
    if (broadcast)
        BroadcastSelection(force);
}

void CExplorerListCtrl::BroadcastSelection(bool evenHidden)
{
    if (g_selectAllRunning.load())
        return;
    // The frame and the other views follow the view in front: rows of a
    // hidden view (refilled, or given the focus back after a dialog) are
    // not what is selected now.
    if (!evenHidden && !IsWindowVisible())
        return;
    // Two or more nodes are sent as a pointer to m_selection, one node as itself with this
    // window's handle, and none as null. m_selection is refilled by the next update, so a receiver
    // must copy what it wants to keep.
    if (m_selection.nodes.size() >= 2) {
        m_singleSelected = nullptr;
        Broadcast(WM_APP_NODES_SELECTED, reinterpret_cast<WPARAM>(&m_selection), 0);
    } else if (m_selection.nodes.size() == 1) {
        Broadcast(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(m_selection.nodes.front()),
                  reinterpret_cast<LPARAM>(m_hWnd));
    } else {
        Broadcast(WM_APP_NODES_SELECTED, 0, 0);
    }
}

// Setting the timer again under the same ID restarts it, so a run of quick changes ends in a
// single update.
void CExplorerListCtrl::SelectionLater(UINT ms)
{
    ::SetTimer(m_hWnd, kSelectionTimer, ms, nullptr);
    // A command that takes the selected node meanwhile settles it first.
    pendingselection::Add(this, [](void* self) { static_cast<CExplorerListCtrl*>(self)->UpdateSelection(false); });
}

LRESULT CExplorerListCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    if (wParam != kSelectionTimer) {
        handled = FALSE;
        return 0;
    }
    KillTimer(m_hWnd, kSelectionTimer);
    UpdateSelection(false);
    return 0;
}

LRESULT CExplorerListCtrl::OnFocus(UINT msg, WPARAM, LPARAM, BOOL& handled)
{
    if (msg == WM_SETFOCUS) {
        if (CListViewCtrl::GetItemCount() > 0 && !m_selection.nodes.empty())
            UpdateSelection(false);
    } else {
        // Forgetting the single node makes UpdateSelection see a change when the focus returns, so
        // that this view's node is announced again.
        m_singleSelected = nullptr;
    }
    // The colours of selected rows depend on the focus.
    Invalidate();
    handled = FALSE;
    return 0;
}

void CExplorerListCtrl::SetRowCheck(int32_t row, IListNode* node, int32_t state)
{
    node->SetCheckState(state, true);
    SelectItem(node, state);
    // This selection lives on the stack, so receivers must not keep the pointer beyond the
    // broadcast.
    CNodeSelection one;
    one.nodes.push_back(node);
    Broadcast(WM_APP_NODE_CHECKED, reinterpret_cast<WPARAM>(&one), state);
    RedrawItems(row, row);
}

void CExplorerListCtrl::SelectAll(bool flag)
{
    g_selectAllRunning = true;
    // Clears the flag on the early returns below and on an exception too; left set, it would
    // silence the selection broadcasts of all views.
    struct Reset {
        ~Reset() { g_selectAllRunning = false; }
    } reset;
    IListNodes* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        list = m_shownList;
    }
    // With check boxes the nodes are checked and the selected rows stay as they are. Just the 30
    // pixels at the left edge, where the boxes are, get repainted.
    if (m_checkBoxes) {
        if (!list)
            return;
        list->SetCheckState(flag ? 1 : 0, true);
        Broadcast(WM_APP_NODE_CHECKED, reinterpret_cast<WPARAM>(list), flag ? 1 : 0);
        CRect strip = GetClientRect();
        strip.right = strip.left + 30;
        ::InvalidateRect(m_hWnd, &strip, FALSE);
        return;
    }
    LVITEMW all{};
    all.stateMask = LVIS_SELECTED;
    all.state = LVIS_SELECTED;
    SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
    // The parent row is no node of the list, so it is taken out of the selection again.
    if (!m_noParentRow) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED;
        SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&none));
    }
    // Cleared by hand before the update: the guard acts at the end of the function, and until then
    // BroadcastSelection would send nothing.
    g_selectAllRunning = false;
    UpdateSelection(true);
}

void CExplorerListCtrl::OnKeyDown(const NMLVKEYDOWN* key)
{
    if (key->wVKey == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        SelectAll(true);
        return;
    }
    if (key->wVKey != VK_SPACE || !m_checkBoxes)
        return;
    // The latest selection may still be waiting for its timer, and the space key has to act on the
    // rows selected now.
    UpdateSelection(false);
    if (m_selection.nodes.empty())
        return;
    // The nodes are unchecked only if all of them are checked; two checked and one unchecked
    // become three checked.
    bool allChecked = std::all_of(m_selection.nodes.begin(), m_selection.nodes.end(),
                                  [](IListNode* n) { return n->GetCheckState() == 1; });
    int32_t state = allChecked ? 0 : 1;
    for (IListNode* n : m_selection.nodes) {
        n->SetCheckState(state, true);
        SelectItem(n, state);
    }
    Broadcast(WM_APP_NODE_CHECKED, reinterpret_cast<WPARAM>(&m_selection), state);
    Invalidate(FALSE);
}

void CExplorerListCtrl::OnItemActivate(int32_t row)
{
    if (m_noParentRow && m_noActivation)
        return;
    try {
        IListNode* node = nullptr;
        if (!m_noParentRow && row == 0) {
            // The parent row opens the parent of the shown node; at the top there is none and
            // nothing happens.
            IListNode* shown = GetShownNode();
            node = shown ? shown->GetParentNode() : nullptr;
        } else {
            node = NodeOfRow(row);
        }
        if (!node)
            return;
        // The selection is settled first, so that listeners know the selected node before they
        // hear of its activation.
        UpdateSelection(false);
        Broadcast(WM_APP_NODE_ACTIVATED, reinterpret_cast<WPARAM>(node), reinterpret_cast<LPARAM>(m_hWnd));
        // A node that is not a file is also opened, after its activation has been announced.
        if (!(node->GetType() & IListNode::kTypeFile))
            Broadcast(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(node), reinterpret_cast<LPARAM>(m_hWnd));
    } catch (...) {
        ShowErrorText(u"Error in CExplorerListCtrl::OnItemSelect", kExTrace);
    }
}

// ---- notifications ----

LRESULT CExplorerListCtrl::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    switch (n->code) {
    case LVN_GETDISPINFOW:
        return OnGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(lParam));
    case NM_CUSTOMDRAW:
        return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    case LVN_COLUMNCLICK: {
        int column = reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem;
        // A second click on the same column turns the direction round; another column takes over
        // the current direction.
        if (column == m_selectedColumn)
            m_ascending = !m_ascending;
        m_selectedColumn = column;
        SortByColumn(column);
        return 0;
    }
    case LVN_ITEMCHANGED: {
        if (m_options & kClickToggles)
            return 0;
        const auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
        // Item -1 means all rows lost their selection, which often comes just before a new one, so
        // the wait is longer here. The exclusive-or below is set only if the selected bit changed;
        // a move of the focus alone starts no update.
        if (lv->iItem == -1 && !(lv->uNewState & LVIS_SELECTED))
            SelectionLater(400);
        else if ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED)
            SelectionLater(100);
        return 0;
    }
    // An owner-data list reports a change to a whole range of rows with this one notice instead of
    // one for each row.
    case LVN_ODSTATECHANGED:
        if (!(m_options & kClickToggles))
            SelectionLater(200);
        return 0;
    case LVN_ITEMACTIVATE:
        OnItemActivate(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
        return 0;
    case LVN_KEYDOWN:
        OnKeyDown(reinterpret_cast<NMLVKEYDOWN*>(lParam));
        return 0;
    case NM_CLICK: {
        if (!m_checkBoxes)
            return 0;
        const auto* click = reinterpret_cast<NMITEMACTIVATE*>(lParam);
        LVHITTESTINFO hit{};
        hit.pt = click->ptAction;
        // The sub-item test finds the row under the pointer in whichever column was clicked.
        SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        bool onBox = (hit.flags & LVHT_ONITEMSTATEICON) != 0 || (m_options & kClickToggles);
        IListNode* node = hit.iItem >= 0 ? NodeOfRow(hit.iItem) : nullptr;
        // State 0 becomes 1, and every other state becomes 0.
        if (onBox && node && (node->GetType() & (IListNode::kTypeFile | IListNode::kTypeFolder)))
            SetRowCheck(hit.iItem, node, node->GetCheckState() == 0 ? 1 : 0);
        return 0;
    }
    default:
        handled = FALSE;
        return 0;
    }
}

LRESULT CExplorerListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* cd)
{
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Without these two flags the list view would not send the row and after-paint stages
        // handled below.
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT: {
        auto row = static_cast<int>(cd->nmcd.dwItemSpec);
        bool selected =
            (SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
        if (selected && ::GetFocus() == m_hWnd) {
            cd->clrText = kFocusSelText;
            cd->clrTextBk = kFocusSelBack;
        } else if (selected) {
            cd->clrText = kSelText;
            cd->clrTextBk = kSelBack;
        } else {
            cd->clrText = ::GetSysColor(COLOR_BTNTEXT);
            cd->clrTextBk = (row % 2) ? kOddRowBack : ::GetSysColor(COLOR_WINDOW);
        }
        // With these flags left set, the list view would paint its own system highlight in place
        // of the colours chosen above.
        if (selected)
            cd->nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
        return CDRF_NEWFONT;
    }
    case CDDS_POSTPAINT: {
        bool empty = false;
        std::u16string emptyText;
        {
            // The text is copied under the lock so that the painting below can run without holding
            // it.
            std::lock_guard<std::mutex> guard(m_listLock);
            empty = !m_inTransition && !IsSorting() && m_shownList && m_shownList->GetFiltered().empty();
            emptyText = m_emptyText;
        }
        if (empty && !emptyText.empty()) {
            CRect c = GetClientRect();
            // In a client area 400 high the band runs from 200 to 240, with 30 pixels free on
            // either side.
            RECT band{c.left + 30, c.Height() / 2, c.right - 30, c.Height() / 2 + 40};
            ::FillRect(cd->nmcd.hdc, &band, ::GetSysColorBrush(COLOR_WINDOW));
            CTextPainter painter(L"tahoma", 12, kEmptyTextColour, ::GetSysColor(COLOR_WINDOW));
            painter.DrawText(cd->nmcd.hdc, ToWide(emptyText), band, DT_CENTER | DT_WORDBREAK, true);
        }
        return CDRF_DODEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}
