#pragma once
// CNodeRemoval: "Exclude" and "Remove Scan Result" take the selected node
// out of the tree in steps from the message loop, so that the window
// answers in between. The views let go of the node at the command; the
// reset and the selection's move to the parent's row come next, then the
// rows and the node (freed on the disposal thread); the parent opens in the
// views last, once. A row chosen again between the steps is let go again
// before anything below it goes. Each step holds the kernel lock and finds
// its node by reference: one freed meanwhile (a refresh) or already out of
// the tree ends the removal there.
#include "nodes/NodeRef.h"

#include <windows.h>

class CMainFrame;
class CNode;

class CNodeRemoval {
public:
    // Posted to the frame, which hands them on to Step and OpenParent.
    static constexpr UINT kMsgOpenParent = WM_USER + 0x151;
    static constexpr UINT kMsgStep = WM_USER + 0x152;

    explicit CNodeRemoval(CMainFrame& frame) : m_frame(frame) {}
    CNodeRemoval(const CNodeRemoval&) = delete;
    CNodeRemoval& operator=(const CNodeRemoval&) = delete;

    // The command: the removal of the first selected node begins. One
    // still under way ends first.
    void Start();
    // kMsgStep: the current step; the next one is posted.
    void Step();
    // kMsgOpenParent: the removed node's parent opens in the views while
    // it is still in the tree.
    void OpenParent();

private:
    enum class eStep { None, Reset, Rows };
    // The views let go of the node (the selection with them).
    void Release(CNode* node);
    // Runs the current step; true while another one follows.
    bool RunStep();
    // Runs what is left of the removal at once.
    void Finish();

    CMainFrame& m_frame;
    eStep m_step = eStep::None;
    sNodeRef m_node;   // the node being removed
    sNodeRef m_parent; // the parent that opens once it has gone
};
