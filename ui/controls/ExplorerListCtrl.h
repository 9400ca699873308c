#pragma once
// CExplorerListCtrl: a report list view of nodes with owner data. Rows ask
// their nodes for texts, icons and check marks; an optional "..." row leads
// to the parent; sorting runs on a thread of its own (CListSorting) while
// the window stays responsive; selection changes are broadcast through the
// messenger, coalesced by a timer. CNodeListView fills it from requests
// that its refill thread carries out.
//
// The parent reflects notifications (REFLECT_NOTIFICATIONS) to the list.
#include "app/CommandIds.h"
#include "app/VisualingThread.h"
#include "framework/ListViewCtrl.h"
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ListViewHeaderCtrl.h"
#include "ui/controls/NodeListSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The sorting part: one sort thread at a time per view, sorts of all views
// one after another; a cancel is shared by all views. The sort thread
// reports its progress through this object's own visualiser operations,
// which post it to the sorting window (the sort thread never waits for the
// window); the window passes it on to the list-sort module's visualiser.
class CListSorting : public CVisualingThread {
public:
    CListSorting();
    ~CListSorting() override;

    void BeginProgress(int32_t minimum, int32_t maximum, bool main) override;
    void StepProgress() override;
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& title, const std::u16string& text) override;

    virtual IListNode* GetItem(int32_t) { return nullptr; }
    virtual int32_t GetItemCount() { return 0; }
    virtual std::vector<IListNode*>* GetSortItems() { return nullptr; }
    virtual IListNode* GetShownNode() { return nullptr; }
    virtual void SelectItem(IListNode*, int32_t) {}

    // The test whether x comes before y under the running sort.
    bool Compare(IListNode* x, IListNode* y);
    bool IsSorting() const { return m_sorting.load(); }
    // Whether a cancel is pending for this view's sort.
    bool IsSortCancelled() const;
    // Cancels every running sort and waits for this view's to end.
    void CancelSortAndWait();
    static uint64_t ComparisonCount();

protected:
    // Starts the sort of the vector on its thread; `done` is posted to the
    // window when it has ended (Finish), progress as `progress` messages
    // (wParam: kSortBegin, kSortStep, kSortStatus).
    void StartSort(HWND window, UINT done, UINT progress);
    void JoinSort();
    std::u16string SortStatus();
    enum : WPARAM { kSortBegin = 0, kSortStep = 1, kSortStatus = 2 };

    bool m_ascending = true;
    int32_t m_selectedColumn = 0;
    uint32_t m_sortKey = nodecolumn::kPlainName;

private:
    void SortThread();
    void PostToWindow(UINT msg, WPARAM w);
    std::atomic<HWND> m_sortWindow{nullptr};
    UINT m_progressMessage = 0;
    UINT m_doneMessage = 0;
    std::mutex m_statusLock;
    std::u16string m_status;
    std::mutex m_threadLock; // guards m_thread against two joiners
    std::thread m_thread;
    std::atomic<bool> m_sorting{false};
    std::atomic<bool> m_cancel{false};
};

class CExplorerListCtrl : public CWindowImpl<CExplorerListCtrl, CListViewCtrl>, public CListSorting {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisExplorerList", WC_LISTVIEWW)

    enum : uint32_t {
        kNoParentRow = 0x1,
        kCheckBoxes = 0x2,
        kNoActivation = 0x4,
        kSingleSelection = 0x8,
        kClickToggles = 0x10,
    };
    static constexpr UINT kSelectionTimer = 5;
    static constexpr COLORREF kEmptyTextColour = RGB(160, 160, 160);

    CExplorerListCtrl() = default;
    ~CExplorerListCtrl() override;

    HWND Create(HWND parent, const RECT& rect, uint32_t options, DWORD extraStyles, uint32_t listenMask,
                uint32_t sendMask);
    virtual void ResetView();
    virtual void Clear();
    virtual void SortByColumn(int32_t index);
    // Reads the selected rows and announces them when they changed, or
    // anyway when forced. A list out of sight announces nothing unless
    // forced: its view, shown again, announces it (forced, as it is not
    // visible yet while it is told it will be).
    void UpdateSelection(bool force);
    void SelectAll(bool flag);

    const CNodeSelection& Selection() const { return m_selection; }
    const std::vector<sNodeColumn>& ShownColumns() const { return m_columns; }
    bool HasParentRow() const { return !m_noParentRow; }
    int32_t SelectedColumn() const { return m_selectedColumn; }
    bool Ascending() const { return m_ascending; }
    // The node a row shows (null for the "..." row and rows past the end).
    IListNode* NodeOfRow(int32_t row);

