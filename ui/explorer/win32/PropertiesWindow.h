#pragma once
// CProperitesWindow: the pane under the explorer's list that shows the
// properties of the selection as a grid of name, value and description:
// one node's own property tree, or the summary of several nodes. It
// rebuilds its rows 50 ms after the selection settles, so a quick series
// of selections builds once, and keeps which groups the user expanded in
// [wnd_explorer] under the tree's key. Rows are built only while the
// kernel lock is free (the timer tries again until it is), so they never
// show what a node gives while a worker holds it; a restore builds the rows
// of its disk, or of a node on it, again.
//
// Selections arrive as pointers that may go before the timer fires (a list
// of several nodes is often the sender's temporary): the pane keeps each
// node with its serial, copies a list's nodes, and builds only from those
// that still live.
#include "app/Profile.h"
#include "framework/WindowImpl.h"
#include "nodes/PropertyItem.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/PropertyListCtrl.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CNode;
class CNodes;

class CProperitesWindow : public CWindowImpl<CProperitesWindow>, public CSection {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisPropertiesPane", 0, COLOR_WINDOW)

    static constexpr UINT_PTR kRebuildTimer = 4;
    static constexpr UINT kRebuildDelayMs = 50;
    // The node views' selections and the data. Not the devices view's own
    // group: that view is never shown beside this pane, and what its tree
    // and bars select while hidden is not the selection of the view in front
    // (it hands its selection to the node views while it is shown).
    static constexpr uint32_t kGroups = kGroupNodeViews | kGroupData | kGroupRestored;

    explicit CProperitesWindow(std::u16string section = u"properties");
    ~CProperitesWindow() override;

    HWND Create(HWND parent, const RECT& rect);
    // Stops a pending rebuild, empties the grid, saves and drops the shown
    // tree and forgets the shown node and list.
    void Clear();
    // The timer's work: the pending node's or list's rows.
    void RebuildProperties();

    CPropertyListCtrl& GetGrid() { return m_grid; }
    CPropertyItem* GetRootItem() const { return m_root.get(); }
    // How many times rows were built (the 50 ms coalescing shows in it).
    int GetBuildCount() const { return m_builds; }

    BEGIN_MSG_MAP(CProperitesWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        MESSAGE_HANDLER(WM_APP_NODES_SELECTED, OnNodesSelected)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_APP_PARTITION_RESTORED, OnPartitionRestored)
        MESSAGE_HANDLER(WM_APP_SETTINGS_CHANGED, OnSettingsChanged)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    using NodeRef = std::pair<CNode*, uint64_t>;

    static CNode* Live(const NodeRef& ref);
    void DeleteRows();
    void SaveAndDropRoot();
    void StartTimer();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodesSelected(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnPartitionRestored(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnSettingsChanged(UINT, WPARAM wParam, LPARAM, BOOL&);

    CPropertyListCtrl m_grid;
    NodeRef m_shownNode{nullptr, 0};
    NodeRef m_pendingNode{nullptr, 0};
    // A list is kept as copies of its nodes; "shown" only says one is.
    bool m_listShown = false;
    bool m_listPending = false;
    std::vector<NodeRef> m_pendingList;
    std::unique_ptr<CPropertyItem> m_root;
    int m_builds = 0;
};
