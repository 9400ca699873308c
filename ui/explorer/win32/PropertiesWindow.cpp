#include "ui/explorer/win32/PropertiesWindow.h"

#include "app/KernelHold.h"
#include "nodes/Node.h"
#include "nodes/NodeKernel.h"
#include "nodes/Nodes.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"

namespace {

// Window updates held off while the rows change (only while visible).
class CUpdateLock {
public:
    explicit CUpdateLock(CWindow& w) : m_window(w), m_on(w.IsWindow() && w.IsWindowVisible())
    {
        if (m_on)
            m_window.SendMessage(WM_SETREDRAW, FALSE);
    }
    ~CUpdateLock()
    {
        if (m_on && m_window.IsWindow()) {
            m_window.SendMessage(WM_SETREDRAW, TRUE);
            m_window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
    }
    CUpdateLock(const CUpdateLock&) = delete;
    CUpdateLock& operator=(const CUpdateLock&) = delete;

private:
    CWindow& m_window;
    bool m_on;
};

} // namespace

CProperitesWindow::CProperitesWindow(std::u16string section) : CSection(&GetSettings(), std::move(section)) {}

CProperitesWindow::~CProperitesWindow()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CProperitesWindow::Create(HWND parent, const RECT& rect)
{
    return CWindowImpl<CProperitesWindow>::Create(parent, &rect, nullptr,
                                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                                   WS_EX_STATICEDGE);
}

LRESULT CProperitesWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProperitesWindow::OnCreate");
    SetWindowText(L"Properties");
    SetWindowSmallIcon(m_hWnd, IDI_EXPLORER_PROPERTIES);
    const CRect c = GetClientRect();
    if (!m_grid.Create(m_hWnd, &c, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))
        return -1;
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    m_grid.InsertColumn(0, L"Name", LVCFMT_LEFT, 300, 0);
    m_grid.InsertColumn(1, L"Value", LVCFMT_LEFT, 240, 1);
    m_grid.InsertColumn(2, L"Description", LVCFMT_LEFT, 200, 1);
    return 0;
}

LRESULT CProperitesWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The groups the user opened are kept before the rows go.
    Clear();
    handled = FALSE;
    return 0;
}

LRESULT CProperitesWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    const CRect c = GetClientRect();
    if (!c.IsRectEmpty() && m_grid.IsWindow())
        m_grid.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

CNode* CProperitesWindow::Live(const NodeRef& ref)
{
    return ref.first && livenodes::Find(ref.second) == ref.first ? ref.first : nullptr;
}

void CProperitesWindow::DeleteRows()
{
    if (!m_grid.IsWindow())
        return;
    CUpdateLock hold(*this);
    m_grid.DeleteAllItems();
}

void CProperitesWindow::SaveAndDropRoot()
{
    if (!m_root)
        return;
    m_root->SavePropertyGroupState(&GetSettings(), std::u16string());
    m_root.reset();
}

void CProperitesWindow::StartTimer()
{
    if (IsWindow())
        ::SetTimer(m_hWnd, kRebuildTimer, kRebuildDelayMs, nullptr);
}

void CProperitesWindow::Clear()
{
    if (IsWindow())
        ::KillTimer(m_hWnd, kRebuildTimer);
    // The rows point into the tree: they go first.
    DeleteRows();
    SaveAndDropRoot();
    m_shownNode = {nullptr, 0};
    m_listShown = false;
}

void CProperitesWindow::RebuildProperties()
{
    if (IsWindow())
        ::KillTimer(m_hWnd, kRebuildTimer);
    if (!m_pendingNode.first && !m_listPending)
        return;
    // A node reads itself under the kernel lock and, while a worker holds
    // it, gives placeholders ("Device is NOT Initialized", empty sizes):
    // the rows wait for the lock to be free.
    if (!CKernelTry::Free()) {
        StartTimer();
        return;
    }
    DeleteRows();
    if (m_pendingNode.first) {
        SaveAndDropRoot();
        m_shownNode = m_pendingNode;
        m_listShown = false;
        // A node that went meanwhile shows nothing.
        if (CNode* node = Live(m_pendingNode))
            m_root = node->BuildProperties();
    } else {
        m_listShown = true;
        m_shownNode = {nullptr, 0};
        m_root.reset();
        CNodes list;
        for (const NodeRef& ref : m_pendingList)
            if (CNode* node = Live(ref))
                list.Add(node);
        m_root = list.BuildProperties();
        list.RemoveAll(false);
    }
    ++m_builds;
    if (m_root && m_grid.IsWindow()) {
        CUpdateLock hold(*this);
        m_grid.InsertItems(m_root->ChildPointers());
    }
}

LRESULT CProperitesWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    if (wParam != kRebuildTimer) {
        handled = FALSE;
        return 0;
    }
    // Stopped first: a failing build must not come back every 50 ms.
    ::KillTimer(m_hWnd, kRebuildTimer);
    HandlerCheckpoint("CProperitesWindow::RebuildProperties");
    RebuildProperties();
    return 0;
}

LRESULT CProperitesWindow::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProperitesWindow::OnNodeSelected");
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (!node) {
        Clear();
        return 0;
    }
    m_pendingNode = {node, node->GetSerial()};
    if (Live(m_shownNode) != node) {
        m_listPending = false;
        m_pendingList.clear();
        StartTimer();
    }
    return 0;
}

LRESULT CProperitesWindow::OnNodesSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProperitesWindow::OnNodesSelected");
    Clear();
    auto* list = reinterpret_cast<CNodes*>(wParam);
    if (!list)
        return 0;
    m_pendingList.clear();
    for (int32_t i = 0; i < list->GetCount(); ++i)
        if (CNode* node = list->GetAt(i))
            m_pendingList.emplace_back(node, node->GetSerial());
    m_listPending = true;
    m_pendingNode = {nullptr, 0};
    StartTimer();
    return 0;
}

LRESULT CProperitesWindow::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProperitesWindow::OnDataChanged");
    if (!wParam) {
        Clear();
        // Nothing of the old data may be built later.
        m_pendingNode = {nullptr, 0};
        m_listPending = false;
        m_pendingList.clear();
    }
    return 0;
}

LRESULT CProperitesWindow::OnPartitionRestored(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProperitesWindow::OnPartitionRestored");
    // The shown node is the same node after the restore, but what it
    // reports (the disk initialised, its table, its space) is not: its
    // rows are built again, as for a new selection.
    // (A selection still waiting for the timer is built then anyway.)
    auto* device = reinterpret_cast<CNode*>(wParam);
    CNode* shown = Live(m_shownNode);
    if (!device || !shown || m_listPending || m_pendingNode != m_shownNode)
        return 0;
    for (CNode* n = shown; n; n = n->GetParent())
        if (n == device) {
            StartTimer();
            break;
        }
    return 0;
}

LRESULT CProperitesWindow::OnSettingsChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CProperitesWindow::OnSettingsChanged");
    if (auto* settings = reinterpret_cast<CProfile*>(wParam))
        static_cast<CSection&>(*this) = CSection(settings, GetSectionName());
    return 0;
}
