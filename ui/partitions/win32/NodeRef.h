#pragma once
// How the view's windows hold nodes. The node model deletes nodes under the
// kernel lock (a device read again replaces its partition nodes), so a
// window keeps each node with the serial it had and uses the pointer only
// while holding the lock and finding the node still registered. The user-
// interface thread never waits for the lock: a window that cannot take it
// keeps what it shows and tries again a moment later (kRetryMs).
#include "nodes/Node.h"
#include "nodes/NodeKernel.h"

#include <cstdint>

namespace partview {

constexpr unsigned kRetryMs = 40;

struct sNodeRef {
    CNode* node = nullptr;
    uint64_t serial = 0;

    // The caller vouches that the node lives now.
    static sNodeRef Of(CNode* n) { return n ? sNodeRef{n, n->GetSerial()} : sNodeRef{}; }
    // The node while it is registered; meaningful with the kernel lock held.
    CNode* Live() const { return node && livenodes::Find(serial) == node ? node : nullptr; }
    bool Is(const CNode* n) const { return n && node == n; }
    bool Empty() const { return node == nullptr; }
    void Reset() { *this = sNodeRef(); }
};

} // namespace partview
