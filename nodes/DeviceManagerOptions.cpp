/*
 * Describes one partition action and runs it on a command thread. Start leads to Run, which
 * resolves the target under the kernel lock, notes which node will be read again, and passes a
 * work function to RunCommandThread. That function calls RunPartitionAction between broadcasts
 * that make the views drop their selection, show the device as busy and select a node again.
 * Failures leave it as exceptions, and success leaves its texts in the run record. The options in
 * values steer both the description and the action.
 */
#include "nodes/DeviceManagerOptions.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/EventsMonitor.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodePartition.h"

#include <mutex>
#include <stdexcept>
#include <typeinfo>

namespace {
// Indexed by the action number, so the order must follow the partaction values; Describe checks
// the upper bound before it indexes.
const char16_t* const kActionNames[] = {u"Initialize Disk",   u"Create Partition",        u"Delete Partition",
                                        u"Unknown",           u"Format Partition",        u"Change Drive Attributes",
                                        u"Set Active Partition"};

// A value right-aligned in a column of the given width.
std::u16string Pad(const std::u16string& value, size_t width)
{
    // A value longer than the width is kept whole, so the subtraction can't wrap below zero.
    return value.size() >= width ? value : std::u16string(width - value.size(), u' ') + value;
}

std::u16string Line(const char16_t* label, const std::u16string& value, size_t width = 40)
{
    return std::u16string(label) + Pad(value, width) + u"\n";
}

std::u16string YesNo(bool on) { return on ? u"Yes" : u"No"; }

std::u16string Number(int64_t value)
{
    const std::string s = std::to_string(value);
    // Widening character by character is enough, since the text holds only ASCII digits and
    // perhaps a minus sign.
    return std::u16string(s.begin(), s.end());
}

// No letter shows as a blank, not as a character past 'Z'.
std::u16string Letter(uint8_t index)
{
    // Index 0 gives "A" and 25 gives "Z"; 26 and above give the blank.
    return std::u16string(1, index <= 25 ? static_cast<char16_t>(u'A' + index) : u' ');
}

std::u16string Cluster(uint8_t sectors) { return sectors == 0 ? u"[default]" : Number(sectors); }

CNodeDevice* DeviceAbove(CNode* node)
{
    // The walk starts at the node itself, so a device node is its own answer, and a null node
    // gives null.
    for (CNode* n = node; n; n = n->GetParent())
        if (auto* d = dynamic_cast<CNodeDevice*>(n))
            return d;
    return nullptr;
}

void Send(uint32_t message, uint32_t group, CNode* node, intptr_t l)
{
    // The number travels in the pointer argument itself and points at nothing: for kDeviceBusy, 1
    // marks the start of processing and 0 its end.
    nodenotify::Send(message, group, node, reinterpret_cast<void*>(l));
}
} // namespace

CDeviceManagerOptions::CDeviceManagerOptions(Events* events, const std::u16string& section)
    : CCommandPersistence(section), CCommandOptions(events)
{
    SetDefaults();
    Load();
}

void CDeviceManagerOptions::SetDefaults()
{
    // Assigning a fresh record resets every option, so nothing of an earlier action carries over.
    values = sPartitionActionOptions();
    values.action = partaction::kCreate;
}

void CDeviceManagerOptions::Finish(const std::u16string& text, const std::u16string& key)
{
    // Sent before the base class gets the text, so the busy mark is lifted on success and failure
    // alike whenever a run ends through Finish.
    Send(nodenotify::kDeviceBusy, 32, nullptr, 0);
    CCommandOptions::Finish(text, key);
}

platform::ThreadHandle CDeviceManagerOptions::Start() { return StartThread(&ManagePartitionsThreadProc, this); }

uint32_t CDeviceManagerOptions::ManagePartitionsThreadProc(void* self)
{
    // The thread gets the bare object pointer, so the object must outlive the run.
    return static_cast<CDeviceManagerOptions*>(self)->Run();
}

