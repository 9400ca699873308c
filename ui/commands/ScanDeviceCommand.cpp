/*
 * Holds the choices of a device scan and carries the scan out on a worker thread. A device must be
 * set with SetTarget first, since Run stops without one. Start then leads through
 * ScanDeviceThreadProc to Run, which reports the options and hands this object to the device's
 * Scan as its record. Save and Load work on the current section, so SwitchSection exchanges the
 * stored choices while the target and its sector range stay.
 */
#include "ui/commands/ScanDeviceCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/KernelHold.h"
#include "app/TextFormats.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeNotify.h"
#include "nodes/SignatureList.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/ScanGeneration.h"

#include <mutex>

using commandtext::Decimal;
using commandtext::Padded;
using commandtext::YesNo;

CScanDeviceOptions::CScanDeviceOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
    // Load does not touch the sector range, so its zeros come from here.
    SetDefaults();
    Load();
}

void CScanDeviceOptions::SetDefaults()
{
    scanType = kFast;
    fileSystemMask = kDefaultFileSystems;
    signatureMask = kAllFileSignatureBits;
    area = kAreaDisk;
    ignoreErrors = 1;
    firstSector = 0;
    endSector = 0;
}

void CScanDeviceOptions::Save()
{
    WriteInt(u"fs_mask", fileSystemMask);
    WriteInt64(u"f_tmpl", static_cast<int64_t>(signatureMask));
    WriteInt(u"type", scanType);
    // Only the kind of area is stored, not its sectors: after a reload with kAreaRange the range
    // is still the one SetTarget or the dialog set last.
    WriteInt(u"area", area);
    WriteBool(u"ignore_err", ignoreErrors != 0);
}

void CScanDeviceOptions::Load()
{
    fileSystemMask = static_cast<uint8_t>(GetIntInRange(u"fs_mask", 0, 255, kDefaultFileSystems));
    signatureMask = static_cast<uint64_t>(
        GetIntInRange(u"f_tmpl", 0, static_cast<int64_t>(kAllFileSignatureBits), static_cast<int64_t>(kAllFileSignatureBits)));
    // The scan types count downwards, so the lower bound is kAdvanced (0) and the upper one kFast
    // (2).
    scanType = static_cast<uint8_t>(GetIntInRange(u"type", kAdvanced, kFast, kFast));
    area = static_cast<uint8_t>(GetIntInRange(u"area", kAreaDisk, kAreaRange, kAreaDisk));
    ignoreErrors = GetFlagStrict(u"ignore_err", true) ? 1 : 0;
}

// Load overwrites the present choices, so those not saved before the switch are lost.
void CScanDeviceOptions::SwitchSection(const std::u16string& section)
{
    SetSectionName(section);
    Load();
}

bool CScanDeviceOptions::SetTarget(CNode* node)
{
    auto* device = dynamic_cast<CNodeDevice*>(node);
    // The cast also admits classes derived from CNodeDevice; the type test narrows it to real
    // device nodes.
    if (!device || node->GetType() != nodetype::kDevice)
        return false;
    sNodeGeometry geometry;
    try {
        // Read into a local before any member is written, so a failure leaves the old range
        // intact.
        device->GetGeometry(geometry);
    } catch (const generic_exception&) {
        return false;
    }
    firstSector = 0;
    // A device of 1000 sectors gets the range 0 to 1000, with 999 as the last sector scanned.
    endSector = geometry.totalSectors;
    return CSingleContext::SetTarget(node);
}

void CScanDeviceOptions::BeginProgress(int32_t minimum, int32_t maximum, bool single)
{
    nodenotify::Send(nodenotify::kOpenInHexEditor, 0x10, nullptr, nullptr);
    CCommandOptions::BeginProgress(minimum, maximum, single);
}

// Reads the target node's name, which is why Run calls it under the kernel hold. Without a target
// the device line is left out.
void CScanDeviceOptions::Describe(std::u16string& text)
{
    text = u"Device Scan options:\n";
    if (CNode* node = GetTarget())
        text += u"  Device to scan:        " + Padded(node->GetDisplayName(), 40) + u"\n";
    const std::u16string type = scanType == kFast ? u"Fast" : scanType == kNormal ? u"Normal" : u"Advanced";
    text += u"  Scan type:             " + Padded(type, 40) + u"\n";
    std::u16string where;
    if (area == kAreaDisk)
        where = u"Scan entire disk";
    else if (area == kAreaUnallocated)
        where = u"Scan Unallocated areas only";
    else // the range's last sector, as the user chose it
        where = u"from sector " + Decimal(firstSector) + u" to sector " + Decimal(endSector - 1);
    text += u"  Scan area:             " + Padded(where, 40) + u"\n";
    std::u16string systems;
    FormatFileSystemFlags(fileSystemMask, systems);
    text += u"  File Systems:          " + Padded(systems, 40) + u"\n";
    text += u"  Ignore R/W errors:     " + Padded(YesNo(ignoreErrors != 0), 40) + u"\n";
    // The low-level scan has no flag of its own: a signature mask other than 0 is what marks it
    // here.
    text += u"  Low Level scan:        " + Padded(YesNo(signatureMask != 0), 40) + u"\n";
    if (signatureMask != 0)
        text += u"      " + FormatSignatureLines(signatureMask, 14);
}

platform::ThreadHandle CScanDeviceOptions::Start()
{
    return StartThread(&CScanDeviceOptions::ScanDeviceThreadProc, this);
}

uint32_t CScanDeviceOptions::ScanDeviceThreadProc(void* options)
{
    if (!options)
        return 1;
    const uint32_t result = static_cast<CScanDeviceOptions*>(options)->Run();
    // Runs after failed and aborted scans too, because Run is noexcept and reports them through
    // its result.
    scanresults::NoteScanEnded();
    return result;
}

uint32_t CScanDeviceOptions::Run() noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred while scanning.", [this]() -> uint32_t {
        {
            // Checked before BeginProgress, so that without a target neither the hex editor is
            // told nor the progress opened.
            CKernelHold kernel;
            if (!GetTarget())
                throw generic_exception(u"No scan context elements!", kExStopped);
        }
        BeginProgress(0, 1, false);
        // An abort that arrives while the progress opens is caught here, before the device is
        // read.
        if (IsAborted())
            throw generic_exception(u"Scan terminated by user.", kExStopped);
        std::u16string report, name;
        CNodeDevice* device = nullptr;
        {
            CKernelHold kernel;
            Describe(report);
            // Looked up again because the hold was released in between and the target may have
            // gone meanwhile.
            device = dynamic_cast<CNodeDevice*>(GetTarget());
            if (!device)
                throw generic_exception(u"No scan context elements!", kExStopped);
            // Copied under the hold, since the completion texts need it after the hold has ended.
            name = device->GetDisplayName();
        }
        Message(kLogDebug, report);
        // The scan holds the kernel lock while it reads and leaves it before
        // it tells the views, which read the nodes under it.
        device->Scan(this);
        Message(kLogSuccess, commandtext::Fill(u"Device '%s' scan completed", name));
        Finish(commandtext::Fill(u"Device '%s' scan has been completed.\nReview scan results and repeat Device Scan "
                                 u"with other options if necessary.\nYou can save the Scan Results to avoid "
                                 u"re-scanning later. File > Save Session As... keeps them.",
                                 name),
               u"msg_scan_device");
        return 0;
    });
}
