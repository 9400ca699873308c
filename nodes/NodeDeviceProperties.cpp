// The device's property rows and its S.M.A.R.T. reader.
//
// The reader runs on a thread of its own and the builder waits for it at
// most smartWaitMs. It fills a group row of its own; the builder adopts
// those rows only when the reader ended in time. A late reader deletes its
// rows itself and never touches the tree already in the caller's hands.
#include "app/ErrorMessages.h"
#include "app/KernelHold.h"
#include "app/Platform.h"
#include "app/Profile.h"
#include "kernel/api/Device.h"
#include "nodes/NodeDevice.h"

#include <new>
#include <stdexcept>

using nodetext::Num;
using nodetext::Of;

namespace {
// Shared by the three outcomes that add a "SMART Support" row: not supported, read, and not
// retrieved in time.
const char16_t kSmartDescription[] = u"Self-Monitoring, Analysis and Reporting Technology Support";

// What the builder and the reader thread share. Each side holds it through a shared_ptr, so it
// goes away with whichever lets go last, and a builder that gave up waiting leaves the reader
// valid memory to write to.
struct sSmartJob {
    livenodes::WorkerMark mark;
    // Carried in place of a node pointer, since the node may be deleted while the reader waits for
    // the kernel lock.
    uint64_t serial = 0;
    // Never linked into the builder's tree; only its child rows are copied from here, so this
    // title is not what the user sees.
    CPropertyItem rows{u"S.M.A.R.T. Information", u"", u"", 4};
};

// The thread owns the heap-allocated shared_ptr passed as its argument and must delete it, which
// the builder does only if no thread was started.
uint32_t SmartInfoThreadProc(void* arg)
{
    std::shared_ptr<sSmartJob> job;
    {
        auto* holder = static_cast<std::shared_ptr<sSmartJob>*>(arg);
        // The local copy keeps the job alive until the thread returns, so the holder can be
        // deleted at once.
        job = *holder;
        delete holder;
    }
    CNodeDevice::ReadSmartRows(job->serial, job->rows);
    return 0;
}
} // namespace

void CNodeDevice::ReadSmartRows(uint64_t serial, CPropertyItem& group)
{
    try {
        // Taken before the lookup and kept to the end, so that finding the node and querying its
        // device happen in one hold of the lock.
        CKernelHold kernel;
        // Null when no node has this serial any more, and also when the one found is not a device
        // node.
        auto* node = dynamic_cast<CNodeDevice*>(livenodes::Find(serial));
        Device* device = node ? node->GetDevice() : nullptr;
        if (!node)
            return; // the node went while the reader waited: nothing to show
        // Lands in the catch-all below, so the user gets the general S.M.A.R.T. error and the
        // group stays empty.
        if (!device)
            throw std::runtime_error("no device");
        bool ata = false, primary = false, master = false;
        // A zero result means there is no bus position to show; one row says so and the identify
        // request is never made.
        if (device->GetBusPosition(ata, primary, master) == 0) {
            group.Add(u"SMART Support", u"S.M.A.R.T. is not supported for this device", kSmartDescription, 2);
            return;
        }
        CKString model, serialText, firmware, standard;
        uint64_t capacity = 0;
        uint8_t ataVersion = 0, smart = 0, offlineStatus = 0, selfTest = 0, offlineCapability = 0, errorLog = 0,
                shortTest = 0, extendedTest = 0, conveyance = 0;
        uint16_t offlineTime = 0, smartCapability = 0;
        device->GetIdentifyInfo(model, serialText, firmware, capacity, ataVersion, standard, smart, offlineStatus,
                                selfTest, offlineTime, offlineCapability, smartCapability, errorLog, shortTest,
                                extendedTest, conveyance);
        // With ata and primary true and master false this reads "IDE Primary,Slave".
        group.Add(u"Bus", std::u16string(ata ? u"IDE" : u"ATAPI") + u" " + (primary ? u"Primary" : u"Secondary") +
                              u"," + (master ? u"Master" : u"Slave"));
        group.Add(u"Device Model", Of(model));
        group.Add(u"Serial Number", Of(serialText));
        group.Add(u"Firmware Version", Of(firmware));
        group.Add(u"Capacity", nodetext::UNum(capacity));
        group.Add(u"ATA Version", Num(ataVersion));
        group.Add(u"ATA Standard", Of(standard));
        // The status and capability values from here on are shown as plain numbers, not decoded
        // into words.
        group.Add(u"SMART Support", Num(smart), kSmartDescription, 1);
        group.Add(u"Off-line data collection status", Num(offlineStatus));
        group.Add(u"Self-test execution status", Num(selfTest));
        group.Add(u"Time Off-line data collection, sec", Num(offlineTime),
                  u"Total time to complete Off-Line data collection");
        group.Add(u"Off-line data collection capabilities", Num(offlineCapability));
        group.Add(u"SMART capabilities", Num(smartCapability));
        group.Add(u"Error logging capabilities", Num(errorLog));
        group.Add(u"Short self-test time, min", Num(shortTest), u"Short self-test routine recommended polling time");
        group.Add(u"Extended self-test time, min", Num(extendedTest),
                  u"Extended self-test routine recommended polling time");
    } catch (const generic_exception& e) {
        // Errors are reported on this thread and go no further. The reader then ends normally, and
        // the builder copies whatever rows were added up to that point.
        ShowErrorMessage(e, 0x200);
    } catch (...) {
        ShowErrorMessage(generic_exception(u"Unknown error in S.M.A.R.T. request", kExRetryable), 0x200);
    }
}

