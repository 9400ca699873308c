#pragma once
// CKProgress: the kernel's processing context. Every kernel operation
// reports progress, asks its questions and polls for cancellation through
// it; it talks to the kernel-wide Events sink (kernel/base/EventsSink.h) and does
// nothing, silently, while there is none.
//
// It keeps a task clock in whole seconds that stops while the user is being
// asked something (Pause/Resume around every question), so the remaining
// time it estimates does not count the time spent answering. Progress is sent
// only when a permille value changes, times and cancellation polls at most
// once per second, so long loops may call Update for every block.
//
// One object serves the whole kernel (GetKernelProgress); it has no lock of
// its own: the application runs one kernel task at a time under its command
// lock.
#include "kernel/base/CKString.h"

#include <cstdint>

class CKProgress {
public:
    // Seconds on the local clock. Tests install their own to drive time.
    using Clock = uint32_t (*)();

    // nullptr restores the local clock (GetLocalUnixTime).
    void SetClock(Clock clock) { m_clock = clock; }

    // Starts a task: BeginTask, the title and text when not empty,
    // SetProgress(0, 0), and the task clock starts now. Without a sink
    // nothing happens, the clock included.
    void Begin(uint8_t taskKind, const CKString& title, const CKString& text);
    // Ends the task: SetProgress(999, 999), the final elapsed time, the title
    // (the result line) when not empty, EndTask.
    void End(const CKString& title);
    // Reports done of total (and partDone of partTotal for tasks made of
    // parts; most callers pass the same pair twice). Sends SetProgress only
    // when a permille value changed, and SetTimes at most once per second
    // after the first 5 seconds. Returns the cancellation flag (IsCancelled).
    // A zero total reports nothing. Permille values stay within 0-999: done
    // at or beyond the total counts as finished (no SetProgress, End sends
    // 999; remaining time 0), a part done at or beyond its total shows 999
    // and a zero part total shows the part at 0.
    bool Update(uint64_t partTotal, uint64_t partDone, uint64_t total, uint64_t done, const CKString& text);
    // True when the sink reports a stop; the sink is asked at most once per
    // second, other calls answer false.
    bool IsCancelled();

    // The clock's current second (the local clock unless a test set one).
    uint32_t Now() const;

    // Seconds since the task start, pauses (a running one included) left out.
    uint32_t GetElapsed() const;
    // Continues a task's clock from an earlier run: both starts move back by
    // seconds, and the next Update reports at once.
    void AddElapsed(uint32_t seconds);

    // Stops and restarts the task clock around questions. A second Pause
    // while one runs changes nothing; Resume without a Pause does nothing.
    void Pause();
    void Resume();

    // The sink's Message, Confirm, Error, AskFileName and AskFolder, each
    // inside a pause. Without a sink: nothing, answer 0, empty text.
    void Message(uint8_t messageClass, const CKString& text);
    uint8_t Ask(uint8_t questionKind, const CKString& text, uint8_t buttons);
    uint8_t AskError(uint8_t errorClass, const CKString& text, uint8_t buttons);
    CKString AskFileName(uint32_t requestKind, const CKString& prompt, const CKString& proposed);
    CKString AskFolder(const CKString& prompt, const CKString& proposed);

    // The standard question after a failed sector or cluster transfer.
    // outCode always receives code. Returns true only when the user answered
    // Retry: the caller then repeats the transfer. False for success (code
    // 0), for 122 (the transfer does not fit its buffer: reported with Abort
    // only, retrying cannot help), for Ignore and Abort, when nobody answered
    // and without a sink; the caller then ends with outCode, the error.
    // read: a read (error class 0) or a write (class 1); sector: number is a
    // sector, else a cluster; name: the device or volume.
    bool AskIoError(uint16_t& outCode, uint16_t code, bool read, bool sector, int64_t number,
                    const CKString& name);

private:
    void ResetThrottles();

    Clock m_clock = nullptr;
    uint32_t m_start = 0;        // task start, moved forward by every pause
    uint32_t m_shownStart = 0;   // task start as shown, pauses included
    uint32_t m_pauseStart = 0;
    bool m_paused = false;
    uint32_t m_lastTimes = 0;    // second of the last remaining-time report
    uint32_t m_lastPoll = 0;     // second of the last cancellation poll
    uint32_t m_sentTotal = 0;    // permille values sent last
    uint32_t m_sentPart = 0;
};

// The kernel's one processing context.
CKProgress& GetKernelProgress();
