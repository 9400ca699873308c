// The restore command's run of one found partition: the restore, then the
// finding's node removed, only when its entry was written.
#include "app/AppModules.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeNotify.h"
#include "nodes/PartitionActions.h"

#include <mutex>

namespace {

template <class Resolve>
sPartitionActionResult Run(Resolve resolve, sRestorePartOptions& options)
{
    std::lock_guard<std::recursive_mutex> command(CommandLock());
    sPartitionActionResult out;
    CNodeDevice* device = nullptr;
    try {
        // The node removes itself from its device, or is removed here, in
        // the same hold of the kernel lock as the restore's re-read.
        CKernelHold kernel;
        CNodeDetectedDrive* node = resolve();
        if (!node)
            throw generic_exception(u"No partition is selected to restore! Operation aborted.", kExStopped);
        CNodeDevice* restoredOn = node->GetDeviceNode();
        const bool inTree = node->GetParent() != nullptr;
        // A node that left the tree for a re-read of its device (a disk
        // initialised before the restore ended otherwise) is deleted here,
        // and the views are told of the device read again.
        const auto leftTree = [&] {
            if (!inTree || node->GetParent())
                return;
            delete node;
            device = restoredOn;
        };
        bool written = false;
        try {
            written = node->RestorePartition(&options);
        } catch (...) {
            leftTree();
            throw;
        }
        if (!written) {
            leftTree();
            out.result = 2;
            out.error = u"Partition Restoring has been canceled";
            out.errorKind = kExCancelled;
        } else {
            if (CNode* parent = node->GetParent())
                parent->RemoveChild(node, true, true);
            else
                delete node;
            device = restoredOn;
            out.completion = u"Partition has been restored successfully";
            out.key = u"msg_part_restored";
        }
    } catch (const generic_exception& e) {
        out.result = 2;
        out.error = e.Describe();
        out.errorKind = e.Kind();
    } catch (...) {
        out.result = 1;
        out.error = u"Unknown error occurred while restoring partition.";
        out.errorKind = kExError;
    }
    // The views show the device with its new partition (or as it was read
    // again). The kernel lock is left first: they read the nodes under it,
    // on their own thread.
    if (device) {
        nodenotify::Send(nodenotify::kPartitionRestored, 0x4000, device, nullptr);
        nodenotify::Send(nodenotify::kNodeOpen, 2, device, nullptr);
        nodenotify::Send(nodenotify::kNodeSelected, 2, device, nullptr);
    }
    return out;
}

} // namespace

sPartitionActionResult RunRestorePartition(CNodeDetectedDrive* node, sRestorePartOptions& options)
{
    return Run([node]() { return node; }, options);
}

sPartitionActionResult RunRestorePartition(const CSingleContext& target, sRestorePartOptions& options)
{
    // Anything but a found partition that is still in the tree is no target.
    return Run([&target]() { return dynamic_cast<CNodeDetectedDrive*>(target.GetTarget()); }, options);
}
