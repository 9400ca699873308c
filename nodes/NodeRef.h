#pragma once
// A node kept past the message or the hold of the kernel lock it was found
// in. The node model deletes nodes under the kernel lock (a device read
// again replaces its partition nodes, a removal frees a subtree), so the
// holder keeps the node with the serial it had and uses the pointer only
// while holding the lock and finding the node still registered.
#include <cstdint>

class CNode;

struct sNodeRef {
    CNode* node = nullptr;
    uint64_t serial = 0;

    // The caller vouches that the node lives now.
    static sNodeRef Of(CNode* n);
    // The node while it is registered (kernel lock held).
    CNode* Live() const;
    // The node while it is registered and still among its parent's
    // children (kernel lock held): one taken out of the tree is only
    // waiting to be freed.
    CNode* InParent() const;
    bool Is(const CNode* n) const { return n && node == n; }
    bool Empty() const { return node == nullptr; }
    void Reset() { *this = sNodeRef(); }
};
