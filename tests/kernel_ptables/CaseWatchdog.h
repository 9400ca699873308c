#pragma once
// A watchdog for long runs of generated cases: each case announces itself,
// and one that runs longer than the limit ends the program with its name,
// so a reader caught in a loop fails the test instead of blocking the run.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pttest {

class CaseWatchdog {
public:
    explicit CaseWatchdog(std::chrono::seconds limit);
    ~CaseWatchdog();
    CaseWatchdog(const CaseWatchdog&) = delete;
    CaseWatchdog& operator=(const CaseWatchdog&) = delete;

    // A new case starts now.
    void Start(const std::string& name);

private:
    void Watch();

    const std::chrono::seconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_case;
    std::chrono::steady_clock::time_point m_started;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace pttest
