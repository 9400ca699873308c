#pragma once
// A watchdog for mutation campaigns: each case announces itself, and one
// that takes longer than the limit ends the program with its number, so a
// reader caught in a loop fails the run instead of blocking it.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kvtest {

class CaseDeadline {
public:
    CaseDeadline(std::string campaign, uint32_t seconds);
    ~CaseDeadline();
    CaseDeadline(const CaseDeadline&) = delete;
    CaseDeadline& operator=(const CaseDeadline&) = delete;
    // Case n (from 1) starts now.
    void Start(uint64_t n) { m_case = n; }

private:
    const std::string m_campaign;
    const uint32_t m_seconds;
    std::atomic<uint64_t> m_case{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace kvtest
