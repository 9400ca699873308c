#pragma once
// CDevicesTreeCtrl: the upper pane of the device-and-partition view, a tree
// of the data storage devices and their partitions (scan results and found
// partitions too) with a header of ten columns; each row shows the node's
// column texts under the header, drawn by the control.
//
// It keeps its selection in step with the view through the messenger: a
// selection made here is announced (group 32), one announced elsewhere is
// shown; a device being processed shows "Pending..." and is rebuilt when
// the processing ends; partitions found by a device scan are added under
// the scanned device; the folders and files a drive scan finds are shown
// under the scanned drive's item when the scan ends. A column is at least
// as wide as the table says, its header and every text it shows need
// ("Pending..." among them), measured in the font the cells are drawn in;
// a column the user has sized by hand keeps that width.
//
// The rows' texts are read when items are built and kept with the item,
// so painting never touches a node. Nodes are read only with the kernel
// lock taken (never waited for) and found still alive; what cannot be read
// now is tried again shortly.
#include "ui/controls/AppMessenger.h"
#include "framework/CustomDraw.h"
#include "framework/ImageList.h"
#include "framework/WindowImpl.h"
#include "ui/partitions/win32/NodeRef.h"

#include <commctrl.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

class CNode;
class CNodes;
class Scanner;

class CDevicesTreeCtrl : public CWindowImpl<CDevicesTreeCtrl>, public CCustomDraw<CDevicesTreeCtrl> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisDevicesTree", CS_DBLCLKS, COLOR_WINDOW)

    static constexpr int kColumns = 10;
    struct sColumn {
        int32_t id;
        const wchar_t* header;
        int width;
        bool right;
    };
    static const sColumn kColumnTable[kColumns];
    // The texts of one row, kept with its item.
    struct sRow {
        sNodeRef ref;
        int32_t type = 0;
        std::array<std::wstring, kColumns> texts;
    };

    CDevicesTreeCtrl();
    ~CDevicesTreeCtrl() override;

    // Inserts the devices of the device list node as top-level items.
    void Fill(CNode* deviceList);
    // Selects no item and deletes all items.
    void Clear();

    HWND GetTreeWindow() const { return m_tree; }
    HWND GetHeaderWindow() const { return m_header; }
    // The item of a node (depth first), or null.
    HTREEITEM FindItem(const CNode* node) const;
    // The row of an item, or null.
    const sRow* RowOf(HTREEITEM item) const;
    // The node an item shows (its lParam; not followed here).
    CNode* NodeOfItem(HTREEITEM item) const;
    // The node of the selected item while it lives (kernel lock held).
    CNode* GetSelectedNode() const;
    const sNodeRef& GetBusyDevice() const { return m_busy; }
    // Deletes the items of nodes that are gone.
    void PruneDeadItems();

    // CCustomDraw
    DWORD OnPrePaint(int, NMCUSTOMDRAW* cd);
    DWORD OnPostPaint(int, NMCUSTOMDRAW* cd);
    DWORD OnItemPrePaint(int, NMCUSTOMDRAW* cd);
    DWORD OnItemPostPaint(int, NMCUSTOMDRAW* cd);

    BEGIN_MSG_MAP(CDevicesTreeCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        NOTIFY_CODE_HANDLER(HDN_ITEMCHANGEDA, OnHeaderChanged)
        NOTIFY_CODE_HANDLER(HDN_ITEMCHANGEDW, OnHeaderChanged)
        NOTIFY_CODE_HANDLER(HDN_ENDTRACKA, OnHeaderTracked)
        NOTIFY_CODE_HANDLER(HDN_ENDTRACKW, OnHeaderTracked)
        NOTIFY_CODE_HANDLER(TVN_SELCHANGEDW, OnSelChanged)
        NOTIFY_CODE_HANDLER(TVN_DELETEITEMW, OnDeleteItem)
        NOTIFY_CODE_HANDLER(NM_CLICK, OnClick)
        CHAIN_MSG_MAP(CCustomDraw<CDevicesTreeCtrl>)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        MESSAGE_HANDLER(WM_APP_DEVICE_BUSY, OnDeviceBusy)
        MESSAGE_HANDLER(WM_APP_DEVICE_REFRESH, OnDeviceRefresh)
        MESSAGE_HANDLER(WM_APP_SCAN_RESULT_ADDED, OnScanResultAdded)
        MESSAGE_HANDLER(WM_APP_SCAN_DONE, OnScanDone)
        MESSAGE_HANDLER(WM_APP_NODE_RESET, OnNodeReset)
    END_MSG_MAP()

private:
    enum : UINT_PTR { kTimerAnnounce = 1, kTimerRebuild = 2, kTimerFindings = 3, kTimerPrune = 4, kTimerScanned = 5 };

    // Inserts a node list under an item (null: the top), after deleting the
    // item's children. Kernel lock held.
    void InsertNodes(CNodes& nodes, HTREEITEM parent);
    HTREEITEM InsertNode(CNode* node, HTREEITEM parent);
    void ReadRow(CNode* node, sRow& row);
    // Widens the columns (those the user has not sized) whose texts in the
    // row would not fit their cells, measured in the font the cells use.
    void FitColumns(const sRow& row);
    // The width a column's cell needs for a text in that font.
    static int CellWidth(HDC dc, const std::wstring& text);
    // Rebuilds a device's item and its children (kernel lock taken here);
    // false when the lock was not free. With a scanner the first row of its
    // findings is selected.
    bool RebuildDevice(const sNodeRef& device, Scanner* findingsOf = nullptr);
    // The row under a device's item that shows the first volume a scanner
    // found (shown once, perhaps as an earlier scan's); null for none.
    HTREEITEM FirstFindingOf(HTREEITEM deviceItem, Scanner* scanner) const;
    void RetryLater(UINT_PTR timer);
    // The tree item of a device for a node that stands for it (a drive
    // node for its partition's device); null without an item.
    HTREEITEM DeviceItemFor(CNode* node) const;
    void Announce(HTREEITEM item);
    // Announces a selection that waits for the kernel lock (the caller
    // holds it); registered with pendingselection while it waits.
    static void SettleSelection(void* self);
    bool AddFindings();
    // After a drive scan: the children of the found partitions and of the
    // partitions' volumes are inserted again under their items; false when
    // the lock was not free.
    bool ShowScannedDrives();
    void RedrawAll();
    int HeaderHeight() const;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHeaderChanged(int, NMHDR*, BOOL&);
    LRESULT OnHeaderTracked(int, NMHDR*, BOOL&);
    LRESULT OnSelChanged(int, NMHDR*, BOOL&);
    LRESULT OnDeleteItem(int, NMHDR*, BOOL&);
    LRESULT OnClick(int, NMHDR*, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceBusy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceRefresh(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnScanResultAdded(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnScanDone(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeReset(UINT, WPARAM, LPARAM, BOOL&);

    static LRESULT CALLBACK TreeSubclass(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);

    HWND m_tree = nullptr;
    HWND m_header = nullptr;
    CImageList m_images;
    sNodeRef m_busy;
    std::unordered_map<HTREEITEM, sRow> m_rows;
    // Devices whose rebuild waits for the kernel lock.
    std::vector<sNodeRef> m_pendingRebuilds;
    // Findings of a scan that wait for the kernel lock.
    struct sPendingFindings {
        Scanner* scanner = nullptr;
        sNodeRef device;
    };
    std::vector<sPendingFindings> m_pendingFindings;
    // A drive scan ended whose rows wait for the kernel lock.
    bool m_scanEnded = false;
    bool m_announcePending = false;
    int m_building = 0; // rebuilding: selection changes are announced once, at the end
    // Columns whose width the user set by dragging: never widened.
    std::array<bool, kColumns> m_userSized{};
};
