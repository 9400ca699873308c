#pragma once
// CExplorerListWindow: the explorer's list pane. It hosts the node list view
// over its whole client area and shows the children of the node that
// becomes current. The list view speaks in list items (IListNode,
// CNodeSelection); the pane speaks in nodes to everyone else: a node the
// messenger opens is shown through the application data's list adapter,
// and what the list view announces goes to the send group with its nodes.
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ExplorerListCtrl.h"

#include <cstdint>

// The node list view of the pane: its announcements carry nodes.
class CExplorerNodeList : public CNodeListView {
public:
    void SetNodeGroup(uint32_t group) { m_nodeGroup = group; }

protected:
    void Broadcast(UINT msg, WPARAM w, LPARAM l) override;

private:
    uint32_t m_nodeGroup = 0;
};

class CExplorerListWindow : public CWindowImpl<CExplorerListWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisExplorerListPane", 0, COLOR_WINDOW)

    CExplorerListWindow() = default;
    ~CExplorerListWindow() override;

    HWND Create(HWND parent, const RECT& rect, uint32_t listenMask, uint32_t sendGroup);
    // Empties the list and removes its columns.
    void ResetView();
    CExplorerNodeList& GetList() { return m_list; }

    BEGIN_MSG_MAP(CExplorerListWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ENABLE, OnEnable)
        MESSAGE_HANDLER(WM_APP_NODE_OPEN, OnNodeOpen)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnNodeOpen(UINT, WPARAM wParam, LPARAM, BOOL&);

    CExplorerNodeList m_list;
    uint32_t m_listenMask = 0;
    uint32_t m_sendGroup = 0;
};
