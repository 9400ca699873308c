/*
 * Takes the kernel lock by polling, pausing up to 10 ms between tries and letting messages sent by
 * other threads be handled meanwhile.
 */
#include "ui/controls/KernelWait.h"

#include "app/AppModules.h"

#include <windows.h>

CKernelWait::CKernelWait() : m_lock(KernelLock(), std::defer_lock)
{
    while (!m_lock.try_lock()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void CKernelWait::Release()
{
    if (m_lock.owns_lock())
        m_lock.unlock();
}
