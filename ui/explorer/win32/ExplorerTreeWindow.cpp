#include "ui/explorer/win32/ExplorerTreeWindow.h"

#include "nodes/Node.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"

#include <windowsx.h>

#include <functional>

CExplorerTreeWindow::~CExplorerTreeWindow()
{
    if (IsWindow())
        DestroyWindow();
    m_menuNodes.RemoveAll(false);
}

HWND CExplorerTreeWindow::Create(HWND parent, const RECT& rect, uint32_t listenMask, uint32_t sendGroup)
{
    m_listenMask = listenMask;
    m_sendGroup = sendGroup;
    return CWindowImpl<CExplorerTreeWindow>::Create(parent, &rect, nullptr,
                                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

LRESULT CExplorerTreeWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerTreeWindow::OnCreate");
    std::wstring caption;
    LoadResString(caption, IDS_EXPLORER_TREE);
    SetWindowText(caption.c_str());
    SetWindowSmallIcon(m_hWnd, IDI_EXPLORER_TREE);
    CRect c = GetClientRect();
    if (!m_tree.Create(m_hWnd, c, kTreeStyle, WS_EX_CLIENTEDGE))
        return -1;
    if (m_images.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255)))
        m_tree.SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images.Get()));
    GetAppMessenger().AddListener(m_listenMask, m_hWnd);
    return 0;
}

LRESULT CExplorerTreeWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The nodes must not keep an item of a tree that goes.
    DeleteAllItems();
    handled = FALSE;
    return 0;
}

void CExplorerTreeWindow::ShowRoot(CNode* node)
{
    if (!node || !m_tree.IsWindow())
        return;
    node->SetTreeItem(&m_tree.GetNodeTree(),
                      m_tree.GetNodeTree().InsertItem(nullptr, node->GetName(), node->GetIcon(),
                                                      node->GetSelectedIcon(), true, false));
    m_roots.emplace_back(node, node->GetSerial());
    m_tree.Invalidate();
}

void CExplorerTreeWindow::DeleteAllItems()
{
    if (!m_tree.IsWindow())
        return;
    // A node keeps its item until told: shown again later it would think
    // itself in the tree already.
    for (const auto& [node, serial] : m_roots)
        if (livenodes::Find(serial) == node && node->GetTree() == &m_tree.GetNodeTree()) {
            node->RemoveChildItems(false);
            node->RemoveTreeItem();
        }
    m_roots.clear();
    m_tree.DeleteAllItems();
}

void CExplorerTreeWindow::SetCaption(const std::wstring& text)
{
    SetWindowText(text.c_str());
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CExplorerTreeWindow::Send(UINT msg, CNode* node, bool evenHidden)
{
    // The frame and the other views follow the view in front: a selection
    // the program makes in the tree while it is hidden is not what is
    // selected now.
    if (msg == WM_APP_NODE_SELECTED && !evenHidden && !IsWindowVisible())
        return;
    GetAppMessenger().Send(msg, m_sendGroup, reinterpret_cast<WPARAM>(node), reinterpret_cast<LPARAM>(m_hWnd));
}

void CExplorerTreeWindow::BroadcastSelection(bool selectOnly, bool evenHidden)
{
    CNode* node = m_tree.NodeOfItem(m_tree.GetSelectedItem());
    if (!node)
        return;
    Send(WM_APP_NODE_SELECTED, node, evenHidden);
    if (!selectOnly)
        Send(WM_APP_NODE_OPEN, node);
}

LRESULT CExplorerTreeWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_tree.IsWindow()) {
        CRect c = GetClientRect();
        m_tree.SetWindowPos(nullptr, c.left, c.top, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT CExplorerTreeWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(m_hWnd));
    ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CExplorerTreeWindow::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_tree.IsWindow() && ::GetFocus() != m_tree.m_hWnd)
        m_tree.SetFocus();
    Invalidate();
    return 0;
}

LRESULT CExplorerTreeWindow::OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_tree.IsWindow())
        m_tree.EnableWindow(wParam != 0);
    return 0;
}

LRESULT CExplorerTreeWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    if (wParam != kSelectTimer) {
        handled = FALSE;
        return 0;
    }
    ::KillTimer(m_hWnd, kSelectTimer);
    HandlerCheckpoint("CExplorerTreeWindow::OnTimer");
    BroadcastSelection(false);
    return 0;
}

LRESULT CExplorerTreeWindow::OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerTreeWindow::OnNodeOpen");
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (!node || node->GetTree() != &m_tree.GetNodeTree())
        return 0;
    auto item = static_cast<HTREEITEM>(node->GetTreeItem());
    if (item && item != m_tree.GetSelectedItem())
        m_tree.SendMessage(TVM_SELECTITEM, TVGN_CARET | TVSI_NOSINGLEEXPAND, reinterpret_cast<LPARAM>(item));
    return 0;
}

LRESULT CExplorerTreeWindow::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->hwndFrom != m_tree.m_hWnd) {
        handled = FALSE;
        return 0;
    }
    const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lParam);
    switch (header->code) {
    case NM_DBLCLK:
        OnDoubleClick();
        return 0;
    case NM_SETFOCUS:
        OnTreeFocus();
        return 0;
    case TVN_SELCHANGEDW:
        OnSelChanged(tv);
        return 0;
    case TVN_ITEMEXPANDINGW:
        OnItemExpanding(tv);
        return FALSE; // the expansion goes on
    case TVN_SINGLEEXPAND:
        return TVNRET_SKIPOLD | TVNRET_SKIPNEW;
    case TVN_DELETEITEMW:
        // Nothing to do; reflected to the tree, each of a large branch's
        // items cost the window thread a millisecond and more under wine.
        return 0;
    default:
        handled = FALSE;
        return 0;
    }
}

