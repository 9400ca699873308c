// Loading scan results. A loader reads the whole ".scaninfo" file once,
// then checks what it says before it changes anything: every "file" value
// must be a bare companion name beside the file, every companion must be
// there with a header the kernel accepts, and each device section must
// belong to exactly one device present now (by its BIOS texts when they
// are not empty and name one device, else by its system name). Only then
// are the scans attached; a companion whose state the kernel refuses at
// that point leaves out only its own scan.
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "app/ShownDeviceNames.h"
#include "app/TextConvert.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Scanner.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/NodeText.h"
#include "nodes/ScanInfoFile.h"
#include "nodes/ScanResultFile.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

using nodetext::Num;
using nodetext::Of;
using scanfile::sSessionHeader;

namespace {

struct sPlannedScan {
    std::u16string section;
    std::u16string companion;
    sSessionHeader header;
    bool deviceOwn = false; // a scan the device view ran: it goes back to its device
};

struct sPlannedDevice {
    CNodeDevice* device = nullptr;
    std::u16string section;
    std::vector<sPlannedScan> scans;
};

// The path given, or the one the open dialog answers.
std::u16string LoadPath(const std::u16string& path, const char16_t* title, const char16_t* cancel)
{
    if (!path.empty())
        return path;
    nodequestion::sFileQuestion q;
    q.save = false;
    q.title = title;
    q.filter = u"Scan Result File (*.scaninfo)|*.scaninfo||";
    q.defaultExtension = u".scaninfo";
    const std::u16string answer = nodequestion::AskFile(q);
    if (answer.empty())
        throw generic_exception(cancel, kExCancelled);
    return answer;
}

// The top-level file: asked for when no path is given, then read whole.
void OpenTopLevel(CScanInfoFile& file, const std::u16string& path, const char16_t* cancel, bool requireExtension)
{
    const std::u16string p = LoadPath(path, u"Load Scan Result", cancel);
    file = CScanInfoFile(p);
    if (!platform::PathExists(p))
        throw generic_exception(scanfile::NotFound(p), kExError);
    if (requireExtension && !scanfile::HasExtension(p, u".scaninfo"))
        throw generic_exception(scanfile::FormatError(p), kExError);
    if (!file.Read())
        throw generic_exception(scanfile::FormatError(p), kExError);
}

// The values of key_1, key_2 ... of a section up to the first empty one,
// each name once.
std::vector<std::u16string> NumberedList(const CScanInfoFile& file, const std::u16string& section,
                                         const std::u16string& key)
{
    std::vector<std::u16string> out;
    std::set<std::u16string> seen;
    for (int64_t n = 1;; ++n) {
        const std::u16string value = file.Get(section, key + u"_" + Num(n));
        if (value.empty())
            break;
        if (seen.insert(value).second)
            out.push_back(value);
    }
    return out;
}

// The companion a section names, beside the file; refused unless the value
// is a bare ".scan" name.
std::u16string CompanionOf(const CScanInfoFile& file, const std::u16string& section)
{
    const std::u16string value = file.Get(section, u"file");
    if (!scanfile::IsBareCompanionName(value))
        throw generic_exception(scanfile::FormatError(file.GetPath()), kExError);
    return file.GetFolder() + value;
}

std::vector<CNodeDevice*> ReadyDevices(CNodeDevices* list)
{
    std::vector<CNodeDevice*> out;
    if (!list)
        return out;
    for (CNode* c : list->GetChildren().Nodes())
        if (auto* d = dynamic_cast<CNodeDevice*>(c); d && d->IsReady())
            out.push_back(d);
    return out;
}

// The one present device a device section belongs to, or null.
CNodeDevice* MatchDevice(const std::vector<CNodeDevice*>& devices, const CScanInfoFile& file,
                         const std::u16string& section)
{
    const std::u16string name = file.Get(section, u"bios_name"), serial = file.Get(section, u"bios_serial"),
                         version = file.Get(section, u"bios_version");
    if (!name.empty() || !serial.empty() || !version.empty()) {
        std::vector<CNodeDevice*> hits;
        for (CNodeDevice* d : devices)
            if (d->GetColumnText(nodecolumn::kBiosName) == name &&
                d->GetColumnText(nodecolumn::kSerialNumber) == serial &&
                d->GetColumnText(nodecolumn::kBiosVersion) == version)
                hits.push_back(d);
        if (hits.size() == 1)
            return hits[0];
    }
    std::u16string sys = file.Get(section, u"device_id");
    if (sys.empty() && section.compare(0, 7, u"device_") == 0)
        sys = section.substr(7);
    if (sys.empty())
        return nullptr;
    std::vector<CNodeDevice*> hits;
    for (CNodeDevice* d : devices)
        if (d->GetSystemNameText() == sys)
            hits.push_back(d);
    return hits.size() == 1 ? hits[0] : nullptr;
}

std::unique_ptr<Scanner> ScannerOf(CNodeDevice* device)
{
    Device* kernel = device ? device->GetDevice() : nullptr;
    return std::unique_ptr<Scanner>(kernel ? kernel->CreateScanner() : nullptr);
}

// Checks the disk-scan sections of one device section; throws at the
// first one that is wrong.
void PlanScans(const CScanInfoFile& file, sPlannedDevice& plan, std::set<std::u16string>& used)
{
    std::unique_ptr<Scanner> probe;
    for (const std::u16string& section : NumberedList(file, plan.section, u"scan")) {
        if (!used.insert(section).second)
            continue;
        sPlannedScan scan;
        scan.section = section;
        scan.companion = CompanionOf(file, section);
        scan.deviceOwn = file.Get(section, scanfile::kOriginKey) == scanfile::kDeviceOrigin;
        if (!platform::PathExists(scan.companion))
            throw generic_exception(scanfile::NotFound(scan.companion), kExError);
        if (!probe)
            probe = ScannerOf(plan.device);
        if (!scanfile::ReadSessionHeader(probe.get(), scan.companion, scan.header))
            throw generic_exception(scanfile::FormatError(scan.companion), kExError);
        plan.scans.push_back(std::move(scan));
    }
}

void PlanDrives(const CScanInfoFile& file, const std::u16string& scanSection)
{
    for (const std::u16string& section : NumberedList(file, scanSection, u"scan")) {
        if (!file.HasSection(section))
            continue;
        CompanionOf(file, section);
    }
}

// The found partitions of a restored scan take up their drive sections:
// those among its own children, or, for a device's own scan, those its
// device shows.
void LoadDriveSections(CNodeSuperScan* scan, CNodeDevice* device, CScanInfoFile& file,
                       const std::u16string& scanSection)
{
    std::vector<CNodeDetectedDrive*> findings;
    CNode* holder = device ? static_cast<CNode*>(device) : scan;
    for (CNode* c : holder->GetChildren().Nodes())
        if (auto* drive = dynamic_cast<CNodeDetectedDrive*>(c); drive && drive->GetScanner() == scan->GetScanner())
            findings.push_back(drive);
    for (const std::u16string& section : NumberedList(file, scanSection, u"scan")) {
        const std::u16string first = file.Get(section, u"sector_first"), total = file.Get(section, u"sector_total");
        for (CNodeDetectedDrive* drive : findings) {
            if (drive->GetColumnText(nodecolumn::kOffsetInSectors) != first ||
                drive->GetColumnText(nodecolumn::kTotalSectors) != total)
                continue;
            try {
                drive->Load(std::u16string(), &file, section);
            } catch (const generic_exception& e) {
                scan->Message(kLogError, e.Describe());
            }
        }
    }
}

// A device's own scan, restored: it goes back to the device, whose views
// show its findings where the scan showed them.
void AttachDeviceScan(CNode* reporter, CNodeDevice* device, const sPlannedScan& s, CScanInfoFile& file)
{
    std::unique_ptr<Scanner> scanner = ScannerOf(device);
    if (!scanner) {
        reporter->Message(kLogError, scanfile::DataError(s.companion));
        return;
    }
    Scanner* kernel = scanner.get();
    auto node = std::make_unique<CNodeSuperScan>(scanner.release(), device, nullptr);
    if (!node->RestoreSession(s.companion, s.header)) {
        reporter->Message(kLogError, scanfile::DataError(s.companion));
        return;
    }
    CNodeSuperScan* kept = device->AdoptScan(std::move(node));
    if (!kept) {
        reporter->SetStatus(u"Scan already loaded", u"");
        return;
    }
    reporter->MessageF(kLogInfo, "Disk Scan has been loaded successfully as '%s'.", Utf8FromU16(s.companion).c_str());
    reporter->Message(kLogInfo, u"Loading detected drives info...");
    LoadDriveSections(kept, device, file, s.section);
    nodenotify::Send(nodenotify::kScanResultAdded, 8, kernel, device);
}

// Attaches the checked scans of one device.
void AttachScans(CNodeScanRes* results, CNodeScanDev* into, const sPlannedDevice& plan, CScanInfoFile& file)
{
    CNodeScanDev* target = into;
    bool made = false;
    for (const sPlannedScan& s : plan.scans)
        if (s.deviceOwn)
            AttachDeviceScan(into ? static_cast<CNode*>(into) : results, plan.device, s, file);
    if (std::none_of(plan.scans.begin(), plan.scans.end(), [](const sPlannedScan& s) { return !s.deviceOwn; }))
        return;
    if (!target) {
        target = results->FindDevice(plan.device);
        if (!target) {
            target = new CNodeScanDev(plan.device, results);
            results->AddChild(target, true, false);
            made = true;
        }
    }
    for (const sPlannedScan& s : plan.scans) {
        if (s.deviceOwn)
            continue;
        std::unique_ptr<Scanner> scanner = ScannerOf(plan.device);
        if (!scanner) {
            target->Message(kLogError, scanfile::DataError(s.companion));
            continue;
        }
        auto node = std::make_unique<CNodeSuperScan>(scanner.release(), plan.device, target);
        if (!node->RestoreSession(s.companion, s.header)) {
            target->Message(kLogError, scanfile::DataError(s.companion));
            continue;
        }
        if (target->FindScanByName(node->GetDisplayName())) {
            target->SetStatus(u"Scan already loaded", u"");
            continue;
        }
        CNodeSuperScan* kept = node.release();
        target->AddScan(kept);
        target->MessageF(kLogInfo, "Disk Scan has been loaded successfully as '%s'.",
                         Utf8FromU16(s.companion).c_str());
        target->Message(kLogInfo, u"Loading detected drives info...");
        LoadDriveSections(kept, nullptr, file, s.section);
    }
    if (made && target->GetChildCount() == 0)
        results->RemoveChild(target, true, true);
    else
        target->Populate(false);
}

// Every device section of a results section, checked.
std::vector<sPlannedDevice> PlanResults(CNodeScanRes* results, const CScanInfoFile& file, const std::u16string& section)
{
    const std::vector<CNodeDevice*> devices = ReadyDevices(results->GetDeviceList());
    std::vector<sPlannedDevice> plans;
    std::set<std::u16string> usedScans;
    for (const std::u16string& deviceSection : NumberedList(file, section, u"device")) {
        sPlannedDevice plan;
        plan.section = deviceSection;
        plan.device = MatchDevice(devices, file, deviceSection);
        if (!plan.device) {
            results->Message(kLogWarning, nodetext::Fill(u"Scan results of device '%s' were not loaded: no present "
                                                         u"device is that device.",
                                                         deviceSection));
            continue;
        }
        PlanScans(file, plan, usedScans);
        for (const sPlannedScan& s : plan.scans)
            PlanDrives(file, s.section);
        plans.push_back(std::move(plan));
    }
    return plans;
}
} // namespace

