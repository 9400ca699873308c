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
// CKernelTry below is the one way to try it without waiting.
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

// Tries the kernel lock for a scope (the holding thread gets it again at
// once). The user-interface thread asks so for what it may leave undone.
class CKernelTry {
public:
    CKernelTry() : m_lock(KernelLock(), std::try_to_lock) {}
    CKernelTry(const CKernelTry&) = delete;
    CKernelTry& operator=(const CKernelTry&) = delete;
    bool Held() const { return m_lock.owns_lock(); }
    // Whether this thread could take the lock now; it is let go at once.
    static bool Free() { return CKernelTry().Held(); }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// Whether this thread holds the kernel lock: exact where the C library
// keeps a mutex's owner (glibc, the host build), true elsewhere. A function
// that needs the lock asserts it, so debug builds stop at a caller without it.
bool KernelLockHeldHere();
