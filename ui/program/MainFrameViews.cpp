// The main frame's document views: the explorer window ("My Computer"),
// the S.M.A.R.T. monitor and the way back from a result view; the node
// command menus the explorer's tree asks for and the folders it opens.
//
// Both views are made by their command the first time, as tabs of the
// document container; closing a tab only hides its view, and the command
// brings the tab back. The frame destroys them before the data go.
#include "ui/program/MainFrame.h"

#include "nodes/Node.h"
#include "nodes/NodeKernel.h"
#include "nodes/Nodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/NodeWindows.h"
#include "ui/shell/ApplicationData.h"

#include <vector>

namespace {

// The container's tab images: a plain page for "My Computer".
constexpr int kMyComputerImage = 0;

} // namespace

bool CMainFrame::EnsureDocuments()
{
    // Made hidden: it is shown once it holds a view.
    if (!m_documents.IsWindow() && m_documents.Create(m_hWnd, nullptr))
        m_documents.ShowWindow(SW_HIDE);
    return m_documents.IsWindow();
}

void CMainFrame::ShowDocument(HWND view, int image, uint32_t command)
{
    if (m_documents.FindView(view) < 0 && !m_documents.AddView(view, image, command))
        return;
    // The container is laid out first, so the view gets its size before it shows.
    ActivateView(m_documents);
    m_documents.ActivateView(view);
    // Painted at once: what the command's caller does next (the first
    // "My Computer" after a scan fills its panes) would otherwise leave the
    // frame's client area blank until it is done.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CMainFrame::OnMyComputer(UINT, LPARAM)
{
    HandlerCheckpoint("CMainFrame::OnMyComputer");
    if (!EnsureDocuments())
        return;
    if (!m_explorer)
        m_explorer = std::make_unique<CExplorerWindow>(u"general");
    if (!m_explorer->IsWindow()) {
        const RECT none{0, 0, 0, 0};
        if (!m_explorer->Create(m_documents, none))
            return;
        // It missed the data's announcement; it fills itself once the kernel is free.
        m_explorer->SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    }
    ShowDocument(*m_explorer, kMyComputerImage, ID_MY_COMPUTER);
}

void CMainFrame::OnSearchBack(UINT id, LPARAM lParam)
{
    // "My Computer" while its tab is open, else the devices.
    if (m_explorer && m_explorer->IsWindow() && m_documents.FindView(*m_explorer) >= 0)
        ShowDocument(*m_explorer, kMyComputerImage, ID_MY_COMPUTER);
    else
        OnDeviceView(id, lParam);
}

void CMainFrame::OnSmartMonitor(UINT, LPARAM)
{
    HandlerCheckpoint("CMainFrame::OnSmartMonitor");
    if (!EnsureDocuments())
        return;
    if (!m_smart)
        m_smart = std::make_unique<CSMARTWindow>();
    if (!m_smart->IsWindow()) {
        const RECT none{0, 0, 0, 0};
        if (!m_smart->Create(m_documents, none))
            return;
        m_smart->SetTabStrip(&m_documents.GetTabs());
        m_smart->SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    }
    ShowDocument(*m_smart, m_smart->GetCaptionImage(), ID_SMART_MONITOR);
}

void CMainFrame::DestroyDocumentViews()
{
    // Each lets go of the nodes (the tree's items, the monitor's devices) first.
    if (m_explorer) {
        if (m_explorer->IsWindow()) {
            m_explorer->SendMessage(WM_APP_DATA_CHANGED, 0, 0);
            m_explorer->DestroyWindow();
        }
        m_explorer.reset();
    }
    if (m_smart) {
        if (m_smart->IsWindow()) {
            m_smart->SendMessage(WM_APP_DATA_CHANGED, 0, 0);
            m_smart->DestroyWindow();
        }
        m_smart.reset();
    }
}

void CMainFrame::OnNodeMenuRequest(CNodes* list, LPARAM point)
{
    HandlerCheckpoint("CMainFrame::OnNodeMenuRequest");
    if (!list || !m_data || list->GetCount() <= 0)
        return;
    // The list becomes the selection; one node sets the commands as a
    // selected node does.
    if (list->GetCount() == 1) {
        OnNodeSelected(list->GetAt(0));
    } else {
        ::KillTimer(m_hWnd, kTimerSelection);
        m_selected.Reset();
        std::vector<CNode*> nodes;
        for (int32_t i = 0; i < list->GetCount(); ++i)
            if (CNode* node = list->GetAt(i))
                nodes.push_back(node);
        m_data->SetSelectedNodes(&nodes);
        list->UpdateUI(m_nodeStates);
    }
    CNodePopupMenu menu;
    list->BuildContextMenu(menu);
    if (::GetMenuItemCount(menu.GetHandle()) <= 0)
        return;
    const int x = static_cast<short>(LOWORD(point));
    const int y = static_cast<short>(HIWORD(point));
    const UINT id = m_commandBar.TrackPopupMenu(menu.GetHandle(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y);
    // The choice runs as the menu's own command would, with the selection as its target.
    if (id != 0)
        SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void CMainFrame::OnNodeOpen(CNode* node)
{
    if (!node || node->GetType() != nodetype::kFolder || node->IsPopulated())
        return;
    // Read from memory; while a worker holds the kernel a thread of its own does it.
    CKernelTry hold;
    if (hold.Held())
        node->Populate(false);
    else
        node->PopulateAsync(false);
}
