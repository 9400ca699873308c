#include "ui/commands/RecoverNodes.h"

#include "nodes/Node.h"

void RecoverNode(CNode* node, sRecoverOptions* options)
{
    if (auto* recoverable = dynamic_cast<IRecoverableNode*>(node))
        recoverable->Recover(options);
}

int64_t CountNodeFiles(CNode* node)
{
    auto* recoverable = dynamic_cast<IRecoverableNode*>(node);
    return recoverable ? recoverable->GetFileCount() : 0;
}