bool CNodeSuperScan::RestoreSession(const std::u16string& companion, const sSessionHeader& h)
{
    CKernelHold kernel;
    const showndevice::CMountScope disk(drivename::DeviceKernelName(m_device));
    ClearTextCache();
    startTime = h.start;
    finishTime = h.end;
    fileSystemMask = h.fileSystemMask;
    signatureMask = h.signatureMask;
    firstSector = h.firstSector;
    sectorCount = h.sectorCount;
    sectorsDone = h.processed;
    scanned = false;
    completed = sectorsDone >= sectorCount;
    return m_scanner && m_scanner->LoadSession(CKString(companion.c_str())) != 0;
}

void CNodeSuperScan::Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    auto* device = dynamic_cast<CNodeScanDev*>(GetParent());
    if (!file && scanfile::HasExtension(path, u".scaninfo")) {
        // A whole file: read as the "Scan Results" node reads it.
        auto* results = device ? dynamic_cast<CNodeScanRes*>(device->GetParent()) : nullptr;
        if (!results)
            throw generic_exception(scanfile::FormatError(path), kExError);
        results->Load(path, nullptr, u"scans");
        return;
    }
    std::u16string companion;
    if (file) {
        companion = CompanionOf(*file, section);
    } else if (scanfile::HasExtension(path, u".scan")) {
        companion = path;
    } else {
        throw generic_exception(scanfile::FormatError(path), kExError);
    }
    if (!platform::PathExists(companion))
        throw generic_exception(scanfile::NotFound(companion), kExError);
    sSessionHeader header;
    if (!scanfile::ReadSessionHeader(m_scanner, companion, header))
        throw generic_exception(scanfile::FormatError(companion), kExError);
    if (!RestoreSession(companion, header))
        throw generic_exception(scanfile::DataError(companion), kExError);
    if (!file && device) {
        if (device->FindScanByName(GetDisplayName()))
            throw generic_exception(u"Scan already loaded", kExCancelled);
        device->AddScan(this);
        MessageF(kLogInfo, "Disk Scan has been loaded successfully as '%s'.", Utf8FromU16(companion).c_str());
        Finish(u"Scan Results has been loaded successfully.", u"msg_load_scinfo");
    }
}

