// The main frame's sector editors: the boot sector of the selected volume
// (4046) and the partition table sector of the selected device or
// partition (4144).
#include "ui/program/MainFrame.h"

#include "app/AppModules.h"
#include "kernel/api/Part.h"
#include "nodes/Node.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/SectorEditors.h"
#include "ui/shell/ApplicationData.h"

#include <mutex>

void CMainFrame::OnEditBootSector(UINT, LPARAM lParam)
{
    HandlerCheckpoint("CMainFrame::OnEditBootSector");
    CNode* node = NodeArgument(lParam);
    if (!node && m_data)
        node = m_data->GetFirstSelected();
    if (!node)
        return;
    // A found partition's volume is edited in memory only.
    Drive* drive = nullptr;
    bool onDisk = true;
    if (node->GetType() == nodetype::kDetected) {
        if (auto* found = dynamic_cast<CNodeDrive*>(node))
            drive = found->GetDrive();
        onDisk = false;
    } else if (node->GetType() & nodetype::kDriveLike) {
        if (auto* d = dynamic_cast<CNodeDrive*>(node))
            drive = d->GetDrive();
    } else if (auto* part = dynamic_cast<CNodePartition*>(node); part && node->GetType() == nodetype::kPartition) {
        if (CNodeDrive* d = part->GetDriveNode())
            drive = d->GetDrive();
    }
    if (!drive || EditBootSector(drive, onDisk) != 1)
        return;
    node->Depopulate();
    node->ResetCache();
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
    Finish(u"Logical Drive '" + node->GetDisplayName() + u"' boot sector records has been modified." +
               (onDisk ? u"" : u"\nThe actual disk content remains intact."),
           u"msg_boot_saved");
}

void CMainFrame::OnEditPartitionTable(UINT, LPARAM lParam)
{
    HandlerCheckpoint("CMainFrame::OnEditPartitionTable");
    CNode* node = NodeArgument(lParam);
    if (!node && m_data)
        node = m_data->GetFirstSelected();
    if (!node)
        return;
    CNodeDevice* deviceNode = nullptr;
    int64_t sector = 0;
    if (node->GetType() == nodetype::kDevice) {
        deviceNode = dynamic_cast<CNodeDevice*>(node);
    } else if (auto* part = dynamic_cast<CNodePartition*>(node); part && node->GetType() == nodetype::kPartition) {
        // The partition's places come from the kernel: only while it is free.
        CKernelTry hold;
        Part* p = part->GetPartition();
        if (!hold.Held() || !p)
            return;
        deviceNode = part->GetDeviceNode();
        // A container opens its first extended boot record; any other
        // partition the table sector that holds its entry.
        sector = part->IsExtended() ? p->GetFirstSector() : p->GetSegment();
    }
    if (!deviceNode || !deviceNode->GetDevice())
        return;
    if (EditPartitionTable(deviceNode->GetDevice(), sector) != 1)
        return;
    // The kernel has read the new table: the device's nodes are read again
    // and its tree rows and bar follow, as after a partition action.
    {
        CKernelWait kernel;
        deviceNode->Populate(true);
    }
    GetAppMessenger().Send(WM_APP_DEVICE_BUSY, kGroupPartitionParts, reinterpret_cast<WPARAM>(deviceNode), 1);
    GetAppMessenger().Send(WM_APP_DEVICE_BUSY, kGroupPartitionParts, 0, 0);
    Finish(u"Device '" + node->GetDisplayName() +
               u"' Partition Table has been modified.\nYou need to refresh application to update the changes",
           u"msg_mbr_modif");
}
