#pragma once
// The kernel lock taken on the user-interface thread for a command that
// must change the node tree. A worker that holds the lock may be sending
// to this thread's windows and waiting for the answer: the wait serves
// sent messages (never posted ones, so no input or command runs inside
// it) until the lock is free.
#include <mutex>

class CKernelWait {
public:
    CKernelWait();
    CKernelWait(const CKernelWait&) = delete;
    CKernelWait& operator=(const CKernelWait&) = delete;

    // Lets go before the end of the scope (before a modal notice, say).
    void Release();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};
