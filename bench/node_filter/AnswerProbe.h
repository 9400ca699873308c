#pragma once
// How long a window takes to answer: a message sent every 10 ms, each
// answer timed; the longest and those over 100 ms counted.
#include <windows.h>

#include <atomic>
#include <chrono>

namespace answerprobe {

using Clock = std::chrono::steady_clock;
constexpr double kProbeEveryMs = 10;
constexpr double kSlowMs = 100;

inline double MsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct sProbeFigures {
    int sent = 0;
    int slow = 0;
    double longest = 0;
};

// Sends wnd WM_NULL every 10 ms while done is false and the window lives,
// each answer waited for up to timeoutMs and timed.
inline void ProbeWindow(HWND wnd, const std::atomic<bool>& done, UINT timeoutMs, sProbeFigures& figures)
{
    while (!done.load() && ::IsWindow(wnd)) {
        const auto sent = Clock::now();
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, timeoutMs, &answer);
        const double ms = MsSince(sent);
        ++figures.sent;
        if (ms > kSlowMs)
            ++figures.slow;
        if (ms > figures.longest)
            figures.longest = ms;
        const double rest = kProbeEveryMs - ms;
        if (rest >= 1)
            ::Sleep(static_cast<DWORD>(rest));
    }
}

} // namespace answerprobe
