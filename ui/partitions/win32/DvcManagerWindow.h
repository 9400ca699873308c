#pragma once
// CDvcManagerWindow: the device-and-partition view "Korvelis", the main
// frame's client, where the user manages partitions. The devices tree in
// the upper pane and a scrolling list of disk bars in the lower pane show
// the data storage devices and their partitions; a tool bar above both and
// a context menu offer the partition commands.
//
// The view owns the partition actions' option set. Every command first
// makes the node selected in the tree or the bars its target and runs it
// (a processing dialog; nothing on disk changes here). It talks to the
// frame, the tree and the bars only through the messenger.
#include "ui/controls/ToolBarCtrl.h"
#include "ui/controls/AppMessenger.h"
#include "framework/PaneContainer.h"
#include "framework/SplitterWindow.h"
#include "framework/WindowImpl.h"
#include "ui/partitions/ViewCommands.h"
#include "ui/partitions/win32/DevicesTreeCtrl.h"
#include "ui/partitions/win32/LayoutListCtrl.h"
#include "ui/partitions/win32/NodeRef.h"

#include <memory>

class CApplicationData;
class CDeviceManagerOptions;

class CDvcManagerWindow : public CWindowImpl<CDvcManagerWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisDeviceView", CS_DBLCLKS, COLOR_BTNFACE)

    static constexpr uint32_t kGroups = kGroupPartitionView | kGroupData | kGroupPartitionParts | kGroupRestored;
    static constexpr int kToolBarHeight = 24;
    static constexpr int kRowHeight = 56;

    CDvcManagerWindow();
    ~CDvcManagerWindow() override;

    // A child of the frame (child, visible, clipping, tool-window style).
    HWND Create(HWND parent, const RECT& rect);
    HWND CreateView(HWND parent) { return Create(parent, CRect(0, 0, 0, 0)); }

    CDevicesTreeCtrl& GetTree() { return m_tree; }
    CLayoutListCtrl& GetBarList() { return m_bars; }
    WCL::CToolBarCtrl& GetToolBar() { return m_toolBar; }
    CHorSplitterWindow& GetSplitter() { return m_splitter; }
    CPaneContainer& GetPaneContainer() { return m_pane; }
    CDeviceManagerOptions* GetOptions() const { return m_options.get(); }
    CApplicationData* GetData() const { return m_data; }
    // The selection while it lives (kernel lock held), and its reference.
    CNode* GetSelectedNode() const { return m_selected.Live(); }
    const sNodeRef& GetSelection() const { return m_selected; }
    // What the menu and the buttons were last decided by.
    const partview::sSelectionFacts& GetSelectionFacts() const { return m_facts; }
    bool IsButtonEnabled(UINT command);
    bool IsButtonHidden(UINT command);

    BEGIN_MSG_MAP(CDvcManagerWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        MESSAGE_HANDLER(WM_APP_CONTEXT_MENU, OnContextMenu)
        MESSAGE_HANDLER(WM_APP_PARTITION_RESTORED, OnPartitionRestored)
        MESSAGE_HANDLER(WM_APP_DEVICE_REFRESH, OnDeviceRefresh)
        COMMAND_ID_HANDLER(CPaneContainer::kCloseCommand, OnPaneClose)
        COMMAND_RANGE_HANDLER(4500, 4600, OnViewCommand)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

    // The tree and the disk bars made again from the device list (a device
    // joined it: an array assembled, an image opened).
    void Refill();

private:
    enum : UINT_PTR { kTimerRefill = 1, kTimerSelection = 2, kTimerMenu = 3 };
    void DropData();
    // Takes a node announced as selected (the sender vouches for it).
    void Select(CNode* node);
    // No selection, no target, the selection's buttons off.
    void ForgetSelection();
    // Reads the selection's facts and sets the buttons; false when the
    // kernel lock was not free (a retry is scheduled).
    bool ApplySelection();
    // Applies a selection that waits for the kernel lock (the caller holds it).
    static void SettleSelection(void* self);
    void EnableButton(UINT command, bool enabled);
    // The tool bar button's TBSTATE_ bits (0 without the button).
    BYTE ButtonState(UINT command);
    void ShowOverlay(CNode* node);
    // The known node behind a pointer that may be stale (posted messages):
    // its tree row's reference, or an empty one.
    sNodeRef KnownNode(CNode* node) const;
    void ShowContextMenu(const sNodeRef& node, POINT screen);
    // The commands (DvcManagerCommands.cpp).
    void RunCommand(UINT id);
    void RunOptions();
    void DeleteSelected();
    bool TargetSelection();
    // The question before a new partition table is written; true on Yes.
    bool ConfirmInitialize();
    bool ConfirmFormat();
    // The name the tree shows for the selected node (true) or the action's
    // target (false); "" without one.
    std::u16string VolumeNameOf(bool selected);
    // "All data on this volume [NAME] will be lost." under the caption; Yes
    // goes on. Nothing to name, nothing to ask.
    bool ConfirmVolumeLoss(const wchar_t* caption, const std::u16string& name);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPartitionRestored(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceRefresh(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaneClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnViewCommand(WORD, WORD, HWND, BOOL&);

    CPaneContainer m_pane;
    CHorSplitterWindow m_splitter;
    CLayoutListCtrl m_bars;
    CDevicesTreeCtrl m_tree;
    WCL::CToolBarCtrl m_toolBar;
    CApplicationData* m_data = nullptr;
    std::unique_ptr<CDeviceManagerOptions> m_options;
    sNodeRef m_selected;
    partview::sSelectionFacts m_facts;
    // The bar that carries the overlay of a found partition (null: none).
    HWND m_overlayBar = nullptr;
    bool m_firstLayout = false;
    // Told it is being shown (not visible yet): its selection is handed on.
    bool m_showing = false;
    // A context menu that waits for the kernel lock.
    sNodeRef m_pendingMenu;
    POINT m_pendingPoint{0, 0};
    sPopupMenu m_popup{};
};
