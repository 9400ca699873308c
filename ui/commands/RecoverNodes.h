#pragma once
// What the recover command asks of the nodes it recovers: copy yourself
// out with these options, and how many files do you hold. The file, folder
// and found-file nodes answer through IRecoverableNode until the node model
// gives every node its own Recover.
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

// The node's recovery; nothing for a node that cannot be recovered.
void RecoverNode(CNode* node, sRecoverOptions* options);
// The node's recursive file count; 0 for a node without files.
int64_t CountNodeFiles(CNode* node);
