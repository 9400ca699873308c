/*
 * Runs one partition restore on a worker thread and answers, in the course of it, which boot
 * sector is to be written. Start leads through RestorePartitionThreadProc to Run, which checks the
 * target, reports the options and calls RunRestorePartition. ChooseBootSector analyses the three
 * offered sectors, gives the verdicts to the rules and turns their choice into the contents of the
 * template vector. The two halves share deviceSectorBytes, which Run sets before the restore
 * begins and the plausibility check reads.
 */
#include "ui/commands/RestorePartCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/BootSectorCheck.h"
#include "app/EventsMonitor.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "kernel/api/Device.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeNotify.h"
#include "nodes/PartitionActions.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using commandtext::Decimal;
using commandtext::Padded;
using commandtext::YesNo;

namespace {

// Longer folders cannot hold a backup file under the plain file calls.
constexpr size_t kLongestFolder = 259;

// Swapped by SetSyncDialog and read by ChooseBootSector, possibly on different threads, hence
// atomic. While it is null, a choice the rules leave open is answered with false.
std::atomic<CRestorePartOptions::SyncDialog> g_syncDialog{nullptr};

// Fills one record from one vector. The record is reset first, so no flag or byte of an earlier
// analysis survives when the new vector is too short.
void Analyze(sBootSectorAnalysis& a, tVECTOR<unsigned char>& v)
{
    a = sBootSectorAnalysis();
    a.vector = &v;
    a.presentCount = v.GetCount();
    if (!a.IsPresent())
        return;
    // Only the first 512 bytes are taken: a vector of 4096 bytes is judged by its first 512, one
    // of 511 has already been turned away above.
    for (uint32_t i = 0; i < sBootSectorAnalysis::kSectorBytes; ++i)
        a.bytes[i] = *v.GetAt(i);
    a.info = ReadBootSectorFacts(a.bytes.data(), a.bytes.size());
}

// Needs the facts Analyze has read, so it must run after it. An absent sector keeps plausible at
// false from the reset.
void Judge(sBootSectorAnalysis& a, uint32_t deviceSectorBytes)
{
    if (a.IsPresent())
        a.plausible = IsValidBootSector(a.info.fileSystem, a.bytes.data(), a.info.totalSectors, deviceSectorBytes);
}

// Compares the decoded layout fields and not the raw bytes, so two sectors that differ elsewhere,
// in their boot code for instance, still count as the same layout.
bool SameLayout(const sBootSectorFacts& a, const sBootSectorFacts& b)
{
    return a.fileSystem == b.fileSystem && a.sectorsPerTrack == b.sectorsPerTrack && a.heads == b.heads &&
           a.hiddenSectors == b.hiddenSectors && a.totalSectors == b.totalSectors &&
           a.bytesPerSector == b.bytesPerSector && a.reservedSectors == b.reservedSectors &&
           a.fatCount == b.fatCount && a.sectorsPerFat == b.sectorsPerFat && a.rootEntries == b.rootEntries &&
           a.sectorsPerCluster == b.sectorsPerCluster && a.mftCluster == b.mftCluster &&
           a.mirrorCluster == b.mirrorCluster && a.recordSize == b.recordSize && a.indexSize == b.indexSize;
}

} // namespace

bool CopyBootSectorBytes(tVECTOR<unsigned char>& from, tVECTOR<unsigned char>& to)
{
    // Without this test a vector copied onto itself would be emptied before it is read.
    if (&from == &to)
        return true;
    to.RemoveAll();
    // A failed Add leaves the target partly filled and answers false, which ChooseBootSector
    // passes on as its own answer.
    for (uint32_t i = 0; i < from.GetCount(); ++i)
        if (!to.Add(*from.GetAt(i)))
            return false;
    return true;
}

CRestorePartOptions::CRestorePartOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    // Defaults come first because Load uses the present backupFolder as its fallback.
    SetDefaults();
    Load();
}

void CRestorePartOptions::SetDefaults()
{
    backup = true;
    backupFolder = platform::DocumentsFolder();
    backupFile.clear();
    setActive = false;
    createExtended = false;
    extendedStart = 0;
    extendedSize = 0;
    autoSync = true;
    deviceSectorBytes = 0;
    // Any value above 25 means no letter; Describe shows 0 to 25 as A to Z.
    letter = 255;
    primary = sBootSectorAnalysis();
    copy = sBootSectorAnalysis();
    templ = sBootSectorAnalysis();
    primaryEqualsCopy = false;
}

