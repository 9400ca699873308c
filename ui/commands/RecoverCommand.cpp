/*
 * Keeps the settings, targets and worker thread for copying files, folders and scan results out to
 * a destination folder. Settings come from the section on construction and go back through Save.
 * Targets are then added singly or as a list, and itemCount, which scales the progress bar and
 * appears in the report, is set by SetTargets or CountItems. Start passes this object to a thread
 * whose Run recovers the targets in turn through RecoverNode. The nodes receive the same object as
 * their options record, so the processed and recovered counts that Run reports are read from it
 * directly.
 */
#include "ui/commands/RecoverCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "nodes/Node.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/RecoverNodes.h"

#include <algorithm>
#include <limits>
#include <mutex>

using commandtext::Decimal;
using commandtext::Padded;
using commandtext::YesNo;

namespace {

const char16_t* const kTerminated = u"Recovery terminated by user!";

// Types are compared for equality, so a drive is not taken here; it can become a target only
// through SetTargets, which does not use this test.
bool Accepted(int32_t type)
{
    return type == nodetype::kFile || type == nodetype::kFolder || type == nodetype::kDiskScan ||
           type == nodetype::kOrphans;
}

} // namespace

CRecoverOptions::CRecoverOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    // SetDefaults must run before Load: Load touches only the ten stored values and uses the
    // current path as the fallback for a missing key.
    task = this;
    SetDefaults();
    Load();
}

// Also resets what the section does not hold, such as renameText, renameCounter and itemCount. The
// targets stay, so the item count has to be set again before a run that keeps them.
void CRecoverOptions::SetDefaults()
{
    path = platform::DocumentsFolder();
    renameText.clear();
    renameCounter = 0;
    overwrite = overwritemode::kUniqueName;
    same = false;
    replace = true;
    replaceChar = u"_";
    browse = true;
    rename = false;
    local = true;
    pathCreate = false;
    renameSuffix = u"recovered_";
    checkedOnly = false;
    skipInvalidNames = false;
    itemCount = 0;
}

// The rename text and its counter are not written: a new object starts with an empty text and a
// counter of 0.
void CRecoverOptions::Save()
{
    WriteInt(u"overwrite", overwrite);
    WriteString(u"path", path);
    WriteBool(u"same", same);
    WriteBool(u"replace", replace);
    WriteString(u"replace_char", replaceChar);
    WriteBool(u"browse", browse);
    WriteBool(u"rename", rename);
    WriteBool(u"local", local);
    WriteBool(u"path_create", pathCreate);
    WriteString(u"rename_sfx", renameSuffix);
}

void CRecoverOptions::Load()
{
    // A stored 7, for example, reads as kUniqueName. The dialog has radio buttons for 0 to 3 only
    // and would show none selected for another value.
    overwrite = static_cast<int32_t>(GetIntInRange(u"overwrite", overwritemode::kUniqueName, overwritemode::kSkip,
                                                   overwritemode::kUniqueName));
    // A folder that depends on the current drive or folder is no destination.
    const std::u16string folder = GetString(u"path", path);
    path = IsAbsoluteFolderPath(folder) ? folder : platform::DocumentsFolder();
    same = GetFlagStrict(u"same", false);
    replace = GetFlagStrict(u"replace", true);
    const std::u16string symbol = GetString(u"replace_char", u"_");
    replaceChar = IsValidReplacement(symbol) ? symbol : std::u16string(u"_");
    browse = GetFlagStrict(u"browse", true);
    rename = GetFlagStrict(u"rename", false);
    local = GetFlagStrict(u"local", true);
    pathCreate = GetFlagStrict(u"path_create", false);
    renameSuffix = GetString(u"rename_sfx", u"recovered_");
}

bool CRecoverOptions::IsValidReplacement(const std::u16string& symbol)
{
    // The length is in UTF-16 units: an empty string fails, and so does a character outside the
    // basic plane, which takes two units.
    return symbol.size() == 1 && symbol[0] != u'.' && symbol[0] != u' ' && !IsInvalidFileName(symbol);
}

// Null and other node types are dropped silently. itemCount is not updated here; CountItems does
// that once the targets are in.
void CRecoverOptions::AddTarget(CNode* node)
{
    if (node && Accepted(node->GetType()))
        AppendTarget(node);
}

void CRecoverOptions::SetTargets(const CNodes* list)
{
    // A null list leaves the earlier targets and their count as they were, while an empty list
    // clears them.
    if (!list)
        return;
    Clear();
    for (int32_t i = 0; i < list->GetCount(); ++i)
        AppendTarget(list->GetAt(i));
    // Each target counts as one here, so a folder with 10 files adds 1 until CountItems replaces
    // the figure.
    itemCount = static_cast<uint64_t>(GetTargetCount());
}

void CRecoverOptions::CountItems()
{
    // Held for the whole loop, because both the target lookup and the file counts read nodes that
    // belong to the kernel.
    CKernelHold kernel;
    itemCount = 0;
    for (int32_t i = 0; i < GetTargetCount(); ++i) {
        CNode* node = GetTarget(i);
        if (!node)
            continue;
        // Two files and a folder with 10 files give 12. Drives are recognised by a bit mask, the
        // other types by equality. A negative file count is raised to 0 before the cast, since -1
        // would turn into a huge unsigned number.
        const int32_t type = node->GetType();
        if (type == nodetype::kFile)
            itemCount += 1;
        else if (type == nodetype::kFolder || type == nodetype::kDiskScan || type == nodetype::kOrphans ||
                 (type & nodetype::kDriveLike))
            itemCount += static_cast<uint64_t>(std::max<int64_t>(0, CountNodeFiles(node)));
    }
}