    BEGIN_MSG_MAP(CExplorerListCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_SETFOCUS, OnFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnFocus)
        MESSAGE_HANDLER(kSortDone, OnSortDone)
        MESSAGE_HANDLER(kSortProgress, OnSortProgress)
        MESSAGE_HANDLER(WM_APP_LIST_CHANGED, OnListChanged)
    END_MSG_MAP()

protected:
    static constexpr UINT kSortDone = WM_APP + 0x301;
    static constexpr UINT kRefillDone = WM_APP + 0x302;
    static constexpr UINT kSortProgress = WM_APP + 0x303; // wParam kSortBegin, kSortStep, kSortStatus

    // Announces to the send group; a host may pass the payloads on in its own terms.
    virtual void Broadcast(UINT msg, WPARAM w, LPARAM l);
    void BroadcastSelection(bool evenHidden);
    // Announces the selection after a pause (a burst of changes gives one).
    void SelectionLater(UINT ms);
    void SetRowCheck(int32_t row, IListNode* node, int32_t state);
    void RebuildColumns(sNodeColumn* table, int32_t count);
    void SetCount();
    void SetRedraw(BOOL on);
    virtual void OnSortFinished() {}

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnFocus(UINT msg, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnSortDone(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSortProgress(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnListChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDispInfo(NMLVDISPINFOW* info);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* cd);
    void OnItemActivate(int32_t row);
    void OnKeyDown(const NMLVKEYDOWN* key);

    uint32_t m_options = 0;
    uint32_t m_listenMask = 0;
    uint32_t m_sendMask = 0;
    bool m_noParentRow = true;
    bool m_noActivation = false;
    bool m_checkBoxes = false;
    CListViewHeaderCtrl m_header;
    std::vector<sNodeColumn> m_columns;
    sNodeColumn* m_table = nullptr;
    int32_t m_tableCount = 0;
    std::u16string m_emptyText;
    CNodeSelection m_selection;
    IListNode* m_singleSelected = nullptr;
    // The shown list and node: swapped by the refill thread under the lock.
    std::mutex m_listLock;
    IListNodes* m_shownList = nullptr;
    IListNode* m_shownNode = nullptr;
    std::atomic<bool> m_inTransition{false};
    IListNode* m_pendingSelect = nullptr;
    bool m_hasPendingSelect = false;
};

// Called after the user changed the columns of a view (the header's menu,
// "Choose Columns"): the owner of the column sets saves them.
void SetColumnLayoutSaver(std::function<void()> saver);

class CNodeListView : public CExplorerListCtrl {
public:
    ~CNodeListView() override;

    IListNode* GetItem(int32_t index) override;
    int32_t GetItemCount() override;
    std::vector<IListNode*>* GetSortItems() override;
    IListNode* GetShownNode() override;
    void SelectItem(IListNode* node, int32_t state) override;
    void Clear() override;

    // Selects the node's row; during a sort, once the sort has ended.
    void SelectNode(IListNode* node);
    void Enable(bool flag);

    BEGIN_MSG_MAP(CNodeListView)
        MESSAGE_HANDLER(WM_CREATE, OnCreateView)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_NODE_OPEN, OnShowRequest)
        MESSAGE_HANDLER(WM_APP_SHOW_NODES, OnShowRequest)
        MESSAGE_HANDLER(kRefillDone, OnRefillDone)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        COMMAND_ID_HANDLER(ID_SELECT_ALL, OnSelectAllCommand)
        COMMAND_ID_HANDLER(ID_CLEAR_SELECTION, OnSelectAllCommand)
        CHAIN_MSG_MAP(CExplorerListCtrl)
    END_MSG_MAP()

protected:
    void OnSortFinished() override;

private:
    void RefillThread();
    void StopRefill();
    LRESULT OnCreateView(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnShowRequest(UINT msg, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnRefillDone(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnSelectAllCommand(WORD, WORD id, HWND, BOOL&);

    // How long the refill waits before it asks a busy node again.
    static constexpr int kBusyRetryMs = 40;

    std::deque<IListNode*> m_nodeQueue;
    std::deque<IListNodes*> m_listQueue;
    bool m_refillPending = false;
    bool m_stop = false;
    std::condition_variable m_refillEvent;
    std::thread m_refill;
    POINT m_lastMenuPoint{0, 0};
};