// The letter, the active mark and the extended range belong to a single restore and are not
// written.
void CRestorePartOptions::Save()
{
    WriteBool(u"bkp", backup);
    WriteBool(u"auto_sync", autoSync);
    WriteString(u"bkp_path", backupFolder);
}

void CRestorePartOptions::Load()
{
    backup = GetFlagStrict(u"bkp", true);
    autoSync = GetFlagStrict(u"auto_sync", true);
    const std::u16string folder = GetString(u"bkp_path", backupFolder);
    // A stored folder of 259 characters is taken, one of 260 is not. A refused folder leaves the
    // present one in place, and the documents folder steps in only when that one is not absolute
    // either.
    if (IsAbsoluteFolderPath(folder) && folder.size() <= kLongestFolder)
        backupFolder = folder;
    else if (!IsAbsoluteFolderPath(backupFolder))
        backupFolder = platform::DocumentsFolder();
}

void CRestorePartOptions::BeginProgress(int32_t minimum, int32_t maximum, bool single)
{
    std::vector<CNode*> targets;
    {
        // The hold covers only the target lookup. It is released before the views are told, so
        // that they can take the kernel lock themselves.
        CKernelHold kernel;
        if (CNode* target = GetTarget())
            targets.push_back(target);
    }
    SendViewsReset(targets);
    CCommandOptions::BeginProgress(minimum, maximum, single);
}

void CRestorePartOptions::Describe(std::u16string& text)
{
    // No letter shows as a blank.
    const std::u16string drive(1, letter <= 25 ? static_cast<char16_t>(u'A' + letter) : u' ');
    // The report replaces whatever text held. The backup file and the extended range get a line
    // only when their option is on.
    text = u"Restore partition options:\n";
    text += u"  Drive Letter:   " + Padded(drive, 40) + u"\n";
    text += u"  Set Active:     " + Padded(YesNo(setActive), 40) + u"\n";
    text += u"  Backup MBR:     " + Padded(YesNo(backup), 40) + u"\n";
    if (backup)
        text += u"    to:           " + Padded(backupFile, 40) + u"\n";
    text += u"  Create Extended:" + Padded(YesNo(createExtended), 40) + u"\n";
    if (createExtended)
        text += u"    in range:     " +
                Padded(u"from sector " + Decimal(extendedStart) + u" with size " + Decimal(extendedSize) + u" sectors",
                       40) +
                u"\n";
    text += u"  Synchronization:" + Padded(autoSync ? u"Auto" : u"Manual", 40) + u"\n";
}

platform::ThreadHandle CRestorePartOptions::Start()
{
    return StartThread(&CRestorePartOptions::RestorePartitionThreadProc, this);
}

uint32_t CRestorePartOptions::RestorePartitionThreadProc(void* options)
{
    return options ? static_cast<CRestorePartOptions*>(options)->Run() : 1;
}

// Failures leave the body as exceptions for RunCommandFrame to deal with. Run is noexcept, so one
// that got past the frame would end the process.
uint32_t CRestorePartOptions::Run() noexcept
{
    return RunCommandFrame(
        *this, dynamic_cast<CEventsMonitor*>(GetEvents()), u"Unknown error occurred while restoring partition.",
        kExError, eEndReport::kExceptionBox, [this]() -> uint32_t {
            {
                CKernelHold kernel;
                // The cast fails for a missing target as well as for a node of another kind, so
                // both end in the same message.
                auto* found = dynamic_cast<CNodeDetectedDrive*>(GetTarget());
                if (!found)
                    throw generic_exception(u"No partition is selected to restore! Operation aborted.", kExStopped);
                CNodeDevice* device = found->GetDeviceNode();
                // Taken here because the boot-sector check needs it later; without a device it
                // becomes 0, which stands for an unknown size. The hold ends with this block,
                // before BeginProgress takes its own.
                deviceSectorBytes = device && device->GetDevice() ? device->GetDevice()->GetBytesPerSector() : 0;
            }
            BeginProgress(0, 1, false);
            std::u16string report;
            Describe(report);
            Message(kLogDebug, report);
            // The found partition's node is gone after a restore: the target
            // is dropped either way, and looked up once more for the run.
            const sPartitionActionResult r = RunRestorePartition(static_cast<const CSingleContext&>(*this), *this);
            if (r.result == 0)
                CSingleContext::Clear();
            // Result 1 is thrown as a plain runtime_error without the result's own text; other
            // failures carry their text and kind in a generic_exception.
            if (r.result == 1)
                throw std::runtime_error("restore");
            if (r.result != 0)
                throw generic_exception(r.error, r.errorKind);
            Finish(r.completion, r.key);
            return 0;
        });
}

