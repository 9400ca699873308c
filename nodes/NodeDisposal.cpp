#include "nodes/NodeDisposal.h"

#include "app/KernelHold.h"
#include "app/Platform.h"
#include "nodes/Node.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {
std::mutex& QueueLock()
{
    static auto* lock = new std::mutex; // a late disposal thread may still look
    return *lock;
}
std::deque<CNode*>& Queue()
{
    static auto* queue = new std::deque<CNode*>;
    return *queue;
}

CNode* Take()
{
    std::lock_guard<std::mutex> hold(QueueLock());
    if (Queue().empty())
        return nullptr;
    CNode* node = Queue().front();
    Queue().pop_front();
    return node;
}

// The tree control dropped the items below the node with the node's own
// item; the nodes still name them. Forgotten here, without a call to the
// control, so that no destructor below asks it about an item it no longer has.
void ForgetTreeItems(CNode* node)
{
    std::vector<CNode*> below{node};
    node->CollectDescendants(below);
    for (CNode* n : below)
        if (n->GetTreeItem())
            n->SetTreeItem(nullptr, nullptr);
}

// A node is taken and freed within one hold of the kernel lock: whoever
// holds the lock next finds it either queued or gone.
void FreeQueued()
{
    CKernelHold kernel;
    while (CNode* node = Take()) {
        ForgetTreeItems(node);
        delete node;
    }
}

uint32_t DisposalThreadProc(void*)
{
    FreeQueued();
    return 0;
}
} // namespace

namespace nodedisposal {
void Dispose(CNode* node)
{
    if (!node)
        return;
    {
        std::lock_guard<std::mutex> hold(QueueLock());
        Queue().push_back(node);
    }
    platform::ThreadHandle thread = platform::StartThread(&DisposalThreadProc, nullptr, false);
    if (thread)
        platform::CloseThread(thread);
    else
        FreeQueued();
}

void Drain() { FreeQueued(); }

size_t Pending()
{
    std::lock_guard<std::mutex> hold(QueueLock());
    return Queue().size();
}
} // namespace nodedisposal