void CExplorerTreeWindow::OnDoubleClick()
{
    HandlerCheckpoint("CExplorerTreeWindow::OnDoubleClick");
    if (CNode* node = m_tree.NodeOfItem(m_tree.GetSelectedItem())) {
        Send(WM_APP_NODE_SELECTED, node);
        Send(WM_APP_NODE_ACTIVATED, node);
    }
}

void CExplorerTreeWindow::OnTreeFocus()
{
    HandlerCheckpoint("CExplorerTreeWindow::OnTreeFocus");
    if (CNode* node = m_tree.NodeOfItem(m_tree.GetSelectedItem()))
        Send(WM_APP_NODE_SELECTED, node);
}

void CExplorerTreeWindow::OnSelChanged(const NMTREEVIEWW* tv)
{
    HandlerCheckpoint("CExplorerTreeWindow::OnSelChanged");
    if (tv->action == TVC_BYMOUSE || tv->action == TVC_BYKEYBOARD)
        ::SetTimer(m_hWnd, kSelectTimer, kSelectDelayMs, nullptr);
    else
        BroadcastSelection(true);
}

void CExplorerTreeWindow::OnItemExpanding(const NMTREEVIEWW* tv)
{
    HandlerCheckpoint("CExplorerTreeWindow::OnItemExpanding");
    if ((tv->action & 0x3) != TVE_EXPAND)
        return;
    CNode* node = m_tree.NodeOfItem(tv->itemNew.hItem);
    if (!node)
        return;
    // A scanned drive shows its folders: it becomes the selected node first.
    // Device nodes have no scan of their own and just expand.
    if (auto* drive = dynamic_cast<CNodeDrive*>(node); drive && drive->scanned)
        Send(WM_APP_NODE_SELECTED, node);
    if (!node->IsPopulated())
        Send(WM_APP_NODE_ACTIVATED, node);
    if (tv->itemNew.hItem == m_tree.GetSelectedItem())
        Send(WM_APP_NODE_OPEN, node);
}

LRESULT CExplorerTreeWindow::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CExplorerTreeWindow::OnContextMenu");
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HTREEITEM selected = m_tree.GetSelectedItem();
    HTREEITEM item = nullptr;
    if (point.x == -1 && point.y == -1) {
        // From the keyboard: the selected item, beside its text.
        item = selected;
        RECT r{};
        if (item && m_tree.GetItemRect(item, r, TRUE)) {
            point = {r.left + 10, r.bottom + 5};
            ::ClientToScreen(m_tree, &point);
        } else {
            point = {0, 0};
            ::ClientToScreen(m_tree, &point);
        }
    } else {
        TVHITTESTINFO hit{};
        hit.pt = point;
        ::ScreenToClient(m_tree, &hit.pt);
        item = reinterpret_cast<HTREEITEM>(m_tree.SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (!(hit.flags & TVHT_ONITEM))
            item = nullptr;
    }
    m_menuNodes.RemoveAll(false);
    // The clicked item looks selected while its menu is up.
    auto setSelectedLook = [&](HTREEITEM target, bool on) {
        TVITEMW tv{};
        tv.mask = TVIF_HANDLE | TVIF_STATE;
        tv.hItem = target;
        tv.stateMask = TVIS_SELECTED;
        tv.state = on ? TVIS_SELECTED : 0;
        m_tree.SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    };
    const bool other = item && item != selected;
    // The clicked row's node, to learn after the menu whether the row is
    // still there: the chosen command may have read its device again.
    CNode* clicked = item ? m_tree.NodeOfItem(item) : nullptr;
    const uint64_t clickedSerial = clicked ? clicked->GetSerial() : 0;
    if (item) {
        if (other) {
            if (selected)
                setSelectedLook(selected, false);
            setSelectedLook(item, true);
        }
        if (clicked) {
            Send(WM_APP_NODE_SELECTED, clicked);
            m_menuNodes.Add(clicked);
        }
    }
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        m_menuNodes.RemoveAll(false);
        if (!other)
            return;
        // The clicked row loses the look it had for the menu, where it is
        // still the node's row; the tree's selection gets its look back,
        // wherever the command left it (the old row, or the one a removal
        // handed it to), so that one row looks selected.
        if (clicked && livenodes::Find(clickedSerial) == clicked && clicked->GetTree() == &m_tree.GetNodeTree() &&
            clicked->GetTreeItem() == item && item != m_tree.GetSelectedItem())
            setSelectedLook(item, false);
        if (HTREEITEM now = m_tree.GetSelectedItem())
            setSelectedLook(now, true);
        // The views showed the clicked node for the menu: they follow the
        // tree's selection again (one that was excluded meanwhile is gone
        // from them as well).
        BroadcastSelection(true);
    }};
    GetAppMessenger().Send(WM_APP_CONTEXT_MENU, kGroupFrame, reinterpret_cast<WPARAM>(&m_menuNodes),
                           MAKELPARAM(point.x, point.y));
    return 0;
}