void CDeviceManagerOptions::Describe(std::u16string& text)
{
    const uint8_t action = values.action;
    text = u"Korvelis command options:\n";
    // Numbers past kSetActive have no entry in the table and show as "Unknown".
    text += Line(u"  Action:         ", action <= partaction::kSetActive ? kActionNames[action] : u"Unknown");
    CNode* t = GetTarget();
    // typeid asks for the exact class, so a node of a derived class counts as neither partition
    // nor drive. The cases below then stop after the action line, as they do without a target.
    auto* partition = t && typeid(*t) == typeid(CNodePartition) ? static_cast<CNodePartition*>(t) : nullptr;
    auto* drive = t && typeid(*t) == typeid(CNodeDrive) ? static_cast<CNodeDrive*>(t) : nullptr;
    const std::u16string device =
        partition && partition->GetDeviceNode() ? partition->GetDeviceNode()->GetDisplayName() : std::u16string();
    const sPartitionActionOptions& o = values;
    switch (action) {
    case partaction::kCreate:
        if (!partition)
            break;
        text += Line(u"  Device:         ", device);
        text += Line(u"  First Sector:   ", Number(o.firstSector));
        text += Line(u"  Total Sectors:  ", Number(o.sectorCount));
        text += Line(u"  Ignore track:   ", YesNo(o.ignoreAlignment));
        // Any partition type other than 0 shows as "Yes" here.
        text += Line(u"  Raw system:     ", YesNo(o.partitionType != 0));
        text += Line(u"  Set as Active:  ", YesNo(o.setActive));
        text += Line(u"  Drive Letter:   ", Letter(o.letter));
        text += Line(u"  Format:         ", YesNo(o.format));
        if (o.format) {
            // The narrower width makes up for the longer indented labels of the format block.
            text += Line(u"    File system:         ", GetFileSystemName(o.fileSystem), 20);
            text += Line(u"    Volume label:        ", o.label, 20);
            text += Line(u"    Sectors per cluster: ", Cluster(o.sectorsPerCluster), 20);
            text += Line(u"    Quick format:        ", YesNo(o.quickFormat), 20);
        }
        break;
    case partaction::kDelete:
        if (!partition)
            break;
        text += Line(u"  Device:         ", device);
        text += Line(u"  Partition:      ", partition->GetDisplayName());
        text += Line(u"  Has MBR:        ", YesNo(!partition->IsWholeDiskVolume()));
        break;
    case partaction::kWipe:
        if (!partition)
            break;
        {
            sNodeGeometry g;
            // A wipe shows the sectors of the partition node itself, not the first sector and
            // count in the options, which belong to creating.
            partition->GetGeometry(g);
            text += Line(u"  Device:              ", device);
            text += Line(u"  First sector:        ", Number(g.firstSector));
            text += Line(u"  Total sectors:       ", Number(g.totalSectors));
        }
        break;
    case partaction::kFormat:
        if (!partition)
            break;
        text += Line(u"  Device:              ", device);
        text += Line(u"  Partition:           ", partition->GetDisplayName());
        text += Line(u"  File system:         ", GetFileSystemName(o.fileSystem));
        text += Line(u"  Volume label:        ", o.label);
        text += Line(u"  Sectors per cluster: ", Cluster(o.sectorsPerCluster));
        text += Line(u"  Quick format:        ", YesNo(o.quickFormat));
        break;
    case partaction::kDriveAttributes:
        if (!drive)
            break;
        text += Line(u"  Drive:          ", drive->GetDisplayName());
        // Shows the old value, padded to 30, against the new one: a drive "E:" with letter index 5
        // ends in "E: -> F".
        text += u"  Drive Letter:   " + Pad(drive->GetDriveName(), 30) + u" -> " + Letter(o.letter) + u"\n";
        text += u"  Volume Label:   " + Pad(drive->GetVolumeLabel(), 30) + u" -> " + o.label + u"\n";
        break;
    case partaction::kSetActive:
        if (!partition)
            break;
        text += Line(u"  Partition:          ", partition->GetDisplayName());
        text += Line(u"  Set as Active:      ", YesNo(o.setActive));
        break;
    default:
        break;
    }
}

