#pragma once
// CExplorerWindow: the explorer view. A tool bar and the filter bar on a
// 24-pixel top row; below them the node tree on the left and, on the right,
// the list of the current node's children (the welcome view for "My
// Computer") above the properties pane. It follows the
// application data and the selection through the messenger, keeps the tool
// bar's command states in step with the selected node, swaps the two
// recover buttons as check marks come and go, and shows or hides the
// properties container by [general] "show_prop" and "show_prop_ff".
#include "app/Profile.h"
#include "framework/PaneContainer.h"
#include "framework/SplitterWindow.h"
#include "framework/UpdateUI.h"
#include "framework/WindowImpl.h"
#include "nodes/NodeUI.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ToolBarCtrl.h"
#include "ui/explorer/win32/ExplorerListWindow.h"
#include "ui/explorer/win32/ExplorerTreeWindow.h"
#include "ui/explorer/win32/FilterBar.h"
#include "ui/explorer/win32/PropertiesWindow.h"
#include "ui/explorer/win32/SystemViewWindow.h"

#include <string>

class CApplicationData;
class CNode;
class CNodes;

class CExplorerWindow : public CWindowImpl<CExplorerWindow>, public CUpdateUI {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisExplorerWindow", 0, COLOR_BTNFACE)

    static constexpr int kTopRow = 24;
    static constexpr int kTreeMinimum = 200;
    static constexpr int kPropertiesMinimum = 150;
    static constexpr uint32_t kGroups = kGroupNodeViews | kGroupData;
    // Data that arrive while the kernel is held fill the views on this
    // timer once it is free.
    static constexpr UINT_PTR kFillTimer = 1;
    static constexpr UINT kFillPollMs = 50;

    explicit CExplorerWindow(std::u16string section);
    ~CExplorerWindow() override;

    // The window, captioned "My Computer" (child, visible, clipping,
    // tool-window style).
    HWND Create(HWND parent, const RECT& rect);
    // Empties the welcome view, the list, the tree and the properties.
    void ClearViews();
    // Announces the checked files (flag 1) or none (flag 0) and swaps the
    // recover buttons.
    void UpdateSelectionStats(bool flag);

    CExplorerTreeWindow& GetTreePane() { return m_treePane; }
    CExplorerListWindow& GetListPane() { return m_listPane; }
    CFilterBar& GetFilterBar() { return m_filterBar; }
    CProperitesWindow& GetPropertiesPane() { return m_properties; }
    CSystemViewWindow& GetWelcomeView() { return m_welcome; }
    // The welcome view stands where the list does.
    bool IsWelcomeShown() const { return m_splitD.GetSplitterPane(0) == m_welcome.m_hWnd; }
    WCL::CToolBarCtrl& GetToolBar() { return m_toolBar; }
    CPaneContainer& GetPropertiesContainer() { return m_propsContainer; }
    CSplitterWindow& GetTreeSplitter() { return m_splitA; }
    CHorSplitterWindow& GetTopSplitter() { return m_splitC; }
    CHorSplitterWindow& GetListSplitter() { return m_splitD; }
    bool IsPropertiesShown() const { return m_splitD.GetSinglePaneMode() == SPLIT_PANE_NONE; }
    bool IsButtonHidden(UINT command);
    // Whether the first explorer window of the process placed its splitters.
    static bool SplittersPlaced();

    BEGIN_MSG_MAP(CExplorerWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_APP_NODE_OPEN, OnNodeOpen)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        MESSAGE_HANDLER(WM_APP_NODES_SELECTED, OnNodesSelected)
        MESSAGE_HANDLER(WM_APP_NODE_CHECKED, OnNodeChecked)
        MESSAGE_HANDLER(WM_APP_CHECKS_UPDATED, OnChecksUpdated)
        MESSAGE_HANDLER(WM_APP_SETTINGS_CHANGED, OnSettingsChanged)
        MESSAGE_HANDLER(WM_APP_PROPERTIES_PANE, OnPropertiesPane)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(kMsgTreeRowsChanged, OnTreeRowsChanged)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    // The tree's rows came, went or were renamed (CExplorerTreeCtrl::NotifyRowsChanged).
    static constexpr UINT kMsgTreeRowsChanged = WM_APP + 0x41;

    // The node commands' states as the nodes set them, on this window's table.
    class CCommandStates : public CUpdateUIBase {
    public:
        explicit CCommandStates(CUpdateUI& states) : m_states(states) {}
        void UIEnable(uint32_t command, bool enabled) override { m_states.UIEnable(command, enabled); }
        void UISetCheck(uint32_t command, int32_t check) override { m_states.UISetCheck(command, check != 0); }
        void UISetText(uint32_t, const std::u16string&) override {}
        void UISetDefault(uint32_t command, bool isDefault) override { m_states.UISetDefault(command, isDefault); }
        void UIUpdateToolBar(bool force) override { m_states.UIUpdateToolBar(force); }

    private:
        CUpdateUI& m_states;
    };

    // The tree's root and its children, "My Computer" opened and selected.
    void FillViews();
    void PlaceSplitters();
    void ShowProperties(bool show);
    bool ShowProp() const;
    bool ShowPropFf() const;
    void RecoverMarked();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodesSelected(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodeChecked(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChecksUpdated(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSettingsChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPropertiesPane(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnTreeRowsChanged(UINT, WPARAM, LPARAM, BOOL&);

    CSplitterWindow m_splitA;    // tree pane | splitter D
    CSplitterWindow m_splitB;    // tool bar | filter bar
    CHorSplitterWindow m_splitC; // splitter B above splitter A
    CHorSplitterWindow m_splitD; // list pane (or welcome view) above the properties container
    CPaneContainer m_propsContainer;
    CExplorerTreeWindow m_treePane;
    CExplorerListWindow m_listPane;
    CFilterBar m_filterBar;
    CProperitesWindow m_properties{u"properties"};
    CSystemViewWindow m_welcome;
    WCL::CToolBarCtrl m_toolBar;
    CCommandStates m_states{*this};
    CApplicationData* m_data = nullptr;
    std::u16string m_section;
    bool m_fileLike = false;
};
