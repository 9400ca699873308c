/*
 * Fills a list view with a node's children, or with a ready list, without the window waiting for
 * the node. A request message queues the node or list and hides the rows. The refill thread stops
 * any sort, reads the newest request outside the lock, publishes the result under m_listLock and
 * posts kRefillDone. The window then sets up the columns, sorts and sets the row count. While
 * m_inTransition is set the row getters report nothing, and a selection asked for during a sort is
 * carried out when it ends.
 */
#include "ui/controls/ExplorerListCtrl.h"

#include "app/CommandIds.h"
#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "ui/controls/ShellUtilities.h"

namespace {
std::atomic<bool> g_nodeViewsEnabled{true};
}

CNodeListView::~CNodeListView()
{
    // Repeats the shutdown of OnDestroy for a view that did not get WM_DESTROY; after an earlier
    // stop there is no joinable thread left. A std::thread destroyed while joinable would end the
    // program.
    StopRefill();
    CancelSortAndWait();
}

void CNodeListView::StopRefill()
{
    {
        // The flag is set under the lock so the thread cannot miss it between testing its
        // condition and going to sleep. The lock is released before the join, because the thread
        // needs it to wake and leave.
        std::lock_guard<std::mutex> guard(m_listLock);
        m_stop = true;
    }
    m_refillEvent.notify_all();
    if (m_refill.joinable())
        m_refill.join();
}

LRESULT CNodeListView::OnCreateView(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    LRESULT r = OnCreate(msg, wParam, lParam, handled);
    if (r == -1)
        return r;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        // A window may be created again after OnDestroy. Without this reset the new thread would
        // find m_stop still true and return at once.
        m_nodeQueue.clear();
        m_listQueue.clear();
        m_refillPending = false;
        m_stop = false;
    }
    m_refill = std::thread([this] {
        framework::GuardedCall([this] {
            RefillThread();
            return 0;
        },
                               1);
    });
    return r;
}

LRESULT CNodeListView::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    StopRefill();
    CancelSortAndWait();
    handled = FALSE;
    return 0;
}

void CNodeListView::RefillThread()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    std::unique_lock<std::mutex> lock(m_listLock);
    for (;;) {
        m_refillEvent.wait(lock, [this] { return m_stop || m_refillPending; });
        if (m_stop)
            return;
        if (m_nodeQueue.empty() && m_listQueue.empty()) {
            m_refillPending = false;
            continue;
        }
        // The shown list is about to go: no sort may still work in it.
        lock.unlock();
        // GetSortItems takes m_listLock, so a sort that reached it while this thread waited with
        // the lock held could never end.
        CancelSortAndWait();
        lock.lock();
        // The lock was released for a while, so a stop may have come in; the same test follows the
        // node's work below.
        if (m_stop)
            return;
        // Only the last request counts; node requests go before list requests.
        IListNode* node = nullptr;
        // With nodes A and B and list L queued, the loops end with L and no node; with A and B
        // alone they end with B and nodeRequest set.
        IListNodes* list = nullptr;
        bool nodeRequest = false;
        while (!m_nodeQueue.empty()) {
            node = m_nodeQueue.front();
            m_nodeQueue.pop_front();
            nodeRequest = true;
        }
        while (!m_listQueue.empty()) {
            list = m_listQueue.front();
            m_listQueue.pop_front();
            node = nullptr;
            nodeRequest = false;
        }
        // The node's work runs outside the lock: the window never waits for it.
        lock.unlock();
        std::u16string emptyText;
        bool busy = false;
        try {
            if (nodeRequest && node) {
                list = node->GetChildrenNow(busy);
                if (!busy)
                    emptyText = node->GetEmptyViewText();
            }
        } catch (...) {
            // A node that throws is shown as having no list, and it is not asked again.
            framework::ReportException(std::current_exception());
            list = nullptr;
            busy = false;
        }
        lock.lock();
        if (m_stop)
            return;
        if (busy && m_nodeQueue.empty() && m_listQueue.empty()) {
            // A worker holds the nodes: the request is asked again shortly,
            // never shown as an empty list.
            m_nodeQueue.push_back(node);
            // The node just put back makes the queue 1 long, so only a size above 1 means a newer
            // node request; that, a list request or a stop ends the pause early.
            m_refillEvent.wait_for(lock, std::chrono::milliseconds(kBusyRetryMs),
                                   [this] { return m_stop || m_nodeQueue.size() > 1 || !m_listQueue.empty(); });
            // m_refillPending is still true, so the wait at the top of the loop passes at once.
            continue;
        }
        if (!m_nodeQueue.empty() || !m_listQueue.empty())
            continue; // a newer request came meanwhile: only the last is carried out
        // Worked out before m_shownNode is overwritten. A list request has no node and counts as a
        // change of kind, as does the first node after one.
        bool kindChanged = !m_shownNode || !node || m_shownNode->GetType() != node->GetType();
        // A list request leaves the text of the last node request in place.
        if (nodeRequest)
            m_emptyText = emptyText;
        m_shownNode = node;
        m_shownList = list;
        m_refillPending = false;
        HWND wnd = m_hWnd;
        // Posted rather than sent: the lock is held here and OnRefillDone takes it on the window's
        // thread, so a send would leave both waiting for each other.
        if (wnd)
            ::PostMessageW(wnd, kRefillDone, kindChanged ? 1 : 0, 0);
    }
}

