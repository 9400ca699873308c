/*
 * Runs a logical-drive scan as a command: settings are loaded and saved here, targets are
 * collected through AddTarget, and Start puts Run on a worker thread. Run logs the options, then
 * goes over the targets once to scan them and, unless the scan is low level, a second time to
 * populate the drive nodes and tell the views. Both passes share one result code and one way of
 * reporting errors. The kernel lock is held just for short lookups, so the drives' own work and
 * the view messages happen outside these holds.
 */
#include "ui/commands/ScanDriveCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/SignatureList.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/ScanGeneration.h"

#include <mutex>
#include <vector>

using commandtext::Padded;
using commandtext::YesNo;

// The defaults must come before Load: Load falls back on the resultFolder already set when nothing
// is stored, and it does not touch mode or force.
CScanDriveOptions::CScanDriveOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    SetDefaults();
    Load();
}

void CScanDriveOptions::SetDefaults()
{
    resultFolder = platform::DocumentsFolder();
    mode = 2;
    signatureMask = kAllFileSignatureBits;
    ignoreErrors = true;
    lowLevel = true;
    force = true;
}

// mode and force are not stored; they come from SetDefaults or from whoever fills the options
// before a run.
void CScanDriveOptions::Save()
{
    WriteBool(u"ignore_err", ignoreErrors);
    WriteBool(u"low", lowLevel);
    WriteInt64(u"f_tmpl", static_cast<int64_t>(signatureMask));
    WriteBool(u"show_doc", showDocument);
    WriteBool(u"autosave", autosave);
    WriteString(u"respath", resultFolder);
}

void CScanDriveOptions::Load()
{
    ignoreErrors = GetFlagStrict(u"ignore_err", true);
    lowLevel = GetFlagStrict(u"low", true);
    // Zero lies inside the accepted range, so a stored choice of no signatures at all is kept and
    // not replaced by the full mask.
    signatureMask = static_cast<uint64_t>(
        GetIntInRange(u"f_tmpl", 0, static_cast<int64_t>(kAllFileSignatureBits), static_cast<int64_t>(kAllFileSignatureBits)));
    showDocument = GetFlagStrict(u"show_doc", false);
    autosave = GetFlagStrict(u"autosave", false);
    // A folder that depends on the current drive or folder is no place to save to.
    const std::u16string folder = GetString(u"respath", resultFolder);
    resultFolder = IsAbsoluteFolderPath(folder) ? folder : platform::DocumentsFolder();
}

void CScanDriveOptions::AddTarget(CNode* node)
{
    if (node && (node->GetType() & nodetype::kDriveLike))
        AppendTarget(node);
}

// Run calls this at the start of each pass, so a file-system scan resets the views twice. The
// nodes are collected under the kernel lock, and the views are told after the inner block has
// released it.
void CScanDriveOptions::BeginProgress(int32_t minimum, int32_t maximum, bool single)
{
    std::vector<CNode*> targets;
    {
        CKernelHold kernel;
        for (int32_t i = 0; i < GetTargetCount(); ++i)
            if (CNode* node = GetTarget(i))
                targets.push_back(node);
    }
    SendViewsReset(targets);
    CCommandOptions::BeginProgress(minimum, maximum, single);
}

// Replaces text rather than adding to it. It reads the target nodes, which is why Run holds the
// kernel lock around the call.
void CScanDriveOptions::Describe(std::u16string& text)
{
    std::u16string targets;
    CMultiContext::Describe(targets);
    text = u"Logical Drive Scan options:\n";
    text += u"  Drive to scan:                 " + Padded(targets, 30) + u"\n";
    // The scan the user chose: the low-level search by signatures, or the
    // file system read as its mode asks (the dialog's quick scan is mode 2).
    const std::u16string type = lowLevel ? u"Low Level" : mode == 0 ? u"Simple" : mode == 1 ? u"Advanced" : u"Quick";
    text += u"  Scan type:                     " + Padded(type, 30) + u"\n";
    text += u"  Ignore R/W errors:             " + Padded(YesNo(ignoreErrors), 30) + u"\n";
    text += u"  Autosave scan results:         " + Padded(YesNo(autosave), 30) + u"\n";
    if (autosave)
        text += u"    Path to save scan results: " + Padded(resultFolder, 30) + u"\n";
    text += u"  Low Level scan:                " + Padded(YesNo(lowLevel), 30) + u"\n";
    if (lowLevel && signatureMask != 0)
        text += u"  File Signatures:\n      " + FormatSignatureLines(signatureMask, 14);
}

