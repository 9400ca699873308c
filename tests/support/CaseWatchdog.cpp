#include "tests/support/CaseWatchdog.h"

#include <cstdio>
#include <cstdlib>

namespace kvtest {

CaseWatchdog::CaseWatchdog(std::string campaign, std::chrono::seconds limit)
    : m_campaign(std::move(campaign)), m_limit(limit), m_thread([this] { Watch(); })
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
    m_started = true;
    m_since = std::chrono::steady_clock::now();
}

void CaseWatchdog::Watch()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        m_wake.wait_for(guard, std::chrono::milliseconds(250));
        if (!m_stop && m_started && std::chrono::steady_clock::now() - m_since > m_limit) {
            std::fprintf(stderr, "%s%scase did not end within %d s: %s\n", m_campaign.c_str(),
                         m_campaign.empty() ? "" : ": ", static_cast<int>(m_limit.count()), m_case.c_str());
            std::fflush(stderr);
            // Not abort(): under wine it may start the debugger or a fault
            // box and wait for ever, which is what this guard is against.
            std::_Exit(70);
        }
    }
}

} // namespace kvtest
