/*
 * A worker thread reads a snapshot each interval and keeps only the newest; the window's thread
 * fetches it with TakeSnapshot after a posted notice. Other threads steer the worker through flags
 * under m_lock and wake it through m_wake. A changed m_generation makes a reading under way void.
 */
#include "ui/explorer/win32/SmartRefresher.h"

#include "framework/ExceptionBoundary.h"
#include "nodes/NodeKernel.h"
#include "ui/controls/HandlerHook.h"

#include <chrono>

namespace {

constexpr auto kLockRetry = std::chrono::milliseconds(20);

} // namespace

void CSmartRefresher::SetDevices(std::vector<Device*> devices, int64_t selectedId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices = std::move(devices);
    m_selectedId = selectedId;
    // A reading of the old list is no longer wanted.
    ++m_generation;
    m_latest.reset();
}

void CSmartRefresher::SetInterval(int32_t seconds)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A value out of range is ignored and the earlier interval stays.
    if (seconds >= kMinInterval && seconds <= kMaxInterval)
        m_interval = seconds;
    m_wake.notify_all();
}

int32_t CSmartRefresher::GetInterval()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_interval;
}

bool CSmartRefresher::IsPaused()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_paused;
}

void CSmartRefresher::Start()
{
    if (IsStarted())
        return;
    // A thread that ended on a failure is collected first.
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = false;
        m_paused = false;
        m_refreshNow = false;
    }
    // Set before the thread exists: set afterwards, it could overwrite the false of a thread that
    // has already ended.
    m_alive = true;
    m_thread = std::thread([this] {
        framework::GuardedCall(
            [this] {
                HandlerCheckpoint("SmartRefreshThread");
                Run();
                return 0;
            },
            1);
        m_alive = false;
    });
}

void CSmartRefresher::Pause()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_paused = true;
}

void CSmartRefresher::Resume()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_paused = false;
    m_refreshNow = true;
    m_wake.notify_all();
}

void CSmartRefresher::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
        ++m_generation;
        m_latest.reset();
        m_wake.notify_all();
    }
    // Joined without the lock, because the thread needs it to see m_quit and leave.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> hold(m_lock);
    m_paused = false;
    m_latest.reset();
}

std::unique_ptr<sSmartSnapshot> CSmartRefresher::TakeSnapshot()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return std::move(m_latest);
}

uint32_t CSmartRefresher::GetRefreshCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_refreshes;
}

void CSmartRefresher::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        if (!m_paused)
            ReadOnce(lock);
        m_refreshNow = false;
        // The due time is fixed before the waiting starts, so an early wake-up does not lengthen
        // the interval.
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(m_interval);
        while (!m_quit && !m_refreshNow) {
            if (m_paused)
                m_wake.wait(lock);
            else if (m_wake.wait_until(lock, due) == std::cv_status::timeout)
                break;
        }
    }
}

// One reading, outside the refresh lock: the kernel is taken only when it
// is free, so a long kernel operation (or an ending data object that waits
// for this window) never holds the thread past a Stop.
bool CSmartRefresher::ReadOnce(std::unique_lock<std::mutex>& lock)
{
    // Copied under the lock, as SetDevices may replace them while it is released for the reading.
    const uint32_t generation = m_generation;
    const std::vector<Device*> devices = m_devices;
    const int64_t selectedId = m_selectedId;
    std::unique_ptr<sSmartSnapshot> snapshot;
    for (;;) {
        if (m_quit || m_paused || generation != m_generation)
            return false;
        lock.unlock();
        {
            // The block frees the kernel before m_lock is taken again, so the thread never waits
            // for one while holding the other.
            CKernelTry kernel;
            if (kernel.Held())
                snapshot = std::make_unique<sSmartSnapshot>(ReadSmartSnapshot(devices, selectedId));
        }
        lock.lock();
        if (snapshot)
            break;
        // Waits 20 ms, or less if woken, then checks again for a stop, pause or new list.
        m_wake.wait_for(lock, kLockRetry);
    }
    if (m_quit || generation != m_generation)
        return false;
    ++m_refreshes;
    // Two readings before the window looks leave one notice and the newer snapshot.
    const bool waiting = m_latest != nullptr;
    m_latest = std::move(snapshot);
    if (!waiting)
        ::PostMessageW(m_window, kSnapshotReady, 0, 0);
    return true;
}
