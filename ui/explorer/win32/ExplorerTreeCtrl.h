#pragma once
// CExplorerTreeCtrl: the explorer's tree of nodes. A tree-view control that
// draws every item itself (lines, expander boxes, the node image and text)
// and gives folder nodes tri-state check marks, toggled by a click on the
// mark or by Space; Enter activates the selected node. It keeps no node
// data of its own: an item's data is the node's tree-item record, set
// through the INodeTree adapter (GetNodeTree) when the node takes its item.
//
// The owner window reflects the tree's notifications (custom draw, clicks,
// keys) back to it.
#include "framework/TreeViewCtrl.h"
#include "framework/WindowImpl.h"
#include "ui/controls/NodeWindows.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

class CNode;

class CExplorerTreeCtrl : public CWindowImpl<CExplorerTreeCtrl, CTreeViewCtrl> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisExplorerTreeCtrl", WC_TREEVIEWW)

    // The colours of a selected item while the tree lacks the focus.
    static constexpr COLORREF kInactiveSelectionText = 0x502626;
    static constexpr COLORREF kInactiveSelectionBack = 0xE6E6E6;
    // Texts are drawn up to this many characters.
    static constexpr int kMaxText = 260;

    CExplorerTreeCtrl();
    ~CExplorerTreeCtrl() override;

    HWND Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle);
    // What the nodes insert their items through.
    CNodeTreeView& GetNodeTree() { return m_nodeTree; }
    // The node of an item; null for none.
    CNode* NodeOfItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }

    // Checks an unchecked folder, unchecks a checked or partly checked one;
    // nothing for other nodes or without the check-box style.
    void ToggleCheck(HTREEITEM item);
    // Draws one item into dc on its line (client coordinates), as the
    // control does while it paints.
    void DrawItem(HDC dc, HTREEITEM item, const RECT& line, bool focused);

    // The window told once the rows the nodes put in (added, taken away or
    // renamed) have settled: `message` is sent to it from the message loop,
    // one for a burst of changes.
    void NotifyRowsChanged(HWND target, UINT message)
    {
        m_rowsTarget = target;
        m_rowsMessage = message;
    }

    // The shared image lists (expander boxes, check marks), made once.
    static HIMAGELIST ExpanderImages();
    static HIMAGELIST CheckImages();

    BEGIN_MSG_MAP(CExplorerTreeCtrl)
        MESSAGE_HANDLER(WM_HSCROLL, OnScroll)
        MESSAGE_HANDLER(WM_VSCROLL, OnScroll)
        MESSAGE_HANDLER(TVM_INSERTITEMW, OnRowsChanged)
        MESSAGE_HANDLER(TVM_DELETEITEM, OnRowsChanged)
        MESSAGE_HANDLER(TVM_SETITEMW, OnItemSet)
        MESSAGE_HANDLER(kMsgRowsChanged, OnRowsSettled)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()

private:
    LRESULT OnScroll(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    static constexpr UINT kMsgRowsChanged = WM_APP + 0x40;

    LRESULT OnRowsChanged(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnItemSet(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnRowsSettled(UINT, WPARAM, LPARAM, BOOL&);
    void PostRowsChanged();
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnCustomDraw(NMTVCUSTOMDRAW* cd);
    void OnClick();
    void OnKeyDown(const NMTVKEYDOWN* key);
    int LevelOf(HTREEITEM item) const;

    CNodeTreeView m_nodeTree{nullptr};
    HWND m_rowsTarget = nullptr;
    UINT m_rowsMessage = 0;
    bool m_rowsPosted = false;
};
