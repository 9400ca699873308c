/*
 * Passes a command's progress, messages and ending on to the visualiser installed for the command
 * module, and supplies the frame in which a command's thread runs. RunCommandThread hands its loop
 * over the targets to RunCommandFrame as the body; the frame takes the command lock, registers the
 * command and turns exceptions into result codes. StartThread must come before either, because it
 * clears the flags that the loop and the frame later read.
 */
#include "app/CommandBase.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/EventsMonitor.h"
#include "app/MessageButtons.h"

namespace {

// Looked up afresh on each call, so a visualiser exchanged during a run gets the next report. With
// none installed, reports are dropped.
CVisualingThread* Target()
{
    return GetModuleVisualiser(kModuleCommands);
}

} // namespace

void CCommandOptions::BeginProgress(int32_t minimum, int32_t maximum, bool single)
{
    // The flags were cleared when the run started: a Stop pressed since
    // (while the thread waited for the command lock, or between two
    // progress runs) must stay seen.
    if (CVisualingThread* v = Target())
        v->BeginProgress(minimum, maximum, single);
}

void CCommandOptions::SetProgress(int32_t position, bool flag)
{
    if (CVisualingThread* v = Target())
        v->SetProgress(position, flag);
}

void CCommandOptions::Finish(const std::u16string& text, const std::u16string& key)
{
    if (CVisualingThread* v = Target())
        v->Finish(text, key);
}

void CCommandOptions::SetStatus(const std::u16string& text, const std::u16string& second)
{
    if (CVisualingThread* v = Target())
        v->SetStatus(text, second);
}

void CCommandOptions::Message(int32_t level, const std::u16string& text)
{
    if (CVisualingThread* v = Target())
        v->Message(level, text);
}

bool CCommandOptions::KeepEndReport(const generic_exception& e)
{
    CVisualingThread* v = Target();
    return v && v->KeepEndReport(e);
}

void CCommandOptions::Describe(std::u16string& text)
{
    text = u"-- undefined --";
}

platform::ThreadHandle CCommandOptions::StartThread(platform::ThreadProc proc, void* arg)
{
    // A new run: the answers of the last one are forgotten.
    SetAborted(false);
    SetRetry(false);
    SetIgnoreAll(false);
    return platform::StartThread(proc, arg, false);
}

// Compares contents, not pointers, so the level depends on callers passing these exact texts. An
// empty text counts as success.
int32_t FinishLogLevel(const std::u16string& text)
{
    if (text == kFinishedWithErrors)
        return kLogError;
    if (text == kFinishedCancelled)
        return kLogInfo;
    return kLogSuccess;
}

uint32_t RunCommandFrame(CCommandOptions& command, CEventsMonitor* monitor, const char16_t* unknownError,
                         int32_t unknownKind, eEndReport report, const std::function<uint32_t()>& body) noexcept
{
    uint32_t result = 0;
    bool cancelled = false;
    try {
        // Taken inside the outer try because locking can throw, and an exception leaving a
        // noexcept function ends the process. A second command waits here until the first has
        // finished.
        std::lock_guard<std::recursive_mutex> commandLock(CommandLock());
        if (monitor)
            monitor->SetCurrentCommand(&command);
        try {
            result = body();
        } catch (const generic_exception& e) {
            // Set before reporting, so that the result stays 2 even if the report itself throws.
            result = 2;
            // A stop of kind 7 is also a missing target: a cancel only when
            // the user asked for it.
            cancelled = e.Kind() == kExCancelled || (e.Kind() == kExStopped && command.IsAborted());
            if (report == eEndReport::kOnCommand)
                command.ReportEndException(e);
            else
                ShowErrorMessage(e, kMbOK);
        } catch (...) {
            result = 1;
            ShowErrorMessage(generic_exception(unknownError, unknownKind, 0), kMbOK);
        }
        if (monitor)
            monitor->SetCurrentCommand(nullptr);
        // A body that returns 2 without throwing also gets the error text, since cancelled is
        // still false. After success the text is empty, because the body has already sent its own.
        command.Finish(result == 0 ? u"" : cancelled ? kFinishedCancelled : kFinishedWithErrors, u"");
    } catch (...) {
        // Reporting and finishing must not let anything leave the thread.
        if (monitor)
            monitor->SetCurrentCommand(nullptr);
        // A failure to lock or to finish must not pass for success, while an earlier 1 or 2 is
        // kept.
        if (result == 0)
            result = 1;
    }
    return result;
}

uint32_t RunCommandThread(CCommandOptions& command, CEventsMonitor* monitor, const sCommandRun& run) noexcept
{
    return RunCommandFrame(command, monitor, run.unknownError, run.unknownKind, eEndReport::kExceptionBox,
                           [&]() -> uint32_t {
                               uint32_t result = 0;
                               // Thrown before the progress is opened; the frame shows it in the
                               // box and returns 2.
                               if (run.count <= 0)
                                   throw generic_exception(run.noTarget, run.noTargetKind, 0);
                               command.BeginProgress(0, run.count, false);
                               std::u16string description;
                               command.Describe(description);
                               command.Message(kLogDebug, description);
                               for (int32_t i = 0; i < run.count; ++i) {
                                   // Looked at only between targets, so a long work function has
                                   // to watch the flag itself. The stop thrown here meets a set
                                   // abort flag in the frame, which therefore ends with the
                                   // cancelled text and result 2.
                                   if (command.IsAborted())
                                       throw generic_exception(run.terminated, kExStopped, 0);
                                   // With three targets of which the second fails, the failure is
                                   // reported, the third still runs, progress reaches 3 and the
                                   // result is 2. Exceptions of other types are not caught here:
                                   // they end the run with result 1.
                                   if (run.goOnAfterFailure) {
                                       try {
                                           if (run.work)
                                               run.work(i);
                                       } catch (const generic_exception& e) {
                                           command.ReportException(e);
                                           result = 2;
                                       }
                                   } else if (run.work) {
                                       run.work(i);
                                   }
                                   command.SetProgress(i + 1, false);
                               }
                               // The completion text and key are sent only when no target failed;
                               // otherwise the frame's error text is the only ending.
                               if (result == 0)
                                   command.Finish(run.completed, run.completionKey);
                               return result;
                           });
}
