#pragma once
// The bases of the long-running commands. CCommandPersistence keeps a
// command's options in its own section of the settings file;
// CCommandOptions is the command as a task that runs in its own thread and
// reports to the command module's current visualiser. RunCommandThread is
// the procedure every command thread follows: one command at a time under
// the command lock, registered with the events monitor, the targets in
// order, and the result 0 (success), 1 (an unknown exception) or 2 (a
// reported generic_exception).
#include "app/Profile.h"
#include "app/VisualingThread.h"

#include <cstdint>
#include <functional>
#include <string>

class Events;
class CEventsMonitor;

class CCommandPersistence : public CSection {
public:
    explicit CCommandPersistence(std::u16string section) : CSection(&GetSettings(), std::move(section)) {}
    virtual void Save() {}
    virtual void Load() {}
    virtual void SetDefaults() = 0;
    virtual ~CCommandPersistence() = default;
};

class CCommandOptions : public CVisualingThread {
public:
    explicit CCommandOptions(Events* events) : m_events(events) {}

    // Opens the progress on the current visualiser. The command's flags are
    // not touched: StartThread cleared them when the run started.
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    void SetProgress(int32_t position, bool flag) override;
    void StepProgress() override {}
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& text, const std::u16string& second) override;
    void Message(int32_t level, const std::u16string& text) override;
    bool KeepEndReport(const generic_exception& e) override;

    // Starts the command's thread with StartThread, the option set as argument.
    virtual platform::ThreadHandle Start() = 0;
    // The options as the command writes them to the log when it starts.
    virtual void Describe(std::u16string& text);

    Events* GetEvents() const { return m_events; }
    // Clears the command's abort, retry and ignore-all flags (a new run),
    // then starts a thread at normal priority; the caller owns the handle.
    platform::ThreadHandle StartThread(platform::ThreadProc proc, void* arg);

private:
    Events* m_events;
};

// What one command's thread does and says.
struct sCommandRun {
    // The targets or steps; 0 ends the run with noTarget.
    int32_t count = 0;
    const char16_t* noTarget = u"No context elements!";
    int32_t noTargetKind = 7;
    const char16_t* terminated = u"Operation terminated by user!";
    const char16_t* unknownError = u"Unknown error occurred.";
    int32_t unknownKind = 0;
    const char16_t* completed = u"";
    const char16_t* completionKey = u"";
    // A failed target is reported and the run goes on with the next one.
    bool goOnAfterFailure = false;
    // The work on target `index`; throws on failure.
    std::function<void(int32_t index)> work;
};

// The command thread pattern; monitor may be null. Never throws.
uint32_t RunCommandThread(CCommandOptions& command, CEventsMonitor* monitor, const sCommandRun& run) noexcept;

// The last text of a run that failed, and of one the user cancelled (a
// cancel of kind 8, or a stop of kind 7 after the user pressed Stop).
constexpr const char16_t* kFinishedWithErrors = u"Execution has been completed with errors";
constexpr const char16_t* kFinishedCancelled = u"Execution has been cancelled";
// The log level of a command's last text: an error mark for a failed run,
// a plain line for a cancelled one, success for anything else.
int32_t FinishLogLevel(const std::u16string& text);

// How the generic_exception that ends a command's body is reported: on the
// command (its visualiser chain, by kind; a stop as a warning line), or in
// the exception box.
enum class eEndReport { kOnCommand, kExceptionBox };

// The frame of a command thread: the command lock for the whole run, the
// command registered with the monitor (may be null) while body runs, the
// ending exception reported as asked and anything else shown as the
// command's unknown-error text of its kind; then Finish with "Execution
// has been completed with errors" when the result is not 0 ("Execution has
// been cancelled" when the user cancelled). body returns 0,
// or 2 when a target failed and the run went on. Returns 0, 2 (a reported
// generic_exception) or 1 (anything else). Never throws.
uint32_t RunCommandFrame(CCommandOptions& command, CEventsMonitor* monitor, const char16_t* unknownError,
                         int32_t unknownKind, eEndReport report, const std::function<uint32_t()>& body) noexcept;
