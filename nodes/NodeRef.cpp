/*
 * Pairs a node pointer with its serial and later yields the pointer only if both still match.
 */
#include "nodes/NodeRef.h"

#include "app/KernelHold.h"
#include "nodes/Node.h"
#include "nodes/NodeKernel.h"
#include "nodes/Nodes.h"

#include <cassert>

sNodeRef sNodeRef::Of(CNode* n)
{
    return n ? sNodeRef{n, n->GetSerial()} : sNodeRef{};
}

CNode* sNodeRef::Live() const
{
    assert(KernelLockHeldHere());
    // The stored pointer is compared, not dereferenced: its node may be freed already.
    return node && livenodes::Find(serial) == node ? node : nullptr;
}

CNode* sNodeRef::InParent() const
{
    CNode* live = Live();
    CNode* parent = live ? live->GetParent() : nullptr;
    return parent && parent->GetChildren().Contains(live) ? live : nullptr;
}