LRESULT CNodeListView::OnShowRequest(UINT msg, WPARAM wParam, LPARAM, BOOL&)
{
    // A null request empties the view. The sort is stopped first because it works in the list that
    // is about to be let go.
    if (!wParam) {
        CancelSortAndWait();
        {
            std::lock_guard<std::mutex> guard(m_listLock);
            m_shownList = nullptr;
            m_shownNode = nullptr;
        }
        m_selection.nodes.clear();
        if (GetStyle() & LVS_OWNERDATA)
            SetItemCountEx(0);
        Invalidate();
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        if (msg == WM_APP_NODE_OPEN)
            m_nodeQueue.push_back(reinterpret_cast<IListNode*>(wParam));
        else
            m_listQueue.push_back(reinterpret_cast<IListNodes*>(wParam));
        m_refillPending = true;
        // From here until OnRefillDone, GetItem returns null and GetItemCount 0, so no row of the
        // outgoing list is used while the thread replaces it.
        m_inTransition = true;
    }
    // The refill thread starts at once: emptying the list takes the window a while.
    m_refillEvent.notify_all();
    if (GetStyle() & LVS_OWNERDATA)
        SetItemCountEx(0);
    return 0;
}

LRESULT CNodeListView::OnRefillDone(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    IListNode* node = nullptr;
    bool hasList = false, listEmpty = true;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        // If B is requested after A's message was posted but before it is handled, A's message
        // ends here and B's own message shows the rows.
        if (m_refillPending || !m_nodeQueue.empty() || !m_listQueue.empty())
            return 0; // a newer request is on its way
        m_inTransition = false;
        node = m_shownNode;
        hasList = m_shownList != nullptr;
        listEmpty = !hasList || m_shownList->GetFiltered().empty();
    }
    m_selection.nodes.clear();
    m_singleSelected = nullptr;
    // No row of an earlier list is held now: what the model kept of deleted
    // nodes may go.
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        if (m_shownList)
            m_shownList->ReleaseDeadRows(m_shownNode);
    }
    int32_t count = 0;
    sNodeColumn* table = node ? node->GetColumns(count) : nullptr;
    if (table && count > 0) {
        // A new kind first loses the old columns, which leaves m_columns empty for the next test
        // to fill. Nodes of the same kind keep the columns they have.
        if (wParam)
            RebuildColumns(nullptr, 0);
        if (m_columns.empty())
            RebuildColumns(table, count);
    }
    if (!hasList) {
        SetCount();
        Invalidate();
        return 0;
    }
    // Without columns or rows the index is -1. A selected column that the new table lacks falls
    // back to the first: 5 with three columns gives 0.
    int32_t index = m_columns.empty() || listEmpty ? -1
                    : m_selectedColumn < 0 || static_cast<size_t>(m_selectedColumn) >= m_columns.size()
                        ? 0
                        : m_selectedColumn;
    SortByColumn(index);
    // A sort that began sets the count when it ends; the rows would only
    // go again at its start.
    if (!IsSorting())
        SetCount();
    Invalidate();
    return 0;
}

IListNode* CNodeListView::GetItem(int32_t index)
{
    // The index counts entries of the filtered list, not rows of the window, so the "..." row is
    // not included. During a sort the vector is being reordered in place and is not read.
    if (m_inTransition || IsSorting() || index < 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_listLock);
    if (!m_shownList)
        return nullptr;
    std::vector<IListNode*>& v = m_shownList->GetFiltered();
    return static_cast<size_t>(index) < v.size() ? v[static_cast<size_t>(index)] : nullptr;
}

int32_t CNodeListView::GetItemCount()
{
    if (m_inTransition || IsSorting())
        return 0;
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_shownList ? static_cast<int32_t>(m_shownList->GetFiltered().size()) : 0;
}

std::vector<IListNode*>* CNodeListView::GetSortItems()
{
    std::lock_guard<std::mutex> guard(m_listLock);
    // The pointer is used after the lock is released. It stays usable because both the refill
    // thread and a null request cancel the sort before they replace the shown list.
    return m_shownList ? &m_shownList->GetFiltered() : nullptr;
}

IListNode* CNodeListView::GetShownNode()
{
    if (m_inTransition)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_shownNode;
}

