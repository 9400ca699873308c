// The drive scan of a drive node: the file-system scan through the kernel
// Drive. The low-level scan of its sector range is refused for now.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"

#include <mutex>

namespace {
std::u16string NotReady(CNodeDrive& node)
{
    std::u16string text(u"Drive %s is not ready. Scanning is not allowed.");
    text.replace(text.find(u"%s"), 2, node.GetDisplayName());
    return text;
}
} // namespace

void CNodeDrive::Scan(sScanDriveOptions* o)
{
    if (!o)
        throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
    if (!IsReady() || !m_drive) {
        scanned = false;
        throw generic_exception(NotReady(*this), kExRetryable);
    }
    if (scanned && !o->force)
        return;
    driveResultText.clear();
    uint8_t flags = 0;
    if (!o->lowLevel) {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        Depopulate();
        startTime.SetNow();
        finishTime = CKDateTime();
        Message(kLogInfo, u"Scanning...");
        BeginProgress(0, 100, true);
        flags = m_drive->Scan(o->mode);
        Message(kLogDebug, u"Drive Scan returns " + nodetext::Num(flags));
        finishTime.SetNow();
        m_read = o->mode == 0;
        scanned = o->mode != 0;
    } else {
        CNodeDevice* device = nullptr;
        for (CNode* n = GetParent(); n && !device; n = n->GetParent())
            device = dynamic_cast<CNodeDevice*>(n);
        if (!device)
            throw generic_exception(NotReady(*this), kExRetryable);
        // Until the disk-scan result node is built, a low-level drive scan
        // has nothing to hold its findings.
        throw generic_exception(u"Unable to initiate scanning source data", kExRetryable);
    }
    if (flags == 0) {
        driveResultText = u"Scan completed successfully.";
    } else if (flags & 1) {
        driveResultText = u"Scan terminated by user.";
        throw generic_exception(driveResultText, kExStopped);
    } else if (flags & 2) {
        driveResultText = u"Errors in reading sectors.";
        Message(kLogWarning, driveResultText);
    } else {
        driveResultText = u"Scan completed with errors";
        Message(kLogWarning, driveResultText);
    }
    ResetCache();
}
