#pragma once
// The kernel lock held for a scope. Workers wait for it as for any lock.
// A thread that owns windows (the user-interface thread above all) must
// not: a worker holding the lock may be sending to one of its windows and
// waiting for the answer, and both would wait for ever. Such a thread goes
// on answering sent messages (never posted ones, so no input or command
// runs inside the wait) until the lock is free.
//
// Outside the kernel and this file nothing takes KernelLock() with a
// blocking wait; cmake/CheckKernelWaits.cmake fails the build on one.
#include "app/AppModules.h"

#include <mutex>

class CKernelHold {
public:
    enum class Wait {
        Owner,  // serves sent messages when the thread owns a window
        Serving // always serves them (a window handler's wait)
    };
    explicit CKernelHold(Wait wait = Wait::Owner);
    CKernelHold(const CKernelHold&) = delete;
    CKernelHold& operator=(const CKernelHold&) = delete;

    // Lets go before the end of the scope (before a modal notice, say).
    void Release();
    // Takes it again after Release, waiting as the constructor did.
    void Retake();

private:
    Wait m_wait;
    std::unique_lock<std::recursive_mutex> m_lock;
};