void CNodeListView::SelectItem(IListNode* node, int32_t state)
{
    std::lock_guard<std::mutex> guard(m_listLock);
    // Checks are passed on only when a list is shown without a node. State 1 checks the entry;
    // other values uncheck it.
    if (!m_shownNode && m_shownList && node)
        m_shownList->SetChecked(node, state == 1);
}

void CNodeListView::Clear()
{
    CExplorerListCtrl::Clear();
    std::lock_guard<std::mutex> guard(m_listLock);
    m_shownNode = nullptr;
}

void CNodeListView::SelectNode(IListNode* node)
{
    if (m_inTransition)
        return;
    if (IsSorting()) {
        // Never wait for the sort here: select when it has ended.
        m_pendingSelect = node;
        m_hasPendingSelect = true;
        return;
    }
    int32_t found = -1;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        if (!m_shownList)
            return;
        std::vector<IListNode*>& v = m_shownList->GetFiltered();
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == node) {
                found = static_cast<int32_t>(i);
                break;
            }
    }
    if (found < 0)
        return;
    // The "..." row, when present, is row 0, so entry 0 is then row 1.
    int row = found + (m_noParentRow ? 0 : 1);
    // Sent after the lock is released: the notifications come back to this thread, and a handler
    // that calls GetItem would lock the same non-recursive mutex again.
    SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void CNodeListView::OnSortFinished()
{
    if (m_hasPendingSelect) {
        // Cleared before the call, because SelectNode sets it again if another sort is already
        // running.
        m_hasPendingSelect = false;
        IListNode* node = m_pendingSelect;
        m_pendingSelect = nullptr;
        SelectNode(node);
    }
    IListNode* shown = GetShownNode();
    if (!m_noParentRow && shown && (shown->GetType() & IListNode::kTypeFolder)) {
        // A drive's root folder stands for its drive.
        IListNode* drive = shown->GetRootFolderDrive();
        Broadcast(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(drive ? drive : shown),
                  reinterpret_cast<LPARAM>(m_hWnd));
    }
}

void CNodeListView::Enable(bool flag)
{
    g_nodeViewsEnabled = flag;
    EnableWindow(flag);
}

LRESULT CNodeListView::OnSelectAllCommand(WORD, WORD id, HWND, BOOL&)
{
    SelectAll(id == ID_SELECT_ALL);
    return 0;
}

LRESULT CNodeListView::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    IListNodes* list = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        list = m_shownList;
    }
    if ((m_options & kNoActivation) || !list || m_inTransition)
        return 0;
    UpdateSelection(false);
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // For a menu opened from the keyboard, the place is just below the label of the selected row.
    // With no selection (-1), with row 0 or without a rectangle, the last menu position is used.
    if (lParam == -1) {
        int row = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        RECT r{};
        // LVM_GETITEMRECT reads from left which part of the row is wanted, then overwrites it with
        // the result.
        r.left = LVIR_LABEL;
        if (row > 0 && SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
            pt = POINT{r.left, r.bottom};
            ::ClientToScreen(m_hWnd, &pt);
        } else {
            pt = m_lastMenuPoint;
        }
    }
    m_lastMenuPoint = pt;
    HMENU menu = ::CreatePopupMenu();
    if (!menu)
        return 0;
    // Destroys the menu on each way out, also when a node's BuildContextMenu throws.
    struct MenuGuard {
        HMENU m;
        ~MenuGuard() { ::DestroyMenu(m); }
    } guard{menu};
    if (m_selection.nodes.size() == 1)
        m_selection.nodes.front()->BuildContextMenu(menu);
    if (list->IsFileList() && CListViewCtrl::GetItemCount() > 0) {
        bool hasChecked = list->HasChecked(), allChecked = list->AllChecked();
        if (MenuHasCommand(menu, ID_PROPERTIES)) {
            if (hasChecked)
                InsertMenuItemNear(menu, ID_CLEAR_SELECTION, L"Clear Selection", ID_PROPERTIES, true);
            if (!allChecked)
                InsertMenuItemNear(menu, ID_SELECT_ALL, L"Select All", ID_PROPERTIES, true);
            InsertMenuItemNear(menu, 0, L"", ID_PROPERTIES, true);
        } else {
            // Without "Properties" they go last.
            if (::GetMenuItemCount(menu) > 0)
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            if (!allChecked)
                ::AppendMenuW(menu, MF_STRING, ID_SELECT_ALL, L"Select All");
            if (hasChecked)
                ::AppendMenuW(menu, MF_STRING, ID_CLEAR_SELECTION, L"Clear Selection");
        }
    }
    // The record lives on the stack and the menu is destroyed on return, so receivers may use
    // either only until then.
    sPopupMenu record{menu, m_hWnd, 0, pt.x, pt.y};
    GetAppMessenger().Send(WM_APP_POPUP_MENU, m_sendMask | kGroupNodeViews, reinterpret_cast<WPARAM>(&record), 0);
    return 0;
}
