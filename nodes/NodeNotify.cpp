/*
 * Broadcasts pass through one replaceable callback guarded by a mutex.
 */
#include "nodes/NodeNotify.h"

#include <mutex>

namespace {
std::mutex g_mutex;
nodenotify::Sender g_sender;
} // namespace

namespace nodenotify {
void SetSender(Sender sender)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sender = std::move(sender);
}

void Send(uint32_t message, uint32_t groupMask, void* wParam, void* lParam)
{
    // The copy is called after the lock is released, so a receiver may call Send or SetSender
    // itself without deadlock.
    Sender sender;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sender = g_sender;
    }
    if (sender)
        sender(message, groupMask, wParam, lParam);
}
} // namespace nodenotify
