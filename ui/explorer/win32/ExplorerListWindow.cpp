/*
 * Hosts a node list view across a pane and translates between list items and nodes in both
 * directions. A node opened through the messenger reaches OnNodeOpen, is turned into a list item
 * by the application data's adapter and is handed to the list view. What the list view announces
 * leaves through Broadcast, which swaps items for their nodes before it sends the message to the
 * pane's group.
 */
#include "ui/explorer/win32/ExplorerListWindow.h"

#include "nodes/Node.h"
#include "nodes/Nodes.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/NodeListAdapter.h"

void CExplorerNodeList::Broadcast(UINT msg, WPARAM w, LPARAM l)
{
    auto send = [&](WPARAM payload) { GetAppMessenger().Send(msg, m_nodeGroup, payload, l); };
    switch (msg) {
    case WM_APP_NODE_SELECTED:
    case WM_APP_NODE_ACTIVATED:
    case WM_APP_NODE_OPEN:
        send(reinterpret_cast<WPARAM>(CNodeListAdapter::NodeOf(reinterpret_cast<IListNode*>(w))));
        break;
    case WM_APP_NODES_SELECTED: {
        // A null selection is passed on as 0, not as an empty list, so a listener has to accept
        // null here.
        if (!w) {
            send(0);
            break;
        }
        // The list is a local, so the pointer sent below is good only until this case ends. Items
        // without a node are left out, so it can be shorter than the selection.
        CNodes nodes;
        for (IListNode* item : reinterpret_cast<const CNodeSelection*>(w)->nodes)
            if (CNode* node = CNodeListAdapter::NodeOf(item))
                nodes.Add(node);
        send(reinterpret_cast<WPARAM>(&nodes));
        nodes.RemoveAll(false);
        break;
    }
    case WM_APP_NODE_CHECKED:
        // The marks are set on the nodes already; the listeners recount them.
        send(0);
        break;
    default:
        send(w);
        break;
    }
}

CExplorerListWindow::~CExplorerListWindow()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CExplorerListWindow::Create(HWND parent, const RECT& rect, uint32_t listenMask, uint32_t sendGroup)
{
    // Window creation sends WM_CREATE before it returns, and OnCreate reads both values, so they
    // are stored first.
    m_listenMask = listenMask;
    m_sendGroup = sendGroup;
    return CWindowImpl<CExplorerListWindow>::Create(parent, &rect, nullptr,
                                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

LRESULT CExplorerListWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerListWindow::OnCreate");
    std::wstring caption;
    LoadResString(caption, IDS_EXPLORER_LIST);
    SetWindowText(caption.c_str());
    SetWindowSmallIcon(m_hWnd, IDI_EXPLORER_LIST);
    // The list hears nothing of the messenger itself: the pane passes it
    // the nodes to show as list items.
    m_list.SetNodeGroup(m_sendGroup);
    // Answering -1 makes the creation of the pane fail. The pane is added as a listener only after
    // the list exists.
    if (!m_list.Create(m_hWnd, GetClientRect(), CExplorerListCtrl::kCheckBoxes, LVS_OWNERDATA, 0, 0))
        return -1;
    m_list.SetExtendedListViewStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                                    LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    GetAppMessenger().AddListener(m_listenMask, m_hWnd);
    return 0;
}

void CExplorerListWindow::ResetView()
{
    if (m_list.IsWindow())
        m_list.ResetView();
}

LRESULT CExplorerListWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_list.IsWindow()) {
        CRect c = GetClientRect();
        m_list.SetWindowPos(nullptr, c.left, c.top, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT CExplorerListWindow::OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_list.IsWindow())
        m_list.Enable(wParam != 0);
    return 0;
}

LRESULT CExplorerListWindow::OnNodeOpen(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CExplorerListWindow::OnNodeOpen");
    CApplicationData* data = GetAppData();
    if (!m_list.IsWindow())
        return 0;
    // Without application data the item is null, and the list view still gets the message.
    IListNode* item = data ? data->GetListAdapter().Item(reinterpret_cast<CNode*>(wParam)) : nullptr;
    m_list.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(item), lParam);
    return 0;
}