std::u16string CRecoverOptions::GetOverwriteModeName(int32_t mode)
{
    switch (mode) {
    case overwritemode::kUniqueName:
        return u"Generate unique file name";
    case overwritemode::kAsk:
        return u"Ask before overwrite";
    case overwritemode::kOverwrite:
        return u"Overwrite without prompt";
    case overwritemode::kSkip:
        return u"Skip existing files";
    default:
        return u"";
    }
}

std::u16string CRecoverOptions::GetOverwriteModeName() const
{
    return GetOverwriteModeName(overwrite);
}

void CRecoverOptions::Describe(std::u16string& text)
{
    // Assignment, not appending: whatever the caller had in the text is replaced.
    text = u"Recovering selected Files and Folders\n";
    text += u"  Destination path: ' " + path + u"'\n";
    text += u"\n";
    text += u"  Allow recovering to the same drive: " + Padded(YesNo(same), 30) + u"\n";
    text += u"  Create original file(s) path:       " + Padded(YesNo(pathCreate), 30) + u"\n";
    text += u"  Overwrite mode:                     " + Padded(GetOverwriteModeName(), 30) + u"\n";
    text += u"  File naming options:                " +
            Padded(rename ? u"Rename to '" + renameText + u"'" : std::u16string(u"Use original file names"), 30) +
            u"\n";
    if (replace)
        text += u"  Invalid file name symbols will be replaced with:   " + Padded(replaceChar, 15) + u"\n";
    // The count as the report has always shown it: a 32-bit number.
    text += u"  Number of Files or Folders to recover:   " +
            Padded(Decimal(static_cast<int32_t>(static_cast<uint32_t>(itemCount))), 25) + u"\n";
}

platform::ThreadHandle CRecoverOptions::Start()
{
    // The thread gets a bare pointer to this object, which must therefore stay alive until the
    // thread has ended.
    return StartThread(&CRecoverOptions::RecoverThreadProc, this);
}

uint32_t CRecoverOptions::RecoverThreadProc(void* options)
{
    return options ? static_cast<CRecoverOptions*>(options)->Run() : 1;
}

// Runs on the worker thread. Being noexcept, it depends on RunCommandFrame to deal with what the
// lambda throws: an exception that got past the frame would end the program.
uint32_t CRecoverOptions::Run() noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred while recovering.", [this]() -> uint32_t {
        uint32_t result = 0;
        // Checked before any progress is shown; a run without a live target stops here.
        if (CountLiveTargets(*this) == 0)
            throw generic_exception(u"No recover context elements!", kExStopped);
        task = this;
        failedCount = 0;
        BeginRun();
        // Progress works with 32-bit signed positions, so 3,000,000,000 items give an upper bound
        // of 2,147,483,647 instead of a negative one.
        const uint64_t upper = std::min<uint64_t>(itemCount, std::numeric_limits<int32_t>::max());
        BeginProgress(0, static_cast<int32_t>(upper), false);
        std::u16string report;
        Describe(report);
        Message(kLogDebug, report);
        for (int32_t i = 0; i < GetTargetCount(); ++i) {
            // A stop request is seen between targets here, and again in the handler below when a
            // target fails.
            if (IsAborted())
                throw generic_exception(kTerminated, kExStopped);
            // One target per pass of the outer loop, one attempt per pass of this one. Success or
            // a declined retry breaks out to the next target; Retry goes round again with the same
            // i.
            for (;;) {
                try {
                    // The target is looked up under the kernel lock; the
                    // node's recovery takes the lock itself where it reads
                    // the kernel (it asks questions in between).
                    CNode* node = nullptr;
                    {
                        CKernelHold kernel;
                        node = GetTarget(i);
                    }
                    if (node)
                        RecoverNode(node, this);
                    break;
                } catch (const generic_exception& e) {
                    // Stays 2 for the rest of the run, even when a retry then succeeds, so the
                    // return value tells that something was reported.
                    result = 2;
                    // An exception raised while the user is stopping is not reported as an error
                    // of the target; the new throw leaves both loops and skips the completion
                    // message.
                    if (IsAborted())
                        throw generic_exception(kTerminated, kExStopped);
                    // The answer to this report decides: Retry tries this
                    // target again, anything else goes on with the next.
                    SetRetry(false);
                    ReportException(e);
                    if (IsRetry()) {
                        // Cleared so that the next attempt does not start with the old answer
                        // still set.
                        SetRetry(false);
                        continue;
                    }
                    // Only failures of this kind enter the total; other exceptions are reported
                    // but not counted. A target that fails, is retried and fails again counts
                    // once, since a retry skips this line.
                    if (e.Kind() == kExItemFailed)
                        ++failedCount;
                    break;
                }
            }
        }
        // Each file counts the files before it as it starts: the last one
        // done, all of them are.
        SetProgress(static_cast<int32_t>(std::min<uint64_t>(processedCount, upper)), false);
        std::u16string done = u"Recovery process completed.\nRecovered " +
                              Decimal(static_cast<int32_t>(static_cast<uint32_t>(recoveredCount))) +
                              u" item(s) total.";
        if (failedCount)
            done += u"\nFiled to recover " + Decimal(failedCount) + u" files.";
        Finish(done, u"msg_recover");
        return result;
    });
}
