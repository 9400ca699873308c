// The drive scan of a drive node: the file-system scan through the kernel
// Drive, or the low-level scan of its sector range through the scanner.
#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "app/ShownVolumeNames.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDevice.h"
#include "kernel/api/Device.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/RecoverPaths.h"
#include "nodes/SearchContext.h"

#include <memory>

#include <mutex>

namespace {
// What a drive's low-level scan looks for.
constexpr uint8_t kDriveScanFileSystems = FsCode::Fat16 | FsCode::Fat32 | FsCode::Ntfs;

// After a low-level scan: the first finding that coincides with an existing
// drive is scanned for files at once; whatever fails there is swallowed.
void FollowUp(CNodeSuperScan* scan)
{
    // Stays null when there is no scan node or no child coincides with an existing drive; the loop
    // ends at the first match.
    CNodeDetectedDrive* found = nullptr;
    for (int32_t i = 0; scan && i < scan->GetChildCount() && !found; ++i) {
        auto* d = dynamic_cast<CNodeDetectedDrive*>(scan->GetChild(i));
        if (d && d->MatchesExisting())
            found = d;
    }
    if (!found)
        return;
    // Asks for the file-system scan instead of another low-level one, and for no result file of
    // its own. The notification goes out only if both the scan and the populating succeed, as an
    // exception jumps past it.
    sScanDriveOptions next;
    next.lowLevel = false;
    next.autosave = false;
    try {
        found->Scan(&next);
        found->Populate(false);
        nodenotify::Send(nodenotify::kScanDone, 0x802, &next, nullptr);
    } catch (...) {
    }
}

std::u16string NotReady(CNodeDrive& node)
{
    std::u16string text(u"Drive %s is not ready. Scanning is not allowed.");
    text.replace(text.find(u"%s"), 2, node.GetDisplayName());
    return text;
}
} // namespace

