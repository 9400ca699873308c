#pragma once
// A watchdog for long runs of generated cases (mutation campaigns): each
// case announces itself, and one that runs longer than the limit ends the
// program with the campaign's and the case's name, so a reader caught in a
// loop fails the test instead of blocking the run. Nothing is timed before
// the first case starts.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kvtest {

class CaseWatchdog {
public:
    CaseWatchdog(std::string campaign, std::chrono::seconds limit);
    explicit CaseWatchdog(std::chrono::seconds limit) : CaseWatchdog(std::string(), limit) {}
    ~CaseWatchdog();
    CaseWatchdog(const CaseWatchdog&) = delete;
    CaseWatchdog& operator=(const CaseWatchdog&) = delete;

    // A new case starts now: by name, or by its number.
    void Start(const std::string& name);
    void Start(uint64_t number) { Start(std::to_string(number)); }

private:
    void Watch();

    const std::string m_campaign;
    const std::chrono::seconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_case;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_since;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kvtest
