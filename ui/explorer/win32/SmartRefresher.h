#pragma once
// CSmartRefresher: the S.M.A.R.T. monitor's refresh thread, one per window.
// The thread reads the attributes every interval and hands the reading to
// the window as one snapshot: it keeps the latest and posts the window a
// notice, and only the window's thread lists it. Pause, Stop and the
// window's end only signal the thread; it is never ended or suspended from
// outside, so it never stops while it holds a lock.
#include "ui/explorer/win32/SmartSnapshot.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CSmartRefresher {
public:
    // The notice posted to the window when a snapshot waits (no payload).
    static constexpr UINT kSnapshotReady = WM_USER + 0x153;
    // The pause between two refreshes, in seconds, and its accepted range.
    static constexpr int32_t kMinInterval = 1;
    static constexpr int32_t kMaxInterval = 86400;

    CSmartRefresher() = default;
    // The window the notices go to.
    void SetWindow(HWND window) { m_window = window; }
    ~CSmartRefresher() { Stop(); }
    CSmartRefresher(const CSmartRefresher&) = delete;
    CSmartRefresher& operator=(const CSmartRefresher&) = delete;

    // The devices to read (not owned) and the selected one's id (0: all).
    void SetDevices(std::vector<Device*> devices, int64_t selectedId);
    void SetInterval(int32_t seconds);
    int32_t GetInterval();

    // A thread runs (one that ended on a failure counts as none).
    bool IsStarted() const { return m_thread.joinable() && m_alive.load(); }
    bool IsPaused();
    // Starts the thread, which refreshes at once and then every interval.
    void Start();
    // The thread waits without reading until Resume.
    void Pause();
    // A paused thread goes on and refreshes at once.
    void Resume();
    // Asks the thread to end, waits for it and drops a snapshot not yet
    // listed; a reading under way is thrown away.
    void Stop();
    // The snapshot waiting for the window (null when none).
    std::unique_ptr<sSmartSnapshot> TakeSnapshot();
    // The refreshes the thread has completed (tests).
    uint32_t GetRefreshCount();

private:
    void Run();
    bool ReadOnce(std::unique_lock<std::mutex>& lock);

    HWND m_window = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_alive{false};
    std::mutex m_lock; // the refresh lock: everything below
    std::condition_variable m_wake;
    std::vector<Device*> m_devices;
    int64_t m_selectedId = 0;
    int32_t m_interval = 5;
    bool m_quit = false;
    bool m_paused = false;
    bool m_refreshNow = false;
    uint32_t m_generation = 0;
    uint32_t m_refreshes = 0;
    std::unique_ptr<sSmartSnapshot> m_latest;
};