// Both branches leave their outcome in flags, which the common end turns into driveResultText. Bit
// 0 is tested first, so flags of 3 count as stopped by the user, not as read errors; any other
// nonzero value without bits 0 and 1 is reported as completed with errors.
void CNodeDrive::Scan(sScanDriveOptions* o)
{
    if (!o)
        throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
    // Clearing the mark makes sure that a later call, once the drive is ready again, is not turned
    // away by the test below.
    if (!IsReady() || !m_drive) {
        scanned = false;
        throw generic_exception(NotReady(*this), kExRetryable);
    }
    if (scanned && !o->force)
        return;
    // The volumes it mounts are told by their disk in the log; a volume of
    // a disk image by its image, as other volumes may bear its label.
    const showndevice::CMountScope disk(drivename::DeviceKernelName(*m_drive));
    const std::u16string text = drivename::TextName(this);
    // Both scopes have to be named locals: they last until Scan returns or throws, so they cover
    // the follow-up scan and the autosave as well.
    const shownvolume::CNameScope named(text == drivename::OwnName(this) ? std::u16string() : GetName(), text,
                                        nodetext::Of(m_drive->GetDisplayName()));
    driveResultText.clear();
    uint8_t flags = 0;
    if (!o->lowLevel) {
        CKernelHold kernel;
        // The tree below the drive is cleared before the kernel scans, so it has to be built again
        // from the new state.
        Depopulate();
        startTime.SetNow();
        // Emptied so that a finish time from an earlier scan does not stand beside the new start
        // time while this one runs.
        finishTime = CKDateTime();
        Message(kLogInfo, u"Scanning...");
        BeginProgress(0, 100, true);
        flags = m_drive->Scan(o->mode);
        Message(kLogDebug, u"Drive Scan returns " + nodetext::Num(flags));
        finishTime.SetNow();
        // Mode 0 only marks the drive as read. Since scanned stays false then, the next call scans
        // again even without force, whereas any other mode makes later calls return early.
        m_read = o->mode == 0;
        scanned = o->mode != 0;
    } else {
        CNodeDevice* device = nullptr;
        // Climbs to the nearest device above, since a partition node may stand between it and the
        // drive. A drive with no device above cannot be scanned at this level.
        for (CNode* n = GetParent(); n && !device; n = n->GetParent())
            device = dynamic_cast<CNodeDevice*>(n);
        if (!device)
            throw generic_exception(NotReady(*this), kExRetryable);
        Message(kLogDebug, u"Drive '" + drivename::OwnName(this) + u"'. Low Level Scan initiated.");
        CKernelHold kernel;
        Scanner* scanner = nullptr;
        int64_t deviceEnd = 0;
        {
            // The device object is needed only to create the scanner and to learn the sector
            // count; the block frees it before the scan starts.
            std::unique_ptr<Device> kernelDevice(m_drive->GetDevice());
            if (kernelDevice) {
                scanner = kernelDevice->CreateScanner();
                deviceEnd = kernelDevice->GetTotalSectors();
            }
        }
        if (!scanner)
            throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
        sNodeGeometry g;
        auto* partition = dynamic_cast<CNodePartition*>(GetParent());
        try {
            // A real partition node gives its own range unchanged; otherwise the drive's range is
            // used and widened.
            if (partition && partition->GetType() == nodetype::kPartition) {
                partition->GetGeometry(g);
            } else {
                GetGeometry(g);
                // One sector more (the NTFS boot sector copy), never past
                // the device's end.
                g.totalSectors += 1;
                // With first sector 2048 and 1000 sectors the widened count is 1001. On a device
                // of 3048 sectors the sum 3049 is too large, and the count returns to 1000. A
                // deviceEnd of 0 means the size is not known, so nothing is cut.
                if (deviceEnd > 0 && g.firstSector + g.totalSectors > deviceEnd)
                    g.totalSectors = deviceEnd - g.firstSector;
            }
        } catch (...) {
            // The scanner is still a bare pointer here, not yet handed to a scan node, so it must
            // be freed by hand before the exception goes on.
            delete scanner;
            throw;
        }
        auto scan = std::make_unique<CNodeSuperScan>(scanner, device, nullptr);
        scanner->SetParameters(0, 0, static_cast<uint64_t>(g.firstSector), static_cast<uint64_t>(g.totalSectors),
                               kDriveScanFileSystems, o->signatureMask, o->ignoreErrors ? 1 : 0);
        scan->startTime.SetNow();
        scan->firstSector = g.firstSector;
        scan->sectorCount = g.totalSectors;
        scan->fileSystemMask = kDriveScanFileSystems;
        scan->signatureMask = o->signatureMask;
        flags = scanner->Run();
        scan->finishTime.SetNow();
        scan->sectorsDone = static_cast<int64_t>(scanner->GetProcessedSectors());
        // Judged by sectors, not by flags: for a range of 1001, a run that ends after 600 is not
        // completed, while one that reaches 1001 is, even with read errors.
        scan->completed = scan->sectorsDone >= scan->sectorCount;
        scan->scanned = true;
        scan->Populate(true);
        scan->resultText = flags == 0 ? u"Scan completed"
                           : (flags & 1) ? u"Scan terminated by user."
                           : (flags & 2) ? u"Errors in reading sectors."
                                         : u"Scan completed with errors";
        // Without a CNodeRoot at the top nobody takes over the scan node and it is destroyed at
        // the end of this branch. kept and lastScan are then null, which FollowUp and the autosave
        // both allow for.
        CNodeSuperScan* kept = nullptr;
        if (auto* root = dynamic_cast<CNodeRoot*>(GetRootNode()))
            kept = root->AddScan(std::move(scan));
        lastScan = kept;
        if (kept)
            Message(kLogInfo, kept->GetDetails());
        FollowUp(kept);
        m_populated = true;
    }
    if (flags == 0) {
        driveResultText = u"Scan completed successfully.";
    } else if (flags & 1) {
        driveResultText = u"Scan terminated by user.";
        // Leaves before the cache reset and the autosave, so a stopped scan writes no result file.
        // Scans with errors only log a warning and go on to both.
        throw generic_exception(driveResultText, kExStopped);
    } else if (flags & 2) {
        driveResultText = u"Errors in reading sectors.";
        Message(kLogWarning, driveResultText);
    } else {
        driveResultText = u"Scan completed with errors";
        Message(kLogWarning, driveResultText);
    }
    ResetCache();
    if (o->autosave) {
        std::u16string stamp;
        MakeUniqueName(stamp);
        // Null after a file-system scan, or when no root kept the low-level scan; the name is then
        // made from the drive.
        auto* low = o->lowLevel ? dynamic_cast<CNodeSuperScan*>(lastScan) : nullptr;
        std::u16string name = low ? low->GetName() + u" " + stamp + u".scaninfo"
                                  : u"Drive_" + drivename::FileNameBase(this) + u"_" + stamp + u".scaninfo";
        std::u16string clean;
        // Windows does not allow a colon in a file name, so "a:b" becomes "ab".
        for (char16_t c : name)
            if (c != u':')
                clean += c;
        CheckDestinationPath(o->resultFolder);
        // A low-level result belongs to its scan node, a file-system result to the drive itself.
        // If no scan node was kept, target is null and nothing is saved.
        IScanPersistance* target = o->lowLevel ? dynamic_cast<IScanPersistance*>(lastScan) : this;
        // An earlier result of the same stamp (another run's) is kept.
        const std::u16string path = o->resultFolder + u"\\" + clean, free = FreeFileName(path);
        if (target)
            target->Save(free.empty() ? path : free, nullptr, std::u16string());
    }
}

SearchContext* CNodeDrive::GetSearchContext()
{
    if (!IsReady() || !m_drive) {
        // Both answers end in an exception and differ only in its code: Abort gives kExStopped,
        // Ignore gives kExItemFailed.
        const std::u16string text =
            u"Drive '" + drivename::OwnName(this) + u"' is not ready. Unable to retrieve the search context.";
        if (nodequestion::Ask(u"Error", text, kMbAbort | kMbIgnore, kIconWarning) == kMbAbort)
            throw generic_exception(u"Search terminated by user!", kExStopped);
        throw generic_exception(text, kExItemFailed);
    }
    try {
        CKernelHold kernel;
        // Held by the smart pointer until release, so a failure in between frees it. After that
        // the caller owns the context.
        auto context = std::make_unique<SearchContext>();
        // Named as the search's texts name the volume; its kernel name
        // stays the key of its paths.
        context->name = drivename::TextName(this);
        context->path = GetName();
        context->search = m_drive->CreateSearch();
        // A drive the kernel cannot search is no search target.
        if (!context->search)
            throw generic_exception(u"Unable to retrieve the search context.", kExStopped);
        context->SetNode(this);
        return context.release();
    } catch (const generic_exception&) {
        // Must stand before the catch-all, which would otherwise turn these errors into a null
        // result and lose their text and code.
        throw;
    } catch (...) {
        Message(kLogError, u"Unknown exception in 'Drive:GetSearchSource'");
        // Callers have to expect null as well as exceptions.
        return nullptr;
    }
}
