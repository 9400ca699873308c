#include "ui/program/NodeRemoval.h"

#include "app/KernelHold.h"
#include "nodes/Node.h"
#include "nodes/NodeDisposal.h"
#include "nodes/NodeRoot.h"
#include "nodes/Nodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/KernelWait.h"
#include "ui/program/MainFrame.h"
#include "ui/shell/ApplicationData.h"

#include <cassert>
#include <utility>

void CNodeRemoval::Start()
{
    // A removal still under way ends before the next one starts.
    Finish();
    // The node is deleted: no worker may be using it meanwhile.
    CKernelWait kernel;
    CApplicationData* data = m_frame.GetData();
    CNode* node = data ? data->GetFirstSelected() : nullptr;
    if (!node || !node->GetParent())
        return;
    // The last scan of a disk takes the disk's entry with it, the last
    // disk's entry "Scan Results": an empty entry would only offer to save
    // nothing.
    for (CNode* parent = node->GetParent(); parent->GetParent() && parent->GoesWithLastChild() &&
                                            parent->GetChildCount() == 1 && parent->GetChildren().Contains(node);
         parent = node->GetParent())
        node = parent;
    m_node = sNodeRef::Of(node);
    Release(node);
    // The rest runs in steps from the message loop: the window answers
    // between the views' release, the reset and the rows' removal.
    m_step = eStep::Reset;
    m_frame.PostMessage(kMsgStep, 0, 0);
}

void CNodeRemoval::Step()
{
    if (m_step == eStep::None)
        return;
    CKernelWait kernel;
    if (RunStep())
        m_frame.PostMessage(kMsgStep, 0, 0);
}

void CNodeRemoval::Finish()
{
    if (m_step == eStep::None)
        return;
    CKernelWait kernel;
    while (RunStep()) {
    }
}

void CNodeRemoval::Release(CNode* node)
{
    assert(KernelLockHeldHere());
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, 0, 0);
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, 0, 0);
    CNodes one;
    one.Add(node);
    one.SetCheckState(0, true);
    GetAppMessenger().Send(WM_APP_NODE_CHECKED, kGroupNodeViews, reinterpret_cast<WPARAM>(&one), 0);
    one.RemoveAll(false);
    if (CApplicationData* data = m_frame.GetData())
        data->SetSelectedNode(nullptr);
}

bool CNodeRemoval::RunStep()
{
    assert(KernelLockHeldHere());
    CNode* node = m_node.InParent();
    if (!node) {
        m_step = eStep::None;
        m_node.Reset();
        return false;
    }
    // Chosen again between the steps (it or a row below it): the views
    // took it once more and let go again before anything below it goes.
    // The tree's selection counts once it has been moved to the parent.
    CApplicationData* data = m_frame.GetData();
    CNode* selected = data ? data->GetFirstSelected() : nullptr;
    bool chosenAgain = m_step == eStep::Rows && node->SelectionAtOrBelow();
    for (CNode* n = selected; n && !chosenAgain; n = n->GetParent())
        chosenAgain = n == node;
    if (chosenAgain) {
        Release(node);
        m_step = eStep::Reset;
    }
    CNode* parent = node->GetParent();
    if (m_step == eStep::Reset) {
        m_frame.AnnounceNodeReset(node);
        // A selected row hands the tree's selection to its parent's row
        // before it goes: taken out selected, the tree would pick a
        // neighbour (and the views fill for it, a read volume's hundred
        // thousand files) only for the parent's open to fill them again.
        if (node->SelectionAtOrBelow())
            parent->MoveSelectionHere();
        m_step = eStep::Rows;
        return true;
    }
    // The node leaves the tree here, its item with the items below it; the
    // nodes themselves (a scanned volume's hundreds of thousands of files)
    // are freed on the disposal thread once this step has let go of the
    // lock, so the window goes on answering meanwhile.
    parent->RemoveChild(node, true, false);
    nodedisposal::Dispose(node);
    m_step = eStep::None;
    m_node.Reset();
    // The parent opens in the views once this step has ended: the window
    // answers in between.
    m_parent = sNodeRef::Of(parent);
    m_frame.PostMessage(kMsgOpenParent, 0, 0);
    return false;
}

void CNodeRemoval::OpenParent()
{
    const sNodeRef parentRef = std::exchange(m_parent, sNodeRef());
    CApplicationData* data = m_frame.GetData();
    if (parentRef.Empty() || !data)
        return;
    CKernelWait kernel;
    // Gone meanwhile, or taken out itself and waiting to be freed: nothing to open.
    CNode* parent = parentRef.Live();
    if (!parent)
        return;
    CNode* root = data->GetRootNode();
    if (!root)
        return;
    for (CNode* n = parent; n != root; n = n->GetParent())
        if (!n || !n->GetParent() || !n->GetParent()->GetChildren().Contains(n))
            return;
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(parent), 0);
}
