/*
 * A background thread polls the announced case number every 50 ms, restarts its clock when the
 * number changes, and aborts the process once a nonzero number has stood for longer than the
 * limit.
 */
#include "tests/support/CaseDeadline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kvtest {

CaseDeadline::CaseDeadline(std::string campaign, uint32_t seconds)
    : m_campaign(std::move(campaign)), m_seconds(seconds), m_thread([this] {
          uint64_t seen = 0;
          auto since = std::chrono::steady_clock::now();
          while (!m_stop) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              const uint64_t now = m_case.load();
              if (now != seen) {
                  seen = now;
                  // Announcing the same number twice does not restart the clock.
                  since = std::chrono::steady_clock::now();
              } else if (now != 0 && std::chrono::steady_clock::now() - since > std::chrono::seconds(m_seconds)) {
                  std::fprintf(stderr, "%s: case %llu hangs\n", m_campaign.c_str(), static_cast<unsigned long long>(now));
                  std::fflush(stderr);
                  std::abort();
              }
          }
      })
{
}

CaseDeadline::~CaseDeadline()
{
    // The thread sees the flag only after its current sleep, so the join can take about 50 ms.
    m_stop = true;
    m_thread.join();
}

} // namespace kvtest