void CNodeScanDev::Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    auto* results = dynamic_cast<CNodeScanRes*>(GetParent());
    if (!results)
        throw generic_exception(u"Unable to load Scan Result.", kExError);
    if (!file) {
        results->Load(path, nullptr, u"scans");
        return;
    }
    CKernelHold kernel;
    sPlannedDevice plan;
    plan.device = m_device;
    plan.section = section;
    std::set<std::u16string> used;
    PlanScans(*file, plan, used);
    for (const sPlannedScan& s : plan.scans)
        PlanDrives(*file, s.section);
    AttachScans(results, this, plan, *file);
}

void CNodeScanRes::Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    CScanInfoFile own;
    try {
        if (!file) {
            OpenTopLevel(own, path, u"Load Scan Result has been canceled by user.", true);
            file = &own;
        }
        CKernelHold kernel;
        const std::vector<sPlannedDevice> plans = PlanResults(this, *file, file == &own ? u"scans" : section);
        for (const sPlannedDevice& plan : plans)
            AttachScans(this, nullptr, plan, *file);
        m_populated = true;
    } catch (const generic_exception&) {
        Finish(u"", u"");
        throw;
    }
    if (file == &own)
        Finish(u"Scan Results has been loaded successfully.", u"msg_load_scinfo");
}

void CNodeRoot::Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    CScanInfoFile own;
    try {
        if (!file) {
            OpenTopLevel(own, path, u"Load Scan Result has been canceled by user", false);
            file = &own;
        }
        CKernelHold kernel;
        // A drive file has the section "drive"; a session carries drive
        // sections of its own and is read here for its results only.
        const std::u16string deviceId = file == &own ? file->Get(u"drive", u"device_id") : std::u16string();
        if (!deviceId.empty()) {
            // A drive file: into the one drive it was saved from.
            const std::u16string first = file->Get(u"drive", u"sector_first"),
                                 total = file->Get(u"drive", u"sector_total");
            std::vector<CNodeDrive*> hits;
            RefreshDrives();
            for (int32_t i = 0; m_drives && i < m_drives->GetChildCount(); ++i)
                if (auto* d = dynamic_cast<CNodeDrive*>(m_drives->GetChild(i));
                    d && d->GetColumnText(nodecolumn::kOffsetInSectors) == first &&
                    d->GetColumnText(nodecolumn::kTotalSectors) == total &&
                    d->GetDeviceName() == deviceId)
                    hits.push_back(d);
            if (hits.size() == 1)
                hits[0]->Load(std::u16string(), file, u"drive");
            else
                Message(kLogWarning, u"The drive scan was not loaded: no present drive is the drive it was saved "
                                     u"from.");
        } else {
            const bool made = !m_scanResults;
            if (made) {
                m_scanResults = new CNodeScanRes(m_devices, this);
                AddChild(m_scanResults, true, false);
            }
            try {
                m_scanResults->Load(std::u16string(), file, file == &own ? u"scans" : section);
            } catch (...) {
                if (made && m_scanResults->GetChildCount() == 0)
                    RemoveChild(m_scanResults, true, true);
                throw;
            }
            if (made && m_scanResults->GetChildCount() == 0)
                RemoveChild(m_scanResults, true, true);
        }
    } catch (const generic_exception&) {
        Finish(u"", u"");
        throw;
    }
    if (file == &own)
        Finish(u"Scan Results has been loaded.", u"msg_load_scans");
}

