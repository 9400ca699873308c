#include "kernel/base/CKProgress.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LocalClock.h"

namespace {

// done of total in permille, kept below 1000 (999 is "finished"); a zero
// total has no progress to show.
uint32_t Permille(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 0;
    if (done >= total)
        return kProgressFinished;
    // done < total, so done x 1000 / total is below 1000. Counts too large
    // to multiply divide the total first, which can round up to 1000.
    const uint64_t permille = done <= UINT64_MAX / 1000 ? done * 1000 / total : done / (total / 1000);
    return permille < kProgressFinished ? static_cast<uint32_t>(permille) : kProgressFinished;
}

// elapsed x (total - done) / done, the seconds still to go at the pace so far.
uint32_t RemainingSeconds(uint32_t elapsed, uint64_t total, uint64_t done)
{
    if (done >= total || elapsed == 0)
        return 0;
    const uint64_t left = total - done;
    if (left <= UINT64_MAX / elapsed) {
        const uint64_t seconds = left * elapsed / done;
        return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
    }
    const double seconds = static_cast<double>(left) / static_cast<double>(done) * elapsed;
    return seconds >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

} // namespace

uint32_t CKProgress::Now() const
{
    return m_clock != nullptr ? m_clock() : GetLocalUnixTime();
}

void CKProgress::ResetThrottles()
{
    m_lastTimes = 0;
    m_lastPoll = 0;
    m_sentTotal = 0;
    m_sentPart = 0;
}

void CKProgress::Begin(uint8_t taskKind, const CKString& title, const CKString& text)
{
    Events* sink = GetKernelEvents();
    if (sink == nullptr)
        return;
    sink->BeginTask(taskKind);
    if (!title.IsEmpty())
        sink->SetTaskTitle(title);
    if (!text.IsEmpty())
        sink->SetTaskText(text);
    sink->SetProgress(0, 0);
    const uint32_t now = Now();
    m_start = now;
    m_shownStart = now;
    m_lastTimes = now;
    m_lastPoll = now;
    m_pauseStart = 0;
    m_paused = false;
    m_sentTotal = 0;
    m_sentPart = 0;
}

void CKProgress::End(const CKString& title)
{
    Events* sink = GetKernelEvents();
    if (sink == nullptr)
        return;
    sink->SetProgress(kProgressFinished, kProgressFinished);
    sink->SetTimes(Now() - m_shownStart, 0, CKString());
    if (!title.IsEmpty())
        sink->SetTaskTitle(title);
    sink->EndTask();
}

bool CKProgress::Update(uint64_t partTotal, uint64_t partDone, uint64_t total, uint64_t done,
                        const CKString& text)
{
    Events* sink = GetKernelEvents();
    if (sink == nullptr)
        return false;
    if (total == 0)
        return IsCancelled();

    if (done < total) {
        const uint32_t totalPermille = Permille(done, total);
        const uint32_t partPermille = Permille(partDone, partTotal);
        if (totalPermille != m_sentTotal || partPermille != m_sentPart) {
            m_sentTotal = totalPermille;
            m_sentPart = partPermille;
            sink->SetProgress(partPermille, totalPermille);
        }
    }

    const uint32_t now = Now();
    if (done != 0 && now - m_lastTimes >= 1) {
        m_lastTimes = now;
        const uint32_t elapsed = now - m_start;
        if (elapsed > 5)
            sink->SetTimes(now - m_shownStart, RemainingSeconds(elapsed, total, done), text);
    }
    return IsCancelled();
}

bool CKProgress::IsCancelled()
{
    Events* sink = GetKernelEvents();
    if (sink == nullptr)
        return false;
    const uint32_t now = Now();
    if (now - m_lastPoll < 1)
        return false;
    m_lastPoll = now;
    return sink->IsCancelled();
}

uint32_t CKProgress::GetElapsed() const
{
    return (m_paused ? m_pauseStart : Now()) - m_start;
}

void CKProgress::AddElapsed(uint32_t seconds)
{
    m_start -= seconds;
    m_shownStart -= seconds;
    ResetThrottles();
}

void CKProgress::Pause()
{
    if (m_paused)
        return;
    m_pauseStart = Now();
    m_paused = true;
}

void CKProgress::Resume()
{
    if (!m_paused)
        return;
    m_start += Now() - m_pauseStart;
    m_pauseStart = 0;
    m_paused = false;
    ResetThrottles();
}

namespace {

// Asks the sink inside a pause, so the time the user spends answering stays
// out of the task clock; without a sink the answer is `none`.
template <typename Result, typename Question>
Result AskInPause(CKProgress& progress, Result none, Question question)
{
    Events* sink = GetKernelEvents();
    if (sink == nullptr)
        return none;
    // Resumed however the question ends: a fault inside it that the
    // caller survives must not leave the clock stopped.
    struct sPaused {
        CKProgress& progress;
        ~sPaused() { progress.Resume(); }
    };
    progress.Pause();
    sPaused paused{progress};
    return question(*sink);
}

} // namespace

void CKProgress::Message(uint8_t messageClass, const CKString& text)
{
    AskInPause(*this, 0, [&](Events& sink) {
        sink.Message(messageClass, text);
        return 0;
    });
}

uint8_t CKProgress::Ask(uint8_t questionKind, const CKString& text, uint8_t buttons)
{
    return AskInPause<uint8_t>(*this, 0, [&](Events& sink) { return sink.Confirm(questionKind, text, buttons); });
}

uint8_t CKProgress::AskError(uint8_t errorClass, const CKString& text, uint8_t buttons)
{
    return AskInPause<uint8_t>(*this, 0, [&](Events& sink) { return sink.Error(errorClass, text, buttons); });
}

CKString CKProgress::AskFileName(uint32_t requestKind, const CKString& prompt, const CKString& proposed)
{
    return AskInPause(*this, CKString(),
                      [&](Events& sink) { return sink.AskFileName(requestKind, prompt, proposed); });
}

CKString CKProgress::AskFolder(const CKString& prompt, const CKString& proposed)
{
    return AskInPause(*this, CKString(), [&](Events& sink) { return sink.AskFolder(prompt, proposed); });
}

bool CKProgress::AskIoError(uint16_t& outCode, uint16_t code, bool read, bool sector, int64_t number,
                            const CKString& name)
{
    outCode = code;
    if (code == 0)
        return false;
    // Nobody to ask means nobody to stop a retry loop: give up.
    if (GetKernelEvents() == nullptr)
        return false;

    uint32_t index;
    if (sector)
        index = read ? KernelMsg::ReadSectorError : KernelMsg::WriteSectorError;
    else
        index = read ? KernelMsg::ReadClusterError : KernelMsg::WriteClusterError;
    CKString text(GetKernelMessage(index));
    text.FormatStr(GetErrorText(code));
    text.FormatDec(number);
    text.FormatStr(name);
    const uint8_t errorClass = read ? ErrorClass::DeviceRead : ErrorClass::DeviceWrite;

    if (code == kInsufficientBuffer) {
        AskError(errorClass, text, ErrorAnswer::Abort);
        return false;
    }
    // Only an explicit Retry repeats the transfer: Abort, Ignore and no
    // answer at all end the loop with the error code.
    return AskError(errorClass, text, ErrorAnswer::Retry | ErrorAnswer::Ignore) == ErrorAnswer::Retry;
}

CKProgress& GetKernelProgress()
{
    static CKProgress progress;
    return progress;
}
