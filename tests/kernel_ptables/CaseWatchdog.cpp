/*
 * Runs a second thread that aborts the process when the current case exceeds its limit. Start and
 * Watch share the case name and start time under one lock, and the destructor sets the stop flag,
 * wakes the thread and joins it.
 */
#include "tests/kernel_ptables/CaseWatchdog.h"

#include <cstdio>
#include <cstdlib>

namespace pttest {

// Watch starts at once, so m_thread must stay the last member declared: the lock and the flag have
// to exist before it runs.
CaseWatchdog::CaseWatchdog(std::chrono::seconds limit)
    : m_limit(limit), m_started(std::chrono::steady_clock::now()), m_thread([this] { Watch(); })
{
}

CaseWatchdog::~CaseWatchdog()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CaseWatchdog::Start(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_case = name;
    m_started = std::chrono::steady_clock::now();
}

void CaseWatchdog::Watch()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        m_wake.wait_for(guard, std::chrono::seconds(1));
        if (!m_stop && std::chrono::steady_clock::now() - m_started > m_limit) {
            std::fprintf(stderr, "case did not end within %d s: %s\n", static_cast<int>(m_limit.count()),
                         m_case.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
}

} // namespace pttest