namespace {

// What the header of a drive scan data file says, read before anything
// changes: false unless the device's kernel takes it for drive scan data.
// date gets the moment the file was written.
bool ReadDriveDataHeader(Drive* drive, const std::u16string& companion, CKDateTime& date)
{
    CKernelHold kernel;
    std::unique_ptr<Device> device(drive ? drive->GetDevice() : nullptr);
    CKString text;
    int64_t size = 0;
    bool deviceScan = false;
    return device && device->GetScanDataInfo(CKString(companion.c_str()), date, text, size, deviceScan) &&
           !deviceScan;
}

} // namespace

void CNodeDrive::Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    // The kernel restores a state only into a mounted volume.
    if (!m_drive || !IsReady())
        throw generic_exception(u"Drive is not ready", kExError);
    const showndevice::CMountScope disk(drivename::DeviceKernelName(*m_drive));
    std::u16string companion, shown = path, date;
    CScanInfoFile own;
    if (file) {
        companion = CompanionOf(*file, section);
        date = file->Get(section, u"date");
    } else {
        shown = LoadPath(path, u"Load Drive Scan", u"Load Drive Scan has been canceled by user");
        const std::u16string& p = shown;
        if (!platform::PathExists(p))
            throw generic_exception(nodetext::Fill(u"Unable to load Logical Drive Scan.\nFile '%s' not found.", p),
                                    kExError);
        if (scanfile::HasExtension(p, u".scan")) {
            companion = p;
        } else if (scanfile::HasExtension(p, u".scaninfo")) {
            own = CScanInfoFile(p);
            // Refused with why: a file that cannot be read, one that names
            // no drive's scan (another node's results, or no results).
            const std::u16string invalid = u"Unable to load Logical Drive Scan - invalid file.\n";
            if (!own.Read())
                throw generic_exception(invalid + nodetext::Fill(u"The file '%s' cannot be read.", p), kExError);
            if (own.Get(u"drive", u"file").empty())
                throw generic_exception(invalid + nodetext::Fill(u"The file '%s' holds no scan of a drive.", p),
                                        kExError);
            companion = CompanionOf(own, u"drive");
            date = own.Get(u"drive", u"date");
            const bool same =
                EqualsNoCase(own.Get(u"drive", u"sector_first"), GetColumnText(nodecolumn::kOffsetInSectors)) &&
                EqualsNoCase(own.Get(u"drive", u"sector_total"), GetColumnText(nodecolumn::kTotalSectors)) &&
                              EqualsNoCase(own.Get(u"drive", u"device_id"), GetDeviceName());
            const char16_t* differs =
                u"Unable to load Logical Drive Scan.\nSaved data does not correspond to the selected drive.";
            if (!same && nodequestion::Ask(u"Warning",
                                           nodetext::Fill(u"%s\n\nOpening saved data for selected drive may lead to "
                                                          u"unexpected results. Proceed?",
                                                          differs),
                                           kMbYes | kMbNo, kIconWarning) != kMbYes)
                throw generic_exception(differs, kExCancelled);
        } else {
            throw generic_exception(u"Unable to load Logical Drive Scan - invalid file.", kExError);
        }
    }
    if (!platform::PathExists(companion))
        throw generic_exception(nodetext::Fill(u"Unable to load Logical Drive Scan.\nFile '%s' not found.", companion),
                                kExError);
    // A file that is no drive scan data is refused before the drive's scan
    // is touched (and before it is asked about).
    CKDateTime written;
    if (!ReadDriveDataHeader(m_drive, companion, written))
        throw generic_exception(scanfile::DriveDataError(ScanDataFault::NotScanData, companion), kExError);
    // The scan keeps the time it began; a file that does not say it (a
    // companion named directly) gives the time it was written.
    CKDateTime started;
    if (!scanfile::ParseDate(date, started))
        started = written;
    try {
        if (!file && scanned &&
            nodequestion::Ask(u"Loading Drive Scan Result",
                              u"Drive is already scanned. By loading Drive Scan, all current Scan information will "
                              u"be lost. \nProceed?",
                              kMbYes | kMbNo, kIconWarning) != kMbYes)
            throw generic_exception(u"Load Drive Scan has been canceled by user", kExCancelled);
        CKernelHold kernel;
        BeginProgress(0, 3, false);
        SetProgress(2, false);
        const bool wasScanned = scanned, wasRead = m_read;
        // The folder nodes hold the volume's entries, which the load replaces.
        Depopulate();
        MessageF(kLogInfo, "Loading Scan Results for drive %s ...", Utf8FromU16(GetDisplayName()).c_str());
        ScanDataFault fault = ScanDataFault::None;
        if (!m_drive->LoadScanData(CKString(companion.c_str()), fault)) {
            // The kernel put the volume's own state back: the drive shows
            // what it showed before.
            scanned = wasScanned;
            m_read = wasRead;
            if (scanned || m_read) {
                try {
                    Populate(true);
                } catch (const generic_exception& e) {
                    Message(kLogError, e.Describe());
                }
            }
            throw generic_exception(scanfile::DriveDataError(fault, companion), kExError);
        }
        scanned = true;
        m_read = false;
        startTime = started;
        finishTime = CKDateTime();
        Populate(true);
    } catch (const generic_exception&) {
        Finish(u"", u"");
        throw;
    }
    if (!file)
        Finish(nodetext::Fill(u"Drive Scan has been loaded from '%s'.", shown), u"msg_load_scinfo");
}
