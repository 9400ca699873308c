#pragma once
// The kernel lock taken by a window handler (a command or dialog that must
// read or change the node tree): the wait serves sent messages until the
// lock is free (app/KernelHold.h says why).
#include "app/KernelHold.h"

class CKernelWait {
public:
    CKernelWait() : m_hold(CKernelHold::Wait::Serving) {}
    CKernelWait(const CKernelWait&) = delete;
    CKernelWait& operator=(const CKernelWait&) = delete;

    // Lets go before the end of the scope (before a modal notice, say).
    void Release() { m_hold.Release(); }

private:
    CKernelHold m_hold;
};
