// The kernel lock's owner check and its one way to try it: held here only
// while this thread holds it (however it was taken, nested holds too),
// never while another thread does; trying fails only against another thread.
// The owner is known where the C library keeps it (glibc): elsewhere the
// check answers true and only the tries are tested.
#include "app/KernelHold.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
constexpr bool kOwnerKnown = true;
#else
constexpr bool kOwnerKnown = false;
#endif

TEST(KernelLock, HeldHereOnlyWhileThisThreadHoldsIt)
{
    if (!kOwnerKnown) {
        CKernelTry tried;
        EXPECT_TRUE(tried.Held());
        EXPECT_TRUE(CKernelTry::Free()) << "the holding thread may take it again";
        return;
    }
    ASSERT_FALSE(KernelLockHeldHere());
    {
        CKernelHold outer;
        EXPECT_TRUE(KernelLockHeldHere());
        {
            std::lock_guard<std::recursive_mutex> inner(KernelLock());
            EXPECT_TRUE(KernelLockHeldHere());
        }
        EXPECT_TRUE(KernelLockHeldHere()) << "the outer hold is still there";
        outer.Release();
        EXPECT_FALSE(KernelLockHeldHere());
        outer.Retake();
        EXPECT_TRUE(KernelLockHeldHere());
    }
    EXPECT_FALSE(KernelLockHeldHere());
    {
        CKernelTry tried;
        ASSERT_TRUE(tried.Held());
        EXPECT_TRUE(KernelLockHeldHere());
        EXPECT_TRUE(CKernelTry::Free()) << "the holding thread may take it again";
        EXPECT_TRUE(KernelLockHeldHere()) << "asking let go of nothing but its own hold";
    }
    EXPECT_FALSE(KernelLockHeldHere());
}

TEST(KernelLock, AnotherThreadsHoldIsNotHeldHereAndFailsTheTry)
{
    std::mutex m;
    std::condition_variable changed;
    bool taken = false, done = false;
    std::thread worker([&] {
        CKernelHold hold;
        std::unique_lock<std::mutex> lock(m);
        taken = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return taken; });
    }
    EXPECT_FALSE(KernelLockHeldHere() && kOwnerKnown);
    EXPECT_FALSE(CKernelTry::Free());
    EXPECT_FALSE(CKernelTry().Held());
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    changed.notify_all();
    worker.join();
    EXPECT_TRUE(CKernelTry::Free());
    EXPECT_FALSE(KernelLockHeldHere() && kOwnerKnown);
}
