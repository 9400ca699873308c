#include "ui/commands/RecoverNodes.h"

#include "nodes/Node.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"

void RecoverNode(CNode* node, sRecoverOptions* options)
{
    if (auto* recoverable = dynamic_cast<IRecoverableNode*>(node))
        recoverable->Recover(options);
    else if (node)
        node->Recover(options);
}

int64_t CountNodeFiles(CNode* node)
{
    if (auto* recoverable = dynamic_cast<IRecoverableNode*>(node))
        return recoverable->GetFileCount();
    // Folders (found-files groups too) count their subtree; a drive counts
    // below its root folder, which it has once it was scanned.
    CNodeFolder* folder = dynamic_cast<CNodeFolder*>(node);
    if (auto* drive = dynamic_cast<CNodeDrive*>(node))
        folder = drive->GetRootFolder();
    return folder ? static_cast<int64_t>(folder->GetFileCount(true)) : 0;
}