// The thread gets a bare pointer to this object, so the object must outlive the run.
platform::ThreadHandle CScanDriveOptions::Start()
{
    return StartThread(&CScanDriveOptions::ScanDriveThreadProc, this);
}

uint32_t CScanDriveOptions::ScanDriveThreadProc(void* options)
{
    if (!options)
        return 1;
    const uint32_t result = static_cast<CScanDriveOptions*>(options)->Run();
    // Run is noexcept, so this line is reached however the scan ended: a failed or stopped run
    // counts as a change of the results too.
    scanresults::NoteScanEnded();
    return result;
}

// The work returns 0 when no target failed and 2 once one was reported. The catch inside pass
// handles generic_exception for a single target; anything else, and the throw for an empty target
// list, leaves the lambda for RunCommandFrame.
uint32_t CScanDriveOptions::Run() noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred while scanning drive.", [this]() -> uint32_t {
        uint32_t result = 0;
        // One pass over the targets: a failing target is reported and the
        // pass goes on; a stop (kind 7) is written as a warning and ends it.
        const auto pass = [&](const char16_t* invalid, const char16_t* terminated, auto&& work) {
            for (int32_t i = 0; i < GetTargetCount(); ++i) {
                try {
                    if (IsAborted())
                        throw generic_exception(terminated, kExStopped);
                    // Looked up under the kernel lock; the drive's own work
                    // takes it where it reads the kernel and leaves it to
                    // tell the views.
                    CNodeDrive* node = nullptr;
                    {
                        CKernelHold kernel;
                        node = dynamic_cast<CNodeDrive*>(GetTarget(i));
                    }
                    // A target whose node is gone, or is not a CNodeDrive, ends up here. The kind
                    // is not kExStopped, so it costs this target alone.
                    if (!node)
                        throw generic_exception(invalid, kExRetryable);
                    work(node, i);
                } catch (const generic_exception& e) {
                    result = 2;
                    ReportException(e);
                    // Ends the current pass only. The result stays 2 even if the analysis pass
                    // then goes through without an error.
                    if (e.Kind() == kExStopped)
                        break;
                }
            }
        };
        if (CountLiveTargets(*this) == 0)
            throw generic_exception(u"No scan context elements!", kExStopped);
        const int32_t count = GetTargetCount();
        BeginProgress(0, count, false);
        std::u16string report;
        {
            CKernelHold kernel;
            Describe(report);
        }
        Message(kLogDebug, report);
        pass(u"Invalid data source to scan", u"Scan terminated by user.", [&](CNodeDrive* node, int32_t i) {
            node->Scan(this);
            // Skipped when Scan throws, and the next success jumps to its own index: with three
            // targets and the second failing, progress goes 1, then 3.
            SetProgress(i + 1, false);
        });
        if (!lowLevel) {
            BeginProgress(0, count, false);
            SetStatus(u"Analyzing Scan results...", u"");
            // A Stop of the scan pass does not prevent the analysis.
            SetAborted(false);
            pass(u"Invalid data source to populate", u"Analyzing Scan results terminated by user.",
                 [&](CNodeDrive* node, int32_t) {
                     // The drive node has a stop flag of its own, separate from the command's flag
                     // cleared above; both are reset before populating.
                     node->SetAborted(false);
                     node->Populate(force);
                     // Sent after Populate has returned, so the views open a filled node; if
                     // Populate throws, neither message goes out for this drive.
                     nodenotify::Send(nodenotify::kNodeOpen, 0x2, node, nullptr);
                     nodenotify::Send(nodenotify::kNodeSelected, 0x2, node, nullptr);
                 });
        }
        Finish(u"Logical Drive scan has been completed.\nYou can save the Scan Results to avoid re-scanning later. "
               u"File > Save Session As... keeps them.",
               u"msg_scan_drive");
        return result;
    });
}
