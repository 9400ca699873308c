/*
 * Carries messages and failures from long operations to the log and the user. ReportException maps
 * the kind of an exception to a log level and a box, and turns the answer into the flags that the
 * operation reads; ReportEndException first offers the box to the visualiser for later.
 * StartWorker resets the flags for a new job, and RunGuarded keeps exceptions inside a thread
 * procedure.
 */
#include "app/VisualingThread.h"

#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/MessageButtons.h"
#include "app/TextConvert.h"
#include "app/UserPrompts.h"

#include <cstdarg>
#include <cstdio>

void CVisualingThread::MessageF(int32_t level, const char* format, ...)
{
    // UTF-8 may need up to three bytes per character; the cut is made on the
    // UTF-16 text so that no character is split.
    char buf[kMessageLimit * 3 + 1];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 6141 bytes, three for each of the 2047 units. A four-byte character
    // makes two units, so it needs less per unit.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::u16string text = U16FromUtf8(buf);
    if (text.size() > kMessageLimit) {
        size_t cut = kMessageLimit;
        if (text[cut - 1] >= 0xD800 && text[cut - 1] < 0xDC00)
            --cut; // never half a surrogate pair
        text.resize(cut);
    }
    Message(level, text);
}

void CVisualingThread::ReportException(const generic_exception& e) noexcept
{
    try {
        std::u16string text = e.Describe();
        uint32_t answer = 0;
        switch (e.Kind()) {
        case kExError:
        case kExRetryable:
        case kExSevere: {
            // Logged before the box opens and regardless of ignore-all, so silencing the boxes
            // does not silence the log.
            Message(kLogError, text);
            uint32_t buttons = e.Kind() == kExError ? kMbOK
                               : e.Kind() == kExRetryable ? (kMbRetry | kMbIgnore | kMbIgnoreAll)
                                                           : 0;
            if (!IsIgnoreAll())
                answer = ShowBox(u"Error", text, buttons, kIconError);
            break;
        }
        case kExWarning:
            Message(kLogWarning, text);
            if (!IsIgnoreAll())
                answer = ShowBox(u"Warning", text, kMbOK, kIconWarning);
            break;
        case kExItemFailed:
        case kExStopped:
            Message(kLogWarning, text);
            break;
        case kExTrace:
            Message(kLogDebug, text);
            break;
        default:
            break;
        }
        // Without a box the answer is still 0 and neither flag is set; OK and Ignore set nothing
        // either.
        if (answer == kMbRetry)
            SetRetry(true);
        else if (answer == kMbIgnoreAll)
            SetIgnoreAll(true);
    } catch (...) {
        // Reporting a failure must not become one.
    }
}

void CVisualingThread::ReportEndException(const generic_exception& e) noexcept
{
    try {
        const int32_t kind = e.Kind();
        const bool boxed = kind == kExError || kind == kExRetryable || kind == kExSevere || kind == kExWarning;
        // KeepEndReport comes last because it takes over the box: it is asked only when one would
        // be shown. If it declines, ReportException does both the logging and the box.
        if (boxed && !IsIgnoreAll() && KeepEndReport(e)) {
            Message(kind == kExWarning ? kLogWarning : kLogError, e.Describe());
            return;
        }
    } catch (...) {
        // Reported below as ever.
    }
    ReportException(e);
}

platform::ThreadHandle CVisualingThread::StartWorker(platform::ThreadProc proc, void* arg)
{
    // Cleared before the thread exists, or the new worker could see the abort or ignore-all of the
    // job before.
    SetIgnoreAll(false);
    SetRetry(false);
    SetAborted(false);
    return platform::StartThread(proc, arg, true);
}

uint32_t RunGuarded(uint32_t (*body)(void*), void* arg, uint32_t failed) noexcept
{
    try {
        return body(arg);
    } catch (const generic_exception& e) {
        // The inner try is needed because showing the box can itself throw, and an exception
        // leaving this noexcept function would end the program.
        try {
            ShowErrorMessage(e, kMbOK);
        } catch (...) {
        }
    } catch (...) {
        try {
            ShowErrorText(u"Unknown exception.", kExError);
        } catch (...) {
        }
    }
    return failed;
}
