// The main frame and the nodes: the command family's commands (scans,
// recovery, properties, the resumed disk scan) and the views' selections
// and activations, which set the selection and the node commands' states.
#include "ui/program/MainFrame.h"

#include "nodes/Node.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/Nodes.h"
#include "app/AppModules.h"
#include "ui/commands/OptionSets.h"
#include "ui/partitions/win32/PartRestoreDlg.h"
#include "ui/commands/FrameCommands.h"
#include "ui/commands/RecoverCommand.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"

#include <mutex>
#include <vector>

namespace {

std::vector<CNode*> NodesOf(CNodes& list)
{
    std::vector<CNode*> nodes;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (CNode* node = list.GetAt(i))
            nodes.push_back(node);
    return nodes;
}

} // namespace

void CMainFrame::CNodeCommandStates::UISetText(uint32_t command, const std::u16string& text)
{
    m_states.UISetText(command, ToWide(text));
}

void CMainFrame::OnScan(UINT id, LPARAM lParam)
{
    if (RunScanCommand(m_data.get(), NodeArgument(lParam), id == ID_LOW_LEVEL_SCAN))
        SendMessage(WM_COMMAND, MAKEWPARAM(ID_MY_COMPUTER, 0), 0);
}

void CMainFrame::OnRecover(UINT, LPARAM lParam)
{
    if (CNode* node = NodeArgument(lParam); node && m_data)
        m_data->SetSelectedNode(node);
    std::wstring folder = RunRecoverCommand(m_data.get());
    if (!folder.empty())
        OpenFolder(folder);
}

void CMainFrame::OnRecoverWithOptions(UINT, LPARAM lParam)
{
    // A view passes its own option set; a button passes its tool bar.
    CRecoverOptions* options = nullptr;
    if (lParam && !::IsWindow(reinterpret_cast<HWND>(lParam)))
        options = reinterpret_cast<CRecoverOptions*>(lParam);
    std::wstring folder = RunRecoverWithOptions(m_data.get(), options);
    if (!folder.empty())
        OpenFolder(folder);
}

void CMainFrame::OnProperties(UINT, LPARAM lParam)
{
    RunPropertiesCommand(m_data.get(), NodeArgument(lParam));
}

void CMainFrame::OnResumeScan(UINT, LPARAM)
{
    RunResumeScanCommand(m_data.get());
}

void CMainFrame::OnRestorePartition(UINT, LPARAM lParam)
{
    HandlerCheckpoint("CMainFrame::OnRestorePartition");
    CNode* node = NodeArgument(lParam);
    if (!node && m_data)
        node = m_data->GetFirstSelected();
    CCommandSets* sets = m_data ? CommandSetsOf(m_data->GetCommandSets()) : nullptr;
    if (!sets || !node)
        return;
    {
        // Only a found partition is restored, and only one that the table
        // does not hold already.
        CKernelWait kernel;
        auto* found = dynamic_cast<CNodeDetectedDrive*>(node);
        if (!found || node->GetType() != nodetype::kDetected || !found->IsRestorable() ||
            !sets->restore.SetTarget(node))
            return;
    }
    ShowRestorePartitionDialog(m_data.get());
}

void CMainFrame::OnSearch(UINT, LPARAM)
{
    // The container hears the search's end and opens a result view; made
    // hidden here, it is shown once it holds one.
    if (!m_documents.IsWindow() && m_documents.Create(m_hWnd, nullptr))
        m_documents.ShowWindow(SW_HIDE);
    const uint32_t opened = m_documents.GetOpenedCount();
    RunSearchCommand(m_data.get());
    if (m_documents.GetOpenedCount() != opened)
        ActivateView(m_documents);
}

void CMainFrame::OnScanFilter(UINT, LPARAM)
{
    HandlerCheckpoint("CMainFrame::OnScanFilter");
    RunScanFilterCommand(m_data.get());
}

void CMainFrame::OnNodeSelected(CNode* node)
{
    ::KillTimer(m_hWnd, kTimerSelection);
    m_selected = sNodeRef::Of(node);
    if (m_data)
        m_data->SetSelectedNode(node);
    if (!node) {
        SetPaneText(CMainStatusCtrl::kPaneStatus, u"");
        DisableNodeCommands();
        return;
    }
    ApplySelectedNode();
}

bool CMainFrame::ApplySelectedNode()
{
    // The node is read under the kernel lock, which the user-interface
    // thread never waits for: while a worker holds it the commands stay off
    // and the frame tries again.
    CKernelTry hold;
    CNode* node = hold.Held() ? m_selected.Live() : nullptr;
    if (!node) {
        DisableNodeCommands();
        if (!hold.Held() && !m_selected.Empty())
            ::SetTimer(m_hWnd, kTimerSelection, 40, nullptr);
        else
            SetPaneText(CMainStatusCtrl::kPaneStatus, u"");
        return hold.Held();
    }
    SetPaneText(CMainStatusCtrl::kPaneStatus, node->GetStatusText());
    node->UpdateUI(m_nodeStates);
    return true;
}

void CMainFrame::OnNodesSelected(CNodes* list)
{
    if (!list) {
        OnNodeSelected(nullptr);
        return;
    }
    // A list replaces the single node the frame kept.
    ::KillTimer(m_hWnd, kTimerSelection);
    m_selected.Reset();
    CNodes& filtered = list->GetFiltered();
    if (m_data) {
        const std::vector<CNode*> nodes = NodesOf(filtered);
        m_data->SetSelectedNodes(&nodes);
    }
    SetPaneText(CMainStatusCtrl::kPaneStatus, filtered.GetSummaryText());
    filtered.UpdateUI(m_nodeStates);
}

void CMainFrame::OnNodeActivated(CNode* node)
{
    if (!node)
        return;
    if (node->GetType() & nodetype::kDriveLike) {
        auto* drive = dynamic_cast<CNodeDrive*>(node);
        if (!drive || !drive->IsReady())
            return;
        if (!drive->scanned) {
            SendMessage(WM_COMMAND, MAKEWPARAM(ID_SCAN, 0), reinterpret_cast<LPARAM>(node));
            return;
        }
    }
    if (!node->IsPopulated())
        node->PopulateAsync(false);
}

void CMainFrame::OnRecoverList(CNodes* list)
{
    if (!list || !m_data)
        return;
    ::KillTimer(m_hWnd, kTimerSelection);
    m_selected.Reset();
    const std::vector<CNode*> nodes = NodesOf(*list);
    m_data->SetSelectedNodes(&nodes);
    SendMessage(WM_COMMAND, MAKEWPARAM(ID_RECOVER, 0), 0);
}

void CMainFrame::ApplySelectionStates()
{
    if (!m_selected.Empty()) {
        ApplySelectedNode();
        return;
    }
    if (!m_data || m_data->GetSelection().empty())
        return;
    CNodes selection;
    for (CNode* node : m_data->GetSelection())
        selection.Add(node);
    selection.UpdateUI(m_nodeStates);
}
