// The device scan for lost partitions and the virtual partitions of a
// device node.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "kernel/api/Device.h"
#include "kernel/api/Scanner.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "kernel/api/Drive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeSuperScan.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

CNodeSuperScan* CNodeDevice::Scan(sScanDeviceOptions* o)
{
    if (!o || !m_device)
        throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
    CNodeSuperScan* scan = nullptr;
    Scanner* scanner = nullptr;
    uint8_t flags = 0;
    {
        CKernelHold kernel;
        // The volumes it finds and mounts are told by their disk in the log.
        const showndevice::CMountScope disk(drivename::DeviceKernelName(this));
        if (!m_device->IsReady()) {
            std::u16string text(u"Device %s is not ready to be scanned!");
            text.replace(text.find(u"%s"), 2, nodetext::Of(m_device->GetDisplayName()));
            throw generic_exception(text, kExRetryable);
        }
        const int64_t count = o->endSector - o->firstSector;
        if (o->firstSector < 0 || count <= 0)
            throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
        scanner = m_device->CreateScanner();
        if (!scanner)
            throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
        auto owned = std::make_unique<CNodeSuperScan>(scanner, this, nullptr);
        scan = owned.get();
        scanner->SetParameters(o->scanType, o->area == 1 ? 1 : 0, static_cast<uint64_t>(o->firstSector),
                               static_cast<uint64_t>(count), o->fileSystemMask, o->signatureMask, o->ignoreErrors);
        scan->startTime.SetNow();
        scan->firstSector = o->firstSector;
        scan->sectorCount = count;
        scan->fileSystemMask = o->fileSystemMask;
        scan->signatureMask = o->signatureMask;
        flags = scanner->Run();
        scan->finishTime.SetNow();
        scan->sectorsDone = static_cast<int64_t>(scanner->GetProcessedSectors());
        scan->completed = scan->sectorsDone >= scan->sectorCount;
        scan->scanned = true;
        // Kept from here on, a stopped scan too (once announced, the views
        // hold the scanner), and listed under "Scan Results"; the findings
        // join the device's children and every tree that shows it.
        KeepScan(std::move(owned));
        ShowFindings(scanner);
    }
    // The partition view's device tree shows them. The kernel lock is left
    // first: the views read the nodes under it, on their own thread.
    nodenotify::Send(nodenotify::kScanResultAdded, 8, scanner, this);
    if (flags == 0) {
        scan->resultText = u"Scan completed";
    } else if (flags & 1) {
        scan->resultText = u"Scan terminated by user.";
        throw generic_exception(scan->resultText, kExStopped);
    } else {
        scan->resultText = (flags & 2) ? u"Errors in reading sectors." : u"Scan completed with errors";
        Message(kLogDebug, scan->resultText);
    }
    return scan;
}

bool CNodeDevice::RemoveScan(CNodeSuperScan* scan)
{
    std::unique_ptr<CNodeSuperScan> gone;
    {
        CKernelHold kernel;
        if (!scan || std::find(m_scans.begin(), m_scans.end(), scan) == m_scans.end())
            return false;
        const auto held = std::find_if(m_unfiled.begin(), m_unfiled.end(),
                                       [scan](const auto& own) { return own.get() == scan; });
        if (held != m_unfiled.end()) {
            gone = std::move(*held);
            m_unfiled.erase(held);
        } else if (CNode* parent = scan->GetParent(); parent && parent->GetChildren().Contains(scan)) {
            // Out of "Scan Results" with its items.
            parent->RemoveChild(scan, true, false);
            scan->SetParent(nullptr);
            gone.reset(scan);
        } else {
            return false; // taken out already, to be deleted by its taker
        }
    }
    // Deleted with the lock left: the scan tells the views of its findings
    // gone once it has let go of the lock.
    const bool found = gone != nullptr;
    gone.reset();
    return found;
}

CNodeDetectedDrive* CNodeDevice::CreateVirtualPartition(uint8_t fileSystem, int64_t firstSector, int64_t sectorCount)
{
    CKernelHold kernel;
    Scanner* scanner = m_device ? m_device->CreateScanner() : nullptr;
    const int32_t index =
        scanner ? scanner->AddPartition(fileSystem, static_cast<uint64_t>(firstSector), static_cast<uint64_t>(sectorCount))
                : -1;
    if (index < 0) {
        delete scanner;
        throw generic_exception(u"Unable to create Virtual Partition with provided parameters.", kExError);
    }
    auto* node = new CNodeDetectedDrive(scanner, this, index, true, this);
    AddChild(node, false, false);
    // Listed in its place on the device, as the disk bar shows it.
    OrderChildrenBySector();
    if (node->GetTreeItem() && node->GetTree())
        node->GetTree()->EnsureVisible(node->GetTreeItem());
    return node;
}

int64_t CNodeDevice::FirstSectorOf(CNode* child)
{
    if (auto* partition = dynamic_cast<CNodePartition*>(child)) {
        sNodeGeometry g;
        try {
            partition->GetGeometry(g);
        } catch (const generic_exception&) {
            return INT64_MAX; // a row without its record
        }
        return g.firstSector;
    }
    if (auto* drive = dynamic_cast<CNodeDrive*>(child))
        if (Drive* kernel = drive->GetDrive())
            return kernel->GetFirstSector();
    return INT64_MAX;
}

void CNodeDevice::OrderChildrenBySector()
{
    std::vector<std::pair<int64_t, CNode*>> order;
    for (CNode* child : m_children.Nodes())
        if (child)
            order.emplace_back(FirstSectorOf(child), child);
    // At one sector the table's rows come first; otherwise the order stays.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return dynamic_cast<CNodePartition*>(a.second) && !dynamic_cast<CNodePartition*>(b.second);
    });
    const bool shown = GetTreeItem() && GetTree();
    if (shown)
        RemoveChildItems(true);
    m_children.RemoveAll(false);
    for (const auto& [sector, child] : order)
        m_children.Add(child);
    if (shown)
        InsertChildItems();
}
