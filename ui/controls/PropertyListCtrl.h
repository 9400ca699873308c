#pragma once
// CPropertyListCtrl: a property tree shown as a grid. Group rows carry a
// bold name on a light band; property rows a name, a value (green when good,
// red when bad) and a description in the columns of a hidden header whose
// borders the user drags inside the tree. A name or value wider than its
// column wraps: its row grows by the lines it takes (up to a few).
#include "framework/CustomDraw.h"
#include "framework/HeaderCtrl.h"
#include "framework/TreeViewCtrl.h"
#include "framework/WindowImpl.h"
#include "nodes/PropertyItem.h"

#include <vector>

class CPropertyListCtrl;

// Routes the tree's mouse messages through the control first.
class CPropertyTreeRouter : public CWindowImplBaseT<CWindow> {
public:
    explicit CPropertyTreeRouter(CPropertyListCtrl& owner) : m_owner(owner) {}
    BEGIN_MSG_MAP(CPropertyTreeRouter)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouse)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMouse)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnMouse)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnMouse)
    END_MSG_MAP()

private:
    LRESULT OnMouse(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    CPropertyListCtrl& m_owner;
};

class CPropertyListCtrl : public CWindowImpl<CPropertyListCtrl>, public CCustomDraw<CPropertyListCtrl> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisPropertyList", CS_DBLCLKS, COLOR_WINDOW)

    static constexpr COLORREF kGroupColour = RGB(240, 240, 240);
    static constexpr COLORREF kBadColour = RGB(230, 0, 0);
    static constexpr COLORREF kGoodColour = RGB(0, 180, 0);
    static constexpr COLORREF kEmptyTextColour = RGB(160, 160, 160);
    static constexpr COLORREF kLineColour = RGB(200, 200, 200);

    CPropertyListCtrl();
    ~CPropertyListCtrl() override;

    int InsertColumn(int index, const wchar_t* text, int format, int width = -1, int image = -1, int order = -1);
    bool SetColumnWidth(int index, int width);
    void ShowHeader(bool show);
    void InsertItems(const std::vector<CPropertyItem*>& items, HTREEITEM parent = TVI_ROOT);
    void DeleteAllItems();
    bool GetRowRect(HTREEITEM item, RECT& r) const;

    void SetBackColour(COLORREF c) { m_backColour = c; }
    COLORREF GetBackColour() const { return m_backColour; }
    CTreeViewCtrl& Tree() { return m_tree; }
    CHeaderCtrl& Header() { return m_header; }

    // Custom draw of the tree.
    DWORD OnPrePaint(int, NMCUSTOMDRAW* cd);
    DWORD OnItemPrePaint(int, NMCUSTOMDRAW* cd);
    DWORD OnItemPostPaint(int, NMCUSTOMDRAW* cd);
    DWORD OnPostPaint(int, NMCUSTOMDRAW* cd);

    // The tree's mouse messages; handled false lets the tree have them.
    LRESULT OnTreeMouse(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);

    BEGIN_MSG_MAP(CPropertyListCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ENABLE, OnRepaint)
        MESSAGE_HANDLER(WM_HSCROLL, OnScroll)
        MESSAGE_HANDLER(WM_VSCROLL, OnScroll)
        NOTIFY_CODE_HANDLER(TVN_ITEMEXPANDEDW, OnItemExpanded)
        NOTIFY_CODE_HANDLER(HDN_ITEMCHANGEDW, OnHeaderChanged)
        NOTIFY_CODE_HANDLER(HDN_ENDDRAG, OnHeaderChanged)
        CHAIN_MSG_MAP(CCustomDraw<CPropertyListCtrl>)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRepaint(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnScroll(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnItemExpanded(int, NMHDR* header, BOOL&);
    LRESULT OnHeaderChanged(int, NMHDR*, BOOL&);
    void InsertLevel(const std::vector<CPropertyItem*>& items, HTREEITEM parent, int depth);
    // Each property row as tall as the lines its name and value take in
    // their columns.
    void FitRowHeights();
    int BorderAt(int x) const;
    void Redraw();

    COLORREF m_backColour;
    COLORREF m_groupColour = kGroupColour;
    CTreeViewCtrl m_tree;
    CPropertyTreeRouter m_router;
    CHeaderCtrl m_header;
    int m_scrollOffset = 0;
    bool m_dragging = false;
    POINT m_dragStart{-1, -1};
    int m_dragColumn = -1;
    HCURSOR m_oldCursor = nullptr;
    HFONT m_boldFont = nullptr;
};
