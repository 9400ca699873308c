#pragma once
// CPartitionLayout: one partition record of a disk bar as a small window --
// its kind by colour (a black strip for free space, blue for a partition,
// brighter blue for a logical one, stripes for an unknown type), its volume
// name, size and name, the active mark, and a busy state. An extended
// container holds the boxes of its logical partitions on their own blended
// scale. Boxes take part in selection, keyboard moves and context menus.
//
// CGhostPartitionLayout: the overlay a bar lays over the area where a
// partition found by a disk scan lies, with "Recoverable" or "Denied".
//
// Both keep what they show (kinds, sizes, sectors, texts) read from their
// node under the kernel lock; painting never touches the node.
#include "app/controls/LabelCtrl.h"
#include "app/shell/AppMessenger.h"
#include "framework/WindowImpl.h"
#include "nodes/NodeTypes.h"
#include "ui/partitions/AreaSections.h"
#include "ui/partitions/win32/NodeRef.h"

#include <memory>
#include <string>
#include <vector>

class CNode;

class CPartitionLayout : public CWindowImpl<CPartitionLayout> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisPartitionBox", CS_DBLCLKS, -1)

    // What a box shows, as read from its node.
    struct sState {
        bool unallocated = false;
        bool extended = false;
        bool unrecognized = false;
        bool logical = false;
        bool active = false;
        bool ready = true;
        int64_t size = 0;
        int64_t firstSector = 0;
        int64_t totalSectors = 0;
        std::wstring name;
        std::wstring details;
    };

    // The caller vouches that the node lives (it holds the kernel lock).
    CPartitionLayout(CNode* node, bool contextMenu);
    ~CPartitionLayout() override;

    HWND Create(HWND parent, const RECT& rect);
    // Reads the node again, lays out and refreshes the nested boxes, sets
    // the texts, redraws. False when the kernel lock was not free (a retry
    // is scheduled) or the node is gone (it keeps what it showed).
    bool Refresh();
    void SetReadOnly(bool readOnly);
    // A selected box tells its parent; otherwise its nested boxes are asked.
    void AnnounceSelection();

    bool IsSelected() const { return m_selected; }
    bool IsProcessing() const { return m_processing; }
    bool IsUnallocated() const { return m_state.unallocated; }
    bool IsExtended() const { return m_state.extended; }
    bool IsUnrecognized() const { return m_state.unrecognized; }
    int64_t GetSize() const { return m_state.size; }
    void GetGeometry(sNodeGeometry& geometry) const;
    const sState& GetState() const { return m_state; }
    const partview::sNodeRef& GetNodeRef() const { return m_node; }
    const std::vector<std::unique_ptr<CPartitionLayout>>& GetNested() const { return m_nested; }
    WCL::CLabelCtrl& GetNameLabel() { return m_name; }
    WCL::CLabelCtrl& GetDetailsLabel() { return m_details; }

    // Whether the sector lies in the box (first <= s <= first + total) and
    // its offset in pixels from the box's left edge.
    bool SectorToPixel(int64_t sector, int& offset) const;
    // One section per nested box, `left` being the container's left edge
    // in the bar's client coordinates.
    void AddSections(partview::CAreaSectionSet& sections, int left) const;
    // Paints the box at client coordinates.
    void DrawPartitionBox(HDC dc);

    BEGIN_MSG_MAP(CPartitionLayout)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnRedraw)
        MESSAGE_HANDLER(WM_ENABLE, OnRedraw)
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
    enum : UINT_PTR { kTimerRefresh = 1, kTimerAnnounce = 2 };

    // Kernel lock held, node alive.
    void ReadState(CNode* node);
    void LayoutLogicalPartitions();
    void ShowLabels();
    void Redraw();
    void AnnounceFocus();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRedraw(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTARROWS | DLGC_STATIC; }
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLayoutFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceBusy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceRefresh(UINT, WPARAM, LPARAM, BOOL&);

    partview::sNodeRef m_node;
    bool m_contextMenu;
    bool m_selected = false;
    bool m_readOnly = false;
    bool m_processing = false;
    sState m_state;
    WCL::CLabelCtrl m_name;
    WCL::CLabelCtrl m_details;
    std::vector<std::unique_ptr<CPartitionLayout>> m_nested;
};

class CGhostPartitionLayout : public CWindowImpl<CGhostPartitionLayout> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisFoundPartitionBox", CS_DBLCLKS, -1)

    // The caller holds the kernel lock and vouches that the node lives.
    CGhostPartitionLayout(CNode* node, bool contextMenu);
    ~CGhostPartitionLayout() override;

    HWND Create(HWND parent, const RECT& rect);
    void GetGeometry(sNodeGeometry& geometry) const;
    int64_t GetSize() const { return m_size; }
    void SetDenied(bool denied);
    bool IsDenied() const { return m_denied; }
    const partview::sNodeRef& GetNodeRef() const { return m_node; }
    std::wstring GetTitle() const { return m_title; }
    void DrawGhostPartition(HDC dc);

    BEGIN_MSG_MAP(CGhostPartitionLayout)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
    END_MSG_MAP()

private:
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTARROWS | DLGC_STATIC; }
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);

    partview::sNodeRef m_node;
    bool m_contextMenu;
    bool m_denied = false;
    int64_t m_size = 0;
    int64_t m_firstSector = 0;
    int64_t m_totalSectors = 0;
    std::wstring m_title;
};
