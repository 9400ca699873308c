#pragma once
// A splitter: two panes side by side (vertical) or one above the other
// (horizontal) with a bar between them that the user drags. The panes are
// any windows, made children of the splitter by their owner. Options: the
// bar's width, the least size of a pane, single-pane mode (one pane fills
// the splitter, the other is hidden), and the bottom-aligned style, with
// which the second pane keeps its size when the splitter is resized.
// Commands and notifications of the panes go on to the splitter's parent.
//
//   CHorSplitterWindow split;          // panes above and below
//   split.Create(parent, &rect, nullptr, WS_CHILD | WS_VISIBLE);
//   split.SetSplitterPanes(top, bottom);
//   split.SetSplitterPos(120);
#include "framework/WindowImpl.h"

#include <windows.h>

// SetSinglePaneMode's panes.
constexpr int SPLIT_PANE_TOP = 0, SPLIT_PANE_BOTTOM = 1, SPLIT_PANE_LEFT = 0, SPLIT_PANE_RIGHT = 1,
              SPLIT_PANE_NONE = -1;
// Extended styles.
constexpr DWORD SPLIT_BOTTOMALIGNED = 0x4, SPLIT_RIGHTALIGNED = SPLIT_BOTTOMALIGNED;

class CSplitterBase : public CWindowImpl<CSplitterBase> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisSplitter", CS_DBLCLKS, COLOR_BTNFACE)

    explicit CSplitterBase(bool vertical) : m_vertical(vertical) {}

    void SetSplitterPanes(HWND first, HWND second, bool update = true);
    HWND GetSplitterPane(int pane) const { return pane == 0 || pane == 1 ? m_panes[pane] : nullptr; }
    // The position of the bar's first pixel along the split axis; clamped so
    // that both panes keep their least size where there is room for it.
    bool SetSplitterPos(int pos, bool update = true);
    int GetSplitterPos() const { return m_pos; }
    void SetSinglePaneMode(int pane);
    int GetSinglePaneMode() const { return m_single; }
    void SetSplitterExtendedStyle(DWORD style) { m_extendedStyle = style; }
    DWORD GetSplitterExtendedStyle() const { return m_extendedStyle; }
    void SetBarWidth(int width) { m_barWidth = width > 0 ? width : 1; }
    int GetBarWidth() const { return m_barWidth; }
    void SetMinPaneSize(int size) { m_minPane = size >= 0 ? size : 0; }
    // Places the panes in the client area again.
    void UpdateSplitterLayout();
    // The bar's rectangle in client coordinates (empty in single-pane mode).
    CRect GetBarRect() const;

    BEGIN_MSG_MAP(CSplitterBase)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_COMMAND, OnForward)
        MESSAGE_HANDLER(WM_NOTIFY, OnForward)
    END_MSG_MAP()

private:
    int Extent() const; // the client size along the split axis
    int Along(LPARAM point) const;
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnForward(UINT, WPARAM, LPARAM, BOOL&);

    bool m_vertical;
    HWND m_panes[2] = {nullptr, nullptr};
    int m_pos = -1;
    int m_secondSize = -1; // kept by the bottom-aligned style
    int m_single = SPLIT_PANE_NONE;
    DWORD m_extendedStyle = 0;
    int m_barWidth = 4;
    int m_minPane = 0;
    bool m_dragging = false;
    int m_dragOffset = 0;
};

template <bool Vertical>
class CSplitterWindowT : public CSplitterBase {
public:
    CSplitterWindowT() : CSplitterBase(Vertical) {}
};

using CSplitterWindow = CSplitterWindowT<true>;
using CHorSplitterWindow = CSplitterWindowT<false>;
