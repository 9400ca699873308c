#pragma once
// CSearchResWindow: the view of one finished search, shown as a tab of the
// document container. A tool bar ("tlbsrchview") and a filter bar over the
// list of the nodes every search target found, with a "Search Details"
// pane below summing up the criteria. The window owns the search record it
// shows and deletes it with itself.
//
// All result views share the messenger group of their filter bars: each
// view takes only what its own bar applies, so one view's filter never
// changes another's rows.
#include "framework/PaneContainer.h"
#include "framework/SplitterWindow.h"
#include "framework/WindowImpl.h"
#include "nodes/FileFilter.h"
#include "nodes/Nodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/PropertyListCtrl.h"
#include "ui/controls/ToolBarCtrl.h"
#include "ui/explorer/win32/ExplorerListWindow.h"
#include "ui/explorer/win32/FilterBar.h"

#include <cstdint>
#include <memory>
#include <string>

class CPropertyItem;
class CSearchOptions;
class CTabViewsCtrl;

// The result list: the explorer list with a column set of its own.
class CSearchResultList : public CExplorerNodeList {
public:
    void SetColumnTable(sNodeColumn* table, int32_t count) { RebuildColumns(table, count); }
};

class CSearchResWindow : public CWindowImpl<CSearchResWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisSearchResults", 0, COLOR_BTNFACE)

    static constexpr int kTabImage = 5;
    static constexpr int kTopRow = 24;
    static constexpr int kDetailsHeight = 300;
    // The data (16), the node resets (256) and the filter bars (1024).
    static constexpr uint32_t kGroups = kGroupData | kGroupDocuments | kGroupSearchResults;

    CSearchResWindow();
    ~CSearchResWindow() override;

    // Creates the window hidden; the record (owned from now on) replaces
    // any earlier one, and the window is filled from it.
    HWND Create(HWND parent, CSearchOptions* options, std::unique_ptr<CSearchOptions> record);
    void SetTabs(CTabViewsCtrl* tabs) { m_tabs = tabs; }

    void FillSearchDetails();
    void ApplyFilter(const CFileFilter& filter);
    void ClearResults();
    void SendSelectionStats(bool flag);

    CSearchOptions* GetRecord() const { return m_record.get(); }
    CNodes& GetResults() { return m_results; }
    CFilterBar& GetFilterBar() { return m_filterBar; }
    WCL::CToolBarCtrl& GetToolBar() { return m_toolBar; }
    CSearchResultList& GetList() { return m_list; }
    CPropertyListCtrl& GetDetailsList() { return m_details; }
    const CPropertyItem* GetDetails() const { return m_detailsRoot.get(); }
    CHorSplitterWindow& GetSplitter() { return m_splitter; }
    bool AreDetailsShown() const { return m_detailsShown; }

    BEGIN_MSG_MAP(CSearchResWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_APP_APPLY_FILTER, OnApplyFilter)
        MESSAGE_HANDLER(WM_APP_NODE_RESET, OnNodeReset)
        MESSAGE_HANDLER(WM_APP_NODE_CHECKED, OnNodeChecked)
        MESSAGE_HANDLER(kMsgRefill, OnRefill)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    static constexpr UINT kMsgRefill = WM_USER + 0x161;

    void BuildToolBar();
    void ShowDetails(bool show);
    void ShowRows();
    void Redraw();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnDataChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnApplyFilter(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodeReset(UINT, WPARAM wParam, LPARAM, BOOL&);
    // True when the node is top or lies below it.
    static bool LiesIn(const CNode* node, const CNode* top);
    LRESULT OnNodeChecked(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefill(UINT, WPARAM, LPARAM, BOOL&);

    std::unique_ptr<CSearchOptions> m_record;
    CSearchOptions* m_options = nullptr; // the container's, not owned
    CNodes m_results;
    std::unique_ptr<CPropertyItem> m_detailsRoot;
    bool m_detailsShown = true;
    CTabViewsCtrl* m_tabs = nullptr;

    CFilterBar m_filterBar;
    WCL::CToolBarCtrl m_toolBar;
    CHorSplitterWindow m_splitter;
    CSearchResultList m_list;
    CPaneContainer m_detailsPane;
    CPropertyListCtrl m_details;
};
