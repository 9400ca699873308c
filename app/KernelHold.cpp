#include "app/KernelHold.h"

#include "app/Platform.h"

#if defined(__GLIBC__)
#include <unistd.h>
#endif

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

bool KernelLockHeldHere()
{
#if defined(__GLIBC__)
    // glibc writes the owner's thread id into the mutex as it takes it and
    // clears it as the last hold goes.
    pthread_mutex_t* mutex = KernelLock().native_handle();
    return __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED) == gettid();
#else
    return true;
#endif
}
