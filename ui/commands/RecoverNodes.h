#pragma once
// What the recover command asks of the nodes it recovers: copy yourself
// out with these options, and how many files do you hold. A node that
// implements IRecoverableNode answers through it; every other node through
// the node model's own Recover and its folders' file counts.
#include <cstdint>

class CNode;
struct sRecoverOptions;

class IRecoverableNode {
public:
    virtual ~IRecoverableNode() = default;
    // Copies the node (a folder: with what it holds) to options->destination;
    // throws generic_exception.
    virtual void Recover(sRecoverOptions* options) = 0;
    // The files below the node, recursively (a drive: below its root folder).
    virtual int64_t GetFileCount() = 0;
};

// The node's recovery (CNode::Recover unless the node is an
// IRecoverableNode); nothing for a node that cannot be recovered.
void RecoverNode(CNode* node, sRecoverOptions* options);
// The node's recursive file count: a folder's subtree, a scanned drive's
// root folder; 0 for a node without files.
int64_t CountNodeFiles(CNode* node);