uint32_t CDeviceManagerOptions::Run()
{
    // Held until Run returns, across the action and the final clearing of the target.
    std::lock_guard<std::recursive_mutex> command(CommandLock());
    // The target as it stands now, looked up once: a node that a re-read
    // deleted since it was set is none (nothing is written then). What is
    // read again after the action: the device of a partition or of a drive
    // on a device, else the target itself. Taken now: the re-read deletes
    // the target.
    CNode* t = nullptr;
    CNode* reread = nullptr;
    std::u16string disk; // the device's kernel name, for the log's texts
    {
        // The kernel lock covers only this block: the node lookups and the device name need it,
        // and it is released before the action starts.
        CKernelHold kernel;
        t = GetTarget();
        // An unknown action is refused only when there is a target. Without one, Run goes on with
        // a count of 0 and the run's own "no item" text.
        if (t && values.action > partaction::kSetActive) {
            std::u16string report;
            Describe(report);
            Message(kLogDebug, report);
            Finish(u"Execution has been completed with errors", u"");
            return 6;
        }
        // Default for nodes that stand for themselves. A partition is replaced by its device, and
        // so is a drive with a device above it, because those nodes may not survive the action.
        reread = t;
        if (t && typeid(*t) == typeid(CNodePartition))
            reread = static_cast<CNodePartition*>(t)->GetDeviceNode();
        else if (t && typeid(*t) == typeid(CNodeDrive) && DeviceAbove(t))
            reread = DeviceAbove(t);
        // A null device gives an empty name, so a drive without a device above it is fine here.
        disk = drivename::DeviceKernelName(DeviceAbove(reread));
    }

    std::u16string completion, key;
    sCommandRun run;
    run.count = t ? 1 : 0;
    run.noTarget = u"No item is selected! Operation aborted.";
    run.unknownError = u"Unknown error occurred while restoring partition.";
    run.work = [&](int32_t) {
        const showndevice::CMountScope volumesOn(disk);
        const uint8_t action = values.action;
        // The frame lets go of its selection before the action replaces
        // nodes, and the views show the device as being processed.
        Send(nodenotify::kNodeSelected, 2, nullptr, 0);
        // These two actions mark the target itself as busy. The others mark the device, and only
        // when it differs from the target.
        if (action == partaction::kDriveAttributes || action == partaction::kInitializeDisk)
            Send(nodenotify::kDeviceBusy, 32, t, 1);
        else if (reread != t)
            Send(nodenotify::kDeviceBusy, 32, reread, 1);
        // After this call t may be deleted; use it only where the result or the action shows that
        // it is still there.
        const sPartitionActionResult r = RunPartitionAction(t, values);
        if (r.result != 0) {
            // A node read again: the views drop their selection first. A
            // refused action left the target where it was: it is selected again.
            Send(nodenotify::kNodeSelected, 2, nullptr, 0);
            Send(nodenotify::kDeviceBusy, 32, reread, 1);
            // r.reread decides which pointer is still valid: the device after a re-read, the
            // untouched target otherwise.
            Send(nodenotify::kNodeSelected, 2, r.reread ? reread : t, 0);
            // Result 1 carries no error details, so it becomes a plain exception; other failures
            // pass on their error and its kind.
            if (r.result == 1)
                throw std::runtime_error("unknown");
            throw generic_exception(r.error, r.errorKind);
        }
        // The run's own Finish gives the action's completion (the texts are
        // kept here: the run reads them once the work is done).
        switch (action) {
        case partaction::kInitializeDisk:
            Send(nodenotify::kDeviceRefresh, 32, t, 0);
            completion = r.completion;
            key = r.key;
            break;
        case partaction::kDriveAttributes:
            // This action reports twice: its own completion goes out here, and the label text set
            // next becomes the completion of the run.
            Finish(r.completion, r.key);
            completion = u"New Drive label has been assigned.";
            key = u"msg_part_letter";
            Send(nodenotify::kDeviceBusy, 32, reread, 0);
            Send(nodenotify::kNodeSelected, 2, reread, 0);
            break;
        default:
            // The target may be gone by now, so the node that was read again is selected in its
            // place.
            Send(nodenotify::kNodeSelected, 2, reread, 0);
            completion = r.completion;
            key = r.key;
            break;
        }
        // Only pointers are stored, so this must follow the last assignment to the strings, and
        // both strings must live outside the work function until RunCommandThread returns.
        run.completed = completion.c_str();
        run.completionKey = key.c_str();
    };
    const uint32_t result = RunCommandThread(*this, dynamic_cast<CEventsMonitor*>(GetEvents()), run);
    // The action read the device again: the target may be gone.
    CSingleContext::Clear();
    return result;
}
