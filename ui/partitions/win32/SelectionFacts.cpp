/*
 * Sorts a node by trial casts into a device, a found or virtual partition, a partition or
 * something else, and copies what the commands depend on into a plain struct. ReadSelectionFacts
 * does the sorting and has ReadDevice add the facts of the disk beneath, so a partition carries
 * its disk's state beside its own. DeviceOf finds that disk's node alone.
 */
#include "ui/partitions/win32/SelectionFacts.h"

#include "kernel/api/Device.h"
#include "kernel/base/SectorBuffer.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"

namespace partview {

namespace {
// Partition filter: primary and used.
constexpr uint8_t kUsedPrimaries = 1 | 4;

void ReadDevice(CNodeDevice* device, sSelectionFacts& f)
{
    // Without a device node the disk facts keep their defaults, so callers pass on GetDeviceNode()
    // unchecked.
    if (!device)
        return;
    f.mediaType = device->GetMediaType();
    f.deviceReady = device->IsReady();
    f.deviceInitialized = device->IsInitialized();
    // A device node may have no kernel device behind it; the partition table facts then keep their
    // defaults.
    if (Device* d = device->GetDevice()) {
        f.gpt = d->HasGpt();
        f.sectorsTaken = IsSectorSizeTaken(d->GetBytesPerSector());
        f.usedPrimaries = d->GetPartitionCount(kUsedPrimaries);
    }
}
} // namespace

CNodeDevice* DeviceOf(CNode* node)
{
    if (!node)
        return nullptr;
    if (auto* device = dynamic_cast<CNodeDevice*>(node))
        return device;
    if (auto* partition = dynamic_cast<CNodePartition*>(node))
        return partition->GetDeviceNode();
    if (auto* found = dynamic_cast<CNodeDetectedDrive*>(node))
        return found->GetDeviceNode();
    // Any other node is looked up through its ancestors, nearest first, so one hanging below a
    // device still finds it.
    for (CNode* n = node->GetParent(); n; n = n->GetParent())
        if (auto* device = dynamic_cast<CNodeDevice*>(n))
            return device;
    return nullptr;
}

sSelectionFacts ReadSelectionFacts(CNode* node)
{
    sSelectionFacts f;
    if (!node)
        return f;
    if (auto* device = dynamic_cast<CNodeDevice*>(node)) {
        f.kind = SelectionKind::Device;
        ReadDevice(device, f);
        return f;
    }
    if (auto* found = dynamic_cast<CNodeDetectedDrive*>(node)) {
        f.kind = found->IsVirtual() ? SelectionKind::VirtualPartition : SelectionKind::FoundPartition;
        ReadDevice(found->GetDeviceNode(), f);
        f.restorable = found->IsRestorable();
        return f;
    }
    auto* partition = dynamic_cast<CNodePartition*>(node);
    if (!partition) {
        f.kind = SelectionKind::Other;
        return f;
    }
    f.kind = SelectionKind::Partition;
    ReadDevice(partition->GetDeviceNode(), f);
    f.unallocated = partition->IsUnallocated();
    f.extended = partition->IsExtended();
    f.logical = partition->IsLogical();
    f.unrecognized = partition->IsUnrecognized();
    f.active = partition->IsActive();
    // Asked only of free space inside an extended partition: one used sibling clears the flag. Two
    // free boxes leave it true; a free one beside a logical drive makes it false.
    if (f.logical && f.unallocated) {
        f.containerAllFree = true;
        if (CNode* container = partition->GetParent()) {
            for (int32_t i = 0; i < container->GetChildCount(); ++i) {
                auto* sibling = dynamic_cast<CNodePartition*>(container->GetChild(i));
                if (sibling && !sibling->IsUnallocated())
                    f.containerAllFree = false;
            }
        }
    }
    return f;
}

} // namespace partview
