// The resume of an unfinished disk scan: a worker of the node that carries
// the scanner on from where it stopped and rebuilds the node's children.
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/ShownDeviceNames.h"
#include "kernel/api/Scanner.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeSuperScan.h"

#include <mutex>
#include <stdexcept>

platform::ThreadHandle CNodeSuperScan::ResumeScan() { return StartWorker(&CNodeSuperScan::ResumeScanThreadProc, this); }

uint32_t CNodeSuperScan::ResumeScanThreadProc(void* arg)
{
    auto* node = static_cast<CNodeSuperScan*>(arg);
    if (!node)
        return 1;
    node->RunResume();
    return 0;
}

void CNodeSuperScan::RunResume()
{
    INodeTree* tree = GetTree();
    bool locked = false;
    const auto unlock = [&] {
        if (locked && tree)
            tree->LockUpdates(false);
        locked = false;
    };
    try {
        if (!m_scanner)
            throw std::runtime_error("no scanner");
        BeginProgress(0, 1, true);
        SetStatus(u"Resuming disk scan...", u"");
        if (tree && GetTreeItem() && tree->IsWindow()) {
            tree->LockUpdates(true);
            locked = true;
        }
        {
            CKernelHold kernel;
            RemoveChildItems(false);
        }
        {
            CKernelHold kernel;
            const showndevice::CMountScope disk(drivename::DeviceKernelName(m_device));
            startTime.SetNow();
            m_scanner->Run();
            finishTime.SetNow();
            sectorsDone = static_cast<int64_t>(m_scanner->GetProcessedSectors());
            completed = sectorsDone >= sectorCount;
            ClearTextCache();
        }
        Populate(true);
        unlock();
        // A device view's scan: what the resume found joins its device.
        if (m_findingsOnDevice && m_device && m_device->ShowFindings(m_scanner) > 0)
            nodenotify::Send(nodenotify::kScanResultAdded, 8, m_scanner, m_device);
        Finish(u"", u"");
    } catch (const generic_exception& e) {
        unlock();
        ReportException(e);
        Finish(u"", u"");
    } catch (...) {
        unlock();
        nodequestion::Ask(u"Error", u"Unknown error occurred while scanning.", kMbOK, kIconError);
        Finish(u"", u"");
    }
}
