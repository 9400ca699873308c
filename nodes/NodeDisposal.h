#pragma once
// Freeing nodes taken out of the tree on a thread of their own. A scanned
// volume holds hundreds of thousands of file nodes, and freeing them all
// keeps the thread that does it busy for a tenth of a second and more:
// the window thread hands them over and goes on answering. Nodes are freed
// only under the kernel lock, so a view that reads a node under the lock
// finds it either whole or gone from the live register.
#include <cstddef>

class CNode;

namespace nodedisposal {
// Frees the node and everything below it on a disposal thread. The node is
// already out of its parent's list and its tree item is gone (the tree
// control drops the items below with it): nothing but the node reaches its
// subtree. Freed at once, on this thread, when no thread can be started.
void Dispose(CNode* node);
// Frees on this thread, under the kernel lock, whatever was handed over
// and is not freed yet: once it returns, every node handed over is gone.
// Called before the node tree and the kernel go; the caller may hold the
// lock already.
void Drain();
// Nodes handed over that no thread has taken up yet.
size_t Pending();
} // namespace nodedisposal