// Builds the groups first, then fills them. The kernel lock is only tried for, in two short
// scopes, and the S.M.A.R.T. rows come last because they may cost a wait.
std::unique_ptr<CPropertyItem> CNodeDevice::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* geometry = root->Add(u"Disk Geometry", u"", u"", 4);
    CPropertyItem* smart = root->Add(u"S.M.A.R.T. Information", u"", u"", 4);
    // Stays unknown when the lock is not obtained, and the disk image group is then left out.
    uint8_t media = kKindUnknown;
    {
        CKernelTry hold;
        if (hold.Held())
            media = GetMediaType();
    }
    // Null for every other kind of media, which is why the image rows below are guarded.
    CPropertyItem* image = media == kKindImage ? root->Add(u"Disk Image Properties", u"", u"", 4) : nullptr;
    root->LoadState(&GetSettings(), u"dvc");

    general->Add(u"Name", GetColumnText(nodecolumn::kName));
    general->Add(u"Platform Name", GetColumnText(nodecolumn::kDevicePlatform));
    general->Add(u"Type", GetColumnText(nodecolumn::kType));
    general->Add(u"BIOS Name", GetColumnText(nodecolumn::kBiosName));
    general->Add(u"Product Revision", GetColumnText(nodecolumn::kBiosVersion));
    general->Add(u"Serial Number", GetColumnText(nodecolumn::kSerialNumber));
    general->Add(u"Total Size", GetColumnText(nodecolumn::kTotalSizeExact));
    general->Add(u"Unallocated Space", GetColumnText(nodecolumn::kFreeSpaceExact));
    if (image) {
        image->Add(u"Source File", sourceFile);
        image->Add(u"Description", description);
    }
    {
        // This scope must close before the reader is started: with the lock still held here, the
        // reader would be blocked until the wait ran out. The else branch covers a device that is
        // not initialized as well as a lock that was not obtained.
        CKernelTry hold;
        if (hold.Held() && IsInitialized())
            general->Add(u"Status", IsReady() ? u"Device is Ready" : u"Device is NOT Ready", u"", IsReady() ? 1 : 2);
        else
            general->Add(u"Status", u"Device is NOT Initialized", u"", 2);
    }
    geometry->Add(u"Total Sectors", GetColumnText(nodecolumn::kTotalSectors));
    geometry->Add(u"Cylinders", GetColumnText(nodecolumn::kCylinders));
    geometry->Add(u"Tracks per Cylinder", GetColumnText(nodecolumn::kTracksPerCylinder));
    geometry->Add(u"Sectors per Track", GetColumnText(nodecolumn::kSectorsPerTrack));
    geometry->Add(u"Bytes per Sector", GetColumnText(nodecolumn::kBytesPerSector));

    // The reader takes the kernel lock itself: this thread holds none now.
    std::shared_ptr<sSmartJob> job;
    // Running out of memory costs only the S.M.A.R.T. rows: job stays null and the fallback row is
    // added.
    try {
        job = std::make_shared<sSmartJob>();
    } catch (const std::bad_alloc&) {
    }
    bool inTime = false;
    if (job) {
        // Set before the thread starts, as the reader looks the node up by it.
        job->serial = GetSerial();
        // A second owner on the heap, because the thread may outlive this call and its locals.
        auto* holder = new (std::nothrow) std::shared_ptr<sSmartJob>(job);
        platform::ThreadHandle thread =
            holder ? platform::StartThread(&SmartInfoThreadProc, holder, true) : nullptr;
        if (!thread) {
            // The thread never ran, so the holder is still ours; it may also be null here, which
            // delete accepts.
            delete holder;
        } else {
            inTime = platform::WaitThread(thread, smartWaitMs);
            // Gives up the handle only; a reader that is late keeps running with its own share of
            // the job.
            platform::CloseThread(thread);
        }
    }
    if (inTime) {
        // The reader has ended: its rows are ours now.
        for (size_t i = 0; i < job->rows.GetChildCount(); ++i) {
            const CPropertyItem* row = job->rows.GetChild(i);
            // Copied field by field, since the originals belong to the job and go away with it.
            smart->Add(row->name, row->value, row->description, row->flags);
        }
    } else {
        // One answer for every way of having no result: no memory, no thread, or a reader that did
        // not end within smartWaitMs.
        smart->Add(u"SMART Support", u"Unable to retrieve S.M.A.R.T. information for this device", kSmartDescription,
                   2);
    }
    return root;
}
