#pragma once
// CDeviceLayout: one data storage device as a horizontal bar. On its left
// the device icon and two labels (name; type and size); the bar holds one
// partition box per record of the device, free space included, on a
// blended linear and logarithmic scale, or a spaced-out state text while
// the device is busy, not ready or not initialised. On request it carries
// the overlay of a partition found by a disk scan, "Recoverable" where one
// free area holds it, else "Denied".
//
// The bar draws its boxes and overlay and takes the mouse and the keyboard
// for them: a click focuses a box (the box's node is announced as the
// selection), the arrows move the focus along the boxes, up and down to the
// neighbouring bars; a right click asks for the box's menu.
//
// With a section set attached the bar writes its pixel-to-sector map into
// it on every layout (the device area selector's disk bar).
//
// What the bar shows is read from its device node under the kernel lock
// and kept; painting never touches a node.
#include "ui/controls/LabelCtrl.h"
#include "ui/controls/AppMessenger.h"
#include "framework/ImageList.h"
#include "framework/WindowImpl.h"
#include "ui/partitions/AreaSections.h"
#include "ui/partitions/win32/NodeRef.h"
#include "ui/partitions/win32/PartitionLayout.h"

#include <memory>
#include <string>
#include <vector>

class CNode;

class CDeviceLayout : public CWindowImpl<CDeviceLayout> {
public:
    DECLARE_WND_CLASS_EX(L"GUI_DeviceLayout", 0, -1)

    static constexpr int kLabelledHeight = 56;
    // The width of the labels on the bar's left, at the least.
    static constexpr int kLabelColumn = 100;

    // The caller vouches that the node lives.
    CDeviceLayout(CNode* device, int index, bool showLabels, bool contextMenu);
    ~CDeviceLayout() override;

    HWND Create(HWND parent, const RECT* rect = nullptr);
    // Attaches the bar to an existing window and sets it up.
    BOOL SubclassWindow(HWND wnd);
    void SetDevice(CNode* device);
    void UpdateLayout();
    // Texts again; the boxes refresh in place while they still stand for
    // the device's records, else they are made anew.
    void Refresh();
    void SetReadOnly(bool readOnly);
    // Lays the overlay of a found partition over the bar (null or off:
    // removes it).
    void SetGhost(CNode* found, bool show);
    void AnnounceSelection();
    void SetSectionSet(partview::CAreaSectionSet* sections) { m_sections = sections; }

    bool IsSelected() const { return m_selected; }
    bool IsProcessing() const { return m_processing; }
    bool IsReadOnly() const { return m_readOnly; }
    int GetIndex() const { return m_index; }
    const sNodeRef& GetDeviceRef() const { return m_device; }
    const std::vector<std::unique_ptr<CPartitionLayout>>& GetBoxes() const { return m_boxes; }
    // The box holding the focus mark (null: the bar itself).
    CPartitionLayout* GetFocusBox() const { return m_focus; }
    // The box of a partition node, nested ones too; null without one.
    CPartitionLayout* FindBox(const CNode* node) const;
    // The box at a point of the client area, or null.
    CPartitionLayout* BoxAt(POINT p) const;
    CGhostPartitionLayout* GetGhost() const { return m_ghost.get(); }
    CRect GetBarRect() const { return m_bar; }
    // The label column the device's name needs whole (0 without labels),
    // and the one the bar uses: the list gives its bars the widest.
    int GetNeededLabelColumn();
    int GetLabelColumn() const { return m_labelColumn; }
    void SetLabelColumn(int width);
    WCL::CLabelCtrl& GetNameLabel() { return m_name; }
    WCL::CLabelCtrl& GetDetailsLabel() { return m_details; }
    bool IsDeviceReady() const { return m_ready; }
    bool IsDeviceInitialized() const { return m_initialized; }
    // The state text the bar shows, empty while it shows boxes.
    std::wstring GetStateText() const;
    void DrawDeviceBar(HDC dc);

    BEGIN_MSG_MAP(CDeviceLayout)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        MESSAGE_HANDLER(WM_APP_LAYOUT_FOCUS, OnLayoutFocus)
        MESSAGE_HANDLER(WM_APP_DEVICE_BUSY, OnDeviceBusy)
        MESSAGE_HANDLER(WM_APP_DEVICE_REFRESH, OnDeviceRefresh)
    END_MSG_MAP()

private:
    enum : UINT_PTR { kTimerBuild = 1, kTimerRefresh = 2, kTimerAnnounce = 3 };

    void Initialise();
    // Reads the device and makes the boxes anew; false (and a retry) when
    // the kernel lock was not free.
    bool BuildPartitionBoxes();
    void LayoutPartitions();
    bool BoxesMatchDevice(CNode* device) const;
    // The labels' texts; false (and a retry) when the device cannot be read now.
    bool RefreshTexts();
    void ReadDecision();
    void Redraw();
    // Every box of the bar, nested ones too, in order.
    std::vector<CPartitionLayout*> AllBoxes() const;
    // The window text: the boxes' names.
    void ShowBoxNames();
    // Gives the focus mark to a box (null: the bar) and marks its containers.
    void MarkFocus(CPartitionLayout* box);
    void ClearMarks();
    // Announces the focused box's node (or the device) as the selection.
    void AnnounceFocus();
    // Announces a focus that waits for the kernel lock (the caller holds it).
    static void SettleSelection(void* self);

    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTARROWS | DLGC_STATIC; }
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLayoutFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceBusy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceRefresh(UINT, WPARAM, LPARAM, BOOL&);

    sNodeRef m_device;
    int m_index;
    bool m_showLabels;
    int m_labelColumn = kLabelColumn;
    bool m_contextMenu;
    partview::CAreaSectionSet* m_sections = nullptr;
    WCL::CLabelCtrl m_name;
    WCL::CLabelCtrl m_details;
    CRect m_client;
    CRect m_bar;
    CImageList m_images;
    int m_icon = 16;
    std::vector<std::unique_ptr<CPartitionLayout>> m_boxes;
    CPartitionLayout* m_focus = nullptr;
    std::unique_ptr<CGhostPartitionLayout> m_ghost;
    bool m_selected = false;
    bool m_readOnly = false;
    bool m_processing = false;
    // The device as last read.
    bool m_ready = false;
    bool m_initialized = false;
    int64_t m_totalSize = 0;
    int64_t m_totalSectors = 0;
};

// The tab stops among a window's children, in the children's order.
std::vector<HWND> TabStopsOf(HWND parent);
