#pragma once
// CLayoutListCtrl: the lower pane of the device-and-partition view, a
// vertically scrolling column of disk bars, one row of one height per
// device. It owns the bars, keeps track of the current row (the bar that
// holds the selection), scrolls it into view and passes the keyboard focus
// between the bars and the rest of the window.
#include "ui/controls/AppMessenger.h"
#include "framework/ScrollWindow.h"
#include "ui/partitions/win32/DeviceLayout.h"

#include <memory>
#include <vector>

class CLayoutListCtrl : public CScrollWindowImpl<CLayoutListCtrl> {
public:
    DECLARE_WND_CLASS_EX(L"GUI_CLayoutListCtrl", CS_DBLCLKS, -1)
    static DWORD GetWndStyle(DWORD style) { return style; }

    CLayoutListCtrl() = default;
    ~CLayoutListCtrl() override;

    HWND Create(HWND parent, const RECT& rect, int rowHeight, bool border);
    // The list becomes the bar's parent; the rows are laid out again.
    void AddBar(std::unique_ptr<CDeviceLayout> bar);
    // With true: every bar read-only, then the bars are deleted, last first.
    void Clear(bool deleteBars);
    CDeviceLayout* GetBarAt(int index) const;
    int GetBarCount() const { return static_cast<int>(m_bars.size()); }
    int GetCurrentIndex() const { return IsWindow() ? m_current : -1; }
    // The current index is not checked against the list.
    void SelectIndex(int index);
    void EnsureVisible(int index);
    void AnnounceSelection();
    void RefreshAll();
    void SetReadOnly(bool readOnly);
    void UpdateLayout();
    // Every bar's labels as wide as the widest device name needs.
    void AlignLabels();
    int GetRowHeight() const { return m_rowHeight; }
    // The bar of a device, or null.
    CDeviceLayout* FindBar(const CNode* device) const;

    BEGIN_MSG_MAP(CLayoutListCtrl)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        CHAIN_MSG_MAP(CScrollImpl<CLayoutListCtrl>)
    END_MSG_MAP()

private:
    LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);

    std::vector<std::unique_ptr<CDeviceLayout>> m_bars;
    int m_rowHeight = 50;
    int m_current = -1;
    HWND m_currentWindow = nullptr;
};
