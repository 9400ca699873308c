#pragma once
// CExplorerTreeWindow: the explorer's tree pane. It hosts the explorer tree
// control over its whole client area and turns the tree's notifications
// into application messages: a selection the user makes is announced once
// the keys rest (200 ms) as a select and an open, one made by the program
// as a select only; a double click or an expansion of a node not yet
// populated activates the node (the frame populates it); the context menu
// goes to the frame with the node under the click.
#include "framework/ImageList.h"
#include "framework/WindowImpl.h"
#include "nodes/Nodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/explorer/win32/ExplorerTreeCtrl.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CNode;

class CExplorerTreeWindow : public CWindowImpl<CExplorerTreeWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisExplorerTreePane", 0, COLOR_WINDOW)

    static constexpr UINT_PTR kSelectTimer = 1;
    static constexpr UINT kSelectDelayMs = 200;
    // Child, visible, buttons, lines, show selection always, check boxes,
    // track select. No single expand: the tree answers its notice by
    // skipping both the collapse and the expansion, which wine's control
    // does not heed, so a click would fold the other branches away. No
    // horizontal scrolling: the items draw their texts cut with "..." at
    // the tree's right edge, and a row made visible (a new disk, a scan's
    // row) would otherwise scroll the tree sideways, hiding the expanders,
    // while the control's own scroll moved pixels the items had drawn.
    static constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES |
                                        TVS_SHOWSELALWAYS | TVS_CHECKBOXES | TVS_TRACKSELECT | TVS_NOHSCROLL;

    CExplorerTreeWindow() = default;
    ~CExplorerTreeWindow() override;

    HWND Create(HWND parent, const RECT& rect, uint32_t listenMask, uint32_t sendGroup);
    // Adds the node as a top-level item; nothing for null.
    void ShowRoot(CNode* node);
    // Empties the tree; the nodes shown that still live forget their items.
    void DeleteAllItems();
    void SetCaption(const std::wstring& text);
    // Announces the selected item's node: selected, and unless selectOnly
    // opened. Out of sight it selects nothing for the others unless told to
    // (its window, about to be shown, is not visible yet).
    void BroadcastSelection(bool selectOnly, bool evenHidden = false);
    CExplorerTreeCtrl& GetTree() { return m_tree; }
    uint32_t GetSendGroup() const { return m_sendGroup; }

    BEGIN_MSG_MAP(CExplorerTreeWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_APP_NODE_OPEN, OnNodeOpen)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    void Send(UINT msg, CNode* node, bool evenHidden = false);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&);
    // The tree's notifications this pane answers; the others are reflected
    // to the tree.
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    void OnDoubleClick();
    void OnTreeFocus();
    void OnSelChanged(const NMTREEVIEWW* tv);
    void OnItemExpanding(const NMTREEVIEWW* tv);

    CExplorerTreeCtrl m_tree;
    CImageList m_images;
    uint32_t m_sendGroup = 1;
    uint32_t m_listenMask = 1;
    CNodes m_menuNodes; // the context menu's node; never owns it
    // The top-level nodes with their serials (used only while they live).
    std::vector<std::pair<CNode*, uint64_t>> m_roots;
};
