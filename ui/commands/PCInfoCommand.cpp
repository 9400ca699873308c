/*
 * Exports the machine's hardware information to a file on a thread of its own. Start copies the
 * path into a job, RunCopied takes the job over, and Run calls SaveHardwareInfo inside the command
 * frame, which deals with its exceptions. The export stamps creationTime, lets the kernel write
 * the file and then offers it to the user. Only the path goes into the settings; creationTime
 * lives in the object and is what Describe shows.
 */
#include "ui/commands/PCInfoCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/EventsMonitor.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "app/TextConvert.h"
#include "app/ProductInfo.h"
#include "kernel/api/Root.h"
#include "nodes/RecoverPaths.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

using commandtext::Padded;

namespace {
std::atomic<CPCInfoOptions::ReviewOffer> g_reviewOffer{nullptr};
} // namespace

CPCInfoOptions::ReviewOffer CPCInfoOptions::SetReviewOffer(ReviewOffer offer)
{
    // Hands back the previous offer, so that a caller can restore it.
    return g_reviewOffer.exchange(offer);
}

CPCInfoOptions::CPCInfoOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    Load();
}

void CPCInfoOptions::Save()
{
    WriteString(u"path", path);
}

void CPCInfoOptions::Load()
{
    path = GetString(u"path", u"");
}

void CPCInfoOptions::Describe(std::u16string& text)
{
    text = Report(path);
}

std::u16string CPCInfoOptions::Report(const std::u16string& file) const
{
    std::u16string created;
    std::tm local{};
    // If the time cannot be converted, created stays empty and the report keeps its line without a
    // date. The format below needs 19 characters.
    if (platform::LocalTime(creationTime, local)) {
        char buffer[64] = {};
        std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
        created = U16FromAscii(buffer);
    }
    std::u16string text = u"PC Hardware Info:\n";
    text += u"   Destination File Name:     " + Padded(file, 40) + u"\n";
    text += u"   Created at:                " + Padded(created, 40) + u"\n";
    return text;
}

namespace {
struct sPcInfoRun {
    CPCInfoOptions* options;
    std::u16string path;
};
} // namespace

platform::ThreadHandle CPCInfoOptions::Start()
{
    auto job = std::make_unique<sPcInfoRun>(sPcInfoRun{this, path});
    platform::ThreadHandle thread = StartThread(&CPCInfoOptions::RunCopied, job.get());
    // Released only once a thread exists to delete the job; if none started, the unique_ptr frees
    // it here.
    if (thread)
        job.release(); // the thread's now
    return thread;
}

uint32_t CPCInfoOptions::RunCopied(void* job)
{
    // Owned again from the first statement, so the job is freed however the run ends. The option
    // set is only pointed to and must outlive the thread.
    std::unique_ptr<sPcInfoRun> run(static_cast<sPcInfoRun*>(job));
    return run->options->Run(run->path);
}

uint32_t CPCInfoOptions::SavePcInfoThreadProc(void* options)
{
    if (!options) {
        ShowErrorMessage(generic_exception(u"Unable to initialize PC Info saving process", kExError), kMbOK);
        return 2;
    }
    auto* self = static_cast<CPCInfoOptions*>(options);
    // Passes the live path by reference, not a copy as Start does, so path must not change during
    // this run.
    return self->Run(self->path);
}

uint32_t CPCInfoOptions::Run(const std::u16string& file) noexcept
{
    return RunCommandFrame(*this, dynamic_cast<CEventsMonitor*>(GetEvents()),
                           u"Unknown error occurred while creating PC info file.", kExError,
                           eEndReport::kExceptionBox, [this, &file]() -> uint32_t {
                               SaveHardwareInfo(file);
                               Message(kLogSuccess, u"Hardware Info file has been created!");
                               return 0;
                           });
}

void CPCInfoOptions::SaveHardwareInfo(const std::u16string& file)
{
    {
        CKernelHold kernel;
        // A missing kernel is reported before the folder is checked. The lock is let go in
        // between, so the root is fetched anew for the export.
        if (!CommandKernel())
            throw generic_exception(u"Unable to get the machine system information.", kExError);
    }
    CheckDestinationPath(GetPathFolder(file, false));
    // Set before Report, which prints it into the log.
    creationTime = static_cast<int64_t>(std::time(nullptr));
    Message(kLogDebug, Report(file));
    uint32_t written = 0;
    {
        // The kernel is read for the whole export: a refresh or the end of
        // the program waits for it. The question below is asked without it.
        CKernelHold kernel;
        Root* root = CommandKernel();
        if (!root)
            throw generic_exception(u"Unable to get the machine system information.", kExError);
        written = root->ExportHardwareInfo(CKString(GetProductName().c_str()), CKString(file.c_str()), CKString());
    }
    if (written == 0)
        throw generic_exception(u"Failed to save '" + file + u"' info file.", kExError);
    if (ReviewOffer offer = g_reviewOffer.load())
        offer(file);
    GetAppLog().Write(kLogSuccess, u"Info file '" + file + u"' has been saved successfully!");
}
