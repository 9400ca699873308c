#pragma once
// CVisualingThread: what every long operation reports through. It carries
// the three answer flags (abort, retry, ignore all) and the progress and
// message operations; the base shows nothing. Nodes, commands and the
// application data pass each call on to the current visualiser (the main
// window, or the processing dialog while one runs).
//
// The flags are written by the user-interface thread (Stop, box answers) and
// read by the working thread between steps: they are atomic.
#include "app/GenericException.h"
#include "app/Platform.h"

#include <atomic>
#include <cstdint>
#include <string>

class CVisualingThread {
public:
    CVisualingThread() = default;
    virtual ~CVisualingThread() = default;
    CVisualingThread(const CVisualingThread&) = delete;
    CVisualingThread& operator=(const CVisualingThread&) = delete;

    virtual bool IsAborted() { return m_aborted.load(); }
    virtual void SetAborted(bool on) { m_aborted.store(on); }
    virtual bool IsRetry() { return m_retry.load(); }
    virtual void SetRetry(bool on) { m_retry.store(on); }
    virtual bool IsIgnoreAll() { return m_ignoreAll.load(); }
    virtual void SetIgnoreAll(bool on) { m_ignoreAll.store(on); }
    virtual void BeginProgress(int32_t, int32_t, bool) {}
    virtual void SetProgress(int32_t, bool) {}
    virtual void StepProgress() {}
    // key: the completion notice's remembered-answer key ("msg_...").
    virtual void Finish(const std::u16string&, const std::u16string&) {}
    virtual void SetStatus(const std::u16string&, const std::u16string&) {}
    virtual void Message(int32_t, const std::u16string&) {}
    // printf-style with a UTF-8 format and UTF-8 %s arguments; the text is
    // cut to 2047 characters.
    virtual void MessageF(int32_t level, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));

    static constexpr size_t kMessageLimit = 2047;

    // Writes the exception at the level of its kind and shows the box of its
    // kind unless ignore-all is set; Retry and Ignore All set their flags.
    // Never throws.
    void ReportException(const generic_exception& e) noexcept;
    // The same for the exception that ended a job, whose box waits, where
    // the visualiser can keep it (KeepEndReport), until the job is shown
    // ended: a failure is not read beside a dialog that still offers Stop.
    void ReportEndException(const generic_exception& e) noexcept;
    // Keeps the box of the exception that ended the job, shown with OK
    // once the job is shown ended; false when the visualiser cannot (the
    // box is shown at once).
    virtual bool KeepEndReport(const generic_exception&) { return false; }

    // A worker thread (priority above normal) after clearing the three flags;
    // the caller owns the handle. Null when no thread could be made.
    platform::ThreadHandle StartWorker(platform::ThreadProc proc, void* arg);

private:
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_retry{false};
    std::atomic<bool> m_ignoreAll{false};
};

// Runs a thread procedure's body; an exception that escapes it is reported
// with the exception box (never leaving the thread) and `failed` returned.
uint32_t RunGuarded(uint32_t (*body)(void*), void* arg, uint32_t failed) noexcept;
