#include "nodes/PartitionActions.h"

#include "app/AppModules.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"

#include <mutex>
#include <typeinfo>

namespace {
// The device node above a node, or null.
CNodeDevice* DeviceAbove(CNode* node)
{
    for (CNode* n = node; n; n = n->GetParent())
        if (auto* d = dynamic_cast<CNodeDevice*>(n))
            return d;
    return nullptr;
}

void Fail(sPartitionActionResult& out, const generic_exception& e)
{
    out.result = 2;
    out.error = e.Describe();
    out.errorKind = e.Kind();
}

void Done(sPartitionActionResult& out, const char16_t* completion, const char16_t* key)
{
    out.completion = completion;
    out.key = key;
}
} // namespace

sPartitionActionResult RunPartitionAction(CNode* target, sPartitionActionOptions& o)
{
    std::lock_guard<std::recursive_mutex> command(CommandLock());
    sPartitionActionResult out;
    if (!target) {
        Fail(out, generic_exception(u"No item is selected! Operation aborted.", kExStopped));
        return out;
    }
    if (o.action > partaction::kSetActive) {
        out.result = 6;
        return out;
    }
    // The table change and the re-read of the device happen in one hold of
    // the kernel lock: no populate worker or refresh may meet the facades
    // the re-read frees. The device is taken before the operation, and the
    // target is never touched after the re-read, which deletes it.
    CKernelHold kernel;
    CNode* reread = target;
    try {
        const std::type_info& kind = typeid(*target);
        const bool isDevice = kind == typeid(CNodeDevice);
        const bool isPartition = kind == typeid(CNodePartition);
        const bool isDrive = kind == typeid(CNodeDrive);
        if (isPartition)
            reread = static_cast<CNodePartition*>(target)->GetDeviceNode();
        else if (isDrive && DeviceAbove(target))
            reread = DeviceAbove(target);
        const bool fits = o.action == partaction::kInitializeDisk ? isDevice
                          : o.action == partaction::kDriveAttributes ? isDrive
                                                                     : isPartition;
        if (!fits)
            throw refused_action(u"Invalid item selected! Operation aborted.", kExStopped);

        switch (o.action) {
        case partaction::kInitializeDisk:
            // FixMbr re-reads the device itself.
            static_cast<CNodeDevice*>(target)->FixMbr(false);
            Done(out, u"", u"msg_part_init");
            out.completion = u"Disk [" + target->GetDisplayName() + u"] initialized successfully.";
            return out;
        case partaction::kCreate:
            static_cast<CNodePartition*>(target)->Create(&o);
            Done(out, u"New partition has been created successfully", u"msg_part_new");
            break;
        case partaction::kDelete:
            static_cast<CNodePartition*>(target)->Delete();
            Done(out, u"Partition has been deleted successfully", u"msg_part_del");
            break;
        case partaction::kWipe:
            static_cast<CNodePartition*>(target)->Wipe();
            Done(out, u"Selected partition area has been killed by zero's.", u"msg_part_active");
            break;
        case partaction::kFormat:
            static_cast<CNodePartition*>(target)->Format(&o);
            Done(out, u"Partition has been formatted successfully", u"msg_part_format");
            break;
        case partaction::kDriveAttributes: {
            // The label first: the letter change re-reads the table, which
            // frees the drive's facade.
            auto* drive = static_cast<CNodeDrive*>(target);
            drive->RefuseHeldLetter(o.letter);
            // The drive-letter dialog offers no label field for a drive
            // that is not ready or of a type above 3 (optical, remote, RAM
            // disk): its empty label asks for nothing. Nor does a label
            // left as it was.
            const bool labelOffered = drive->IsReady() && drive->GetDriveType() <= 3;
            if (labelOffered && o.label != drive->GetVolumeLabel())
                drive->SetVolumeLabel(o.label);
            drive->AssignLetter(o.letter);
            Done(out, u"New Drive letter has been assigned.", u"msg_part_letter");
            break;
        }
        case partaction::kSetActive:
            static_cast<CNodePartition*>(target)->SetActive(o.setActive);
            Done(out, u"Active partition has been set.", u"msg_part_active");
            break;
        default:
            break;
        }
    } catch (const refused_action& e) {
        // Nothing changed: the nodes, and every scan result under them, stay.
        Fail(out, e);
        target->ResetCache();
        return out;
    } catch (const generic_exception& e) {
        Fail(out, e);
    } catch (...) {
        out.result = 1;
        out.error = u"Unknown error occurred while restoring partition.";
        out.errorKind = kExError;
    }
    // The device (or the drive) is read again, after a failure that may
    // have written too, so no view shows a stale table.
    out.reread = reread != nullptr;
    if (reread) {
        try {
            reread->Populate(true);
        } catch (const generic_exception& e) {
            if (out.result == 0)
                Fail(out, e);
        } catch (...) {
            if (out.result == 0) {
                out.result = 1;
                out.error = u"Unknown error occurred while restoring partition.";
            }
        }
    }
    return out;
}