// Works in a fixed order: all three records are filled first, then the primary and the copy are
// judged, then both are compared with the template, whose facts must be there by then.
bool CRestorePartOptions::AnalyzeBootSectors(tVECTOR<unsigned char>& primaryVector,
                                             tVECTOR<unsigned char>& copyVector,
                                             tVECTOR<unsigned char>& templVector)
{
    // Every verdict is this analysis's own: an absent sector says nothing.
    Analyze(primary, primaryVector);
    Analyze(copy, copyVector);
    Analyze(templ, templVector);
    primaryEqualsCopy = false;
    Judge(primary, deviceSectorBytes);
    Judge(copy, deviceSectorBytes);
    if (templ.IsPresent()) {
        primary.matchesTemplate = primary.IsPresent() && SameLayout(primary.info, templ.info);
        copy.matchesTemplate = copy.IsPresent() && SameLayout(copy.info, templ.info);
    }
    // Absent sectors both hold zero bytes and would compare as equal, so presence is tested first.
    if (primary.IsPresent() && copy.IsPresent())
        primaryEqualsCopy = primary.bytes == copy.bytes;
    return primaryEqualsCopy;
}

// Reduces the analyses to flags for the rules. The template has no flag of its own and shows only
// through the two matchesTemplate values, which are false without it.
sBootSectorVerdicts CRestorePartOptions::GetVerdicts() const
{
    sBootSectorVerdicts v;
    v.primaryPresent = primary.IsPresent();
    v.copyPresent = copy.IsPresent();
    v.primaryPlausible = primary.plausible;
    v.primaryMatchesTemplate = primary.matchesTemplate;
    v.copyPlausible = copy.plausible;
    v.copyMatchesTemplate = copy.matchesTemplate;
    v.primaryEqualsCopy = primaryEqualsCopy;
    return v;
}

// Returns the dialog installed before, so a caller can put it back; null removes the present one.
CRestorePartOptions::SyncDialog CRestorePartOptions::SetSyncDialog(SyncDialog dialog)
{
    return g_syncDialog.exchange(dialog);
}

bool CRestorePartOptions::ChooseBootSector(tVECTOR<unsigned char>& primaryVector,
                                           tVECTOR<unsigned char>& copyVector, tVECTOR<unsigned char>& templVector)
{
    AnalyzeBootSectors(primaryVector, copyVector, templVector);
    // Stays false unless a branch below succeeds, so a failed copy or an unanswered question stops
    // the restore.
    bool answer = false;
    switch (ChooseBootSectorByRules(GetVerdicts(), autoSync)) {
    case eBootSectorChoice::kClear:
        templVector.RemoveAll();
        answer = true;
        break;
    case eBootSectorChoice::kTakePrimary:
        answer = CopyBootSectorBytes(primaryVector, templVector);
        break;
    case eBootSectorChoice::kTakeCopy:
        answer = CopyBootSectorBytes(copyVector, templVector);
        break;
    // The template vector stays as the kernel offered it.
    case eBootSectorChoice::kKeep:
        answer = true;
        break;
    case eBootSectorChoice::kAsk: {
        // Loaded once into a local, so an exchange on another thread cannot turn the pointer null
        // between the test and the call. Any answer of the dialog other than 1 counts as a
        // refusal.
        const SyncDialog dialog = g_syncDialog.load();
        answer = dialog && dialog(this) == 1;
        break;
    }
    }
    // The vectors are the kernel's: not held past its question.
    primary.vector = copy.vector = templ.vector = nullptr;
    return answer;
}
