// Every test program carries this: a test that runs longer than the limit
// ends the program at once with its name, so a hung test fails with a name
// in the log instead of holding the run until CTest's timeout.
// KV_TEST_LIMIT (seconds) changes the limit; 0 turns the watch off.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Kept for the whole run and never freed: the watching thread outlives the
// listener list, which the test framework deletes at exit.
struct WatchState {
    std::chrono::seconds limit{0};
    std::mutex lock;
    std::string name;
    std::chrono::steady_clock::time_point since;
    bool running = false;
};
WatchState* g_state = nullptr;

void Watch(WatchState* state)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->running && std::chrono::steady_clock::now() - state->since > state->limit) {
            std::fprintf(stderr, "\n%s did not end within %d s: the program stops\n", state->name.c_str(),
                         static_cast<int>(state->limit.count()));
            std::fflush(stderr);
            std::fflush(stdout);
            // Not abort(): under wine it may wait for a debugger.
            std::_Exit(71);
        }
    }
}

class TestWatchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> guard(g_state->lock);
        g_state->name = std::string(info.test_suite_name()) + "." + info.name();
        g_state->since = std::chrono::steady_clock::now();
        g_state->running = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> guard(g_state->lock);
        g_state->running = false;
    }
};

const bool g_installed = [] {
    long seconds = 480;
    if (const char* text = std::getenv("KV_TEST_LIMIT"))
        seconds = std::strtol(text, nullptr, 10);
    if (seconds <= 0)
        return false;
    g_state = new WatchState;
    g_state->limit = std::chrono::seconds(seconds);
    std::thread(Watch, g_state).detach();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestWatchdog);
    return true;
}();

} // namespace
