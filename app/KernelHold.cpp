#include "app/KernelHold.h"

#include "app/Platform.h"

CKernelHold::CKernelHold(Wait wait) : m_wait(wait), m_lock(KernelLock(), std::defer_lock) { Retake(); }

void CKernelHold::Release()
{
    if (m_lock.owns_lock())
        m_lock.unlock();
}

void CKernelHold::Retake()
{
    if (m_lock.owns_lock() || m_lock.try_lock())
        return;
    if (m_wait == Wait::Owner && !platform::ThreadOwnsWindows()) {
        m_lock.lock();
        return;
    }
    while (!m_lock.try_lock())
        platform::ServeSentMessages(10);
}
