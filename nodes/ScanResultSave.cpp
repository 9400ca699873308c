// Saving scan results: a disk scan, the scans of one device, all scan
// results, and a logical drive's scan. A save builds the whole ".scaninfo"
// file in memory and writes it last, to a sibling that then replaces the
// file: a failed save leaves an older file as it was and removes the
// companions it wrote. No save goes onto a volume over sectors its scan
// read.
#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/TextConvert.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/RecoveryRules.h"
#include "kernel/api/Scanner.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/NodeText.h"
#include "nodes/ScanInfoFile.h"
#include "nodes/ScanResultFile.h"

#include <memory>
#include <mutex>

using nodetext::Of;

namespace {

std::u16string Now()
{
    CKDateTime now;
    now.SetNow();
    return ScanTimeText(now, 1);
}

// The path of a top-level save: as given, or asked for; always a
// ".scaninfo" file.
std::u16string SavePath(CNode* node, const std::u16string& path)
{
    if (!path.empty())
        return scanfile::ChosenResultPath(path);
    nodequestion::sFileQuestion q;
    q.save = true;
    q.title = u"Save Scan Result";
    q.filter = u"Scan Result File (*.scaninfo)|*.scaninfo||";
    q.initialName = scanfile::OfferedName(node);
    q.defaultExtension = u".scaninfo";
    const std::u16string answer = nodequestion::AskFile(q);
    if (answer.empty())
        throw generic_exception(u"Save Scan Result has been canceled by user", kExStopped);
    return scanfile::ChosenResultPath(answer);
}

// Runs a top-level save: the body fills the file, which is then written;
// on any failure the companions made are removed and the failure goes on
// to the caller (an unexpected one as an error of its own).
template <typename Body>
void SaveWhole(CNode* node, const std::u16string& path, const char16_t* done, const char16_t* key, Body body)
{
    CScanInfoFile file(path);
    try {
        body(file);
        if (!file.Write())
            throw generic_exception(nodetext::Fill(u"Unable to save Scan Result data as %s", path), kExError);
    } catch (const generic_exception&) {
        file.RemoveCreated();
        node->Finish(u"", u"");
        throw;
    } catch (...) {
        file.RemoveCreated();
        node->Finish(u"", u"");
        throw generic_exception(u"Unknown error during saving Scan Result data", kExError);
    }
    node->Finish(done, key);
}

// Refuses a target on a volume over the scanned sectors of a device.
void RefuseScannedRange(const std::u16string& target, int64_t deviceId, int64_t first, int64_t count)
{
    if (count > 0 && recoveryrules::IsOnDeviceRange(CKString(target.c_str()), deviceId, first, count))
        throw generic_exception(u"Unable to save Disk Scan results on a same disk.\nOperation terminated.",
                                kExRetryable);
}

// Logs a file a save writes: the ".scaninfo" file of a save of its own,
// and every ".scan" companion.
void LogSaving(CNode* node, const std::u16string& name, const std::u16string& file)
{
    node->MessageF(kLogInfo, "Saving %s Scan Result to '%s'.", Utf8FromU16(name).c_str(), Utf8FromU16(file).c_str());
}

// A section name not yet in the file: the name, else name_2, name_3 ...
std::u16string FreeSection(const CScanInfoFile& file, const std::u16string& name)
{
    if (!file.HasSection(name))
        return name;
    for (int64_t n = 2;; ++n) {
        const std::u16string candidate = name + u"_" + nodetext::Num(n);
        if (!file.HasSection(candidate))
            return candidate;
    }
}

// The found partitions of a scanner whose files were read: a disk scan's
// own children, and those the device view put below the scanned device
// (under the device or one of its rows). Drives' own folders are not
// walked.
void CollectFindings(CNode* node, const Scanner* scanner, std::vector<CNodeDetectedDrive*>& out)
{
    if (!node)
        return;
    for (CNode* c : node->GetChildren().Nodes()) {
        if (auto* found = dynamic_cast<CNodeDetectedDrive*>(c)) {
            bool seen = false;
            for (CNodeDetectedDrive* o : out)
                seen = seen || o == found;
            if (!seen && found->scanned && found->GetScanner() == scanner)
                out.push_back(found);
        } else if (!(c->GetType() & nodetype::kDriveLike)) {
            CollectFindings(c, scanner, out);
        }
    }
}

// A device view's scan says so in its section: loaded again, it goes back
// to its device, its found partitions under the device.
void MarkOrigin(const CNodeSuperScan* scan, CScanInfoFile& file, const std::u16string& section)
{
    if (scan->FindingsOnDevice())
        file.Set(section, scanfile::kOriginKey, scanfile::kDeviceOrigin);
}

std::u16string DeviceSystemName(Scanner* scanner)
{
    CKernelHold kernel;
    std::unique_ptr<Device> device(scanner ? scanner->GetDevice() : nullptr);
    return device ? Of(device->GetSystemName()) : std::u16string();
}
} // namespace

void CNodeSuperScan::Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    if (!m_scanner)
        throw generic_exception(u"Scanner info is invalid", kExError);
    if (!file) {
        const std::u16string target = SavePath(this, path);
        SaveWhole(this, target, u"Scan Results has been saved successfully.", u"msg_save_scinfo",
                  [&](CScanInfoFile& whole) {
                      const std::u16string sys = DeviceSystemName(m_scanner);
                      const std::u16string section = u"device_" + sys + u"_scan_1";
                      Save(target, &whole, section);
                      MarkOrigin(this, whole, section);
                  });
        return;
    }
    const bool top = path == file->GetPath();
    const std::u16string reference = top ? path : path + scanfile::OfferedName(this);
    BeginProgress(0, 3, false);
    RefuseScannedRange(reference, m_device ? m_device->GetDeviceId() : -1, firstSector, sectorCount);
    SetProgress(1, false);
    std::u16string fileValue;
    const std::u16string companion = scanfile::CompanionFor(reference, file->GetPath(), fileValue);
    if (companion.empty())
        throw generic_exception(u"Unable to define path to save Scan Result data", kExError);
    if (top)
        LogSaving(this, GetName(), reference);
    LogSaving(this, GetName(), companion);
    SetProgress(2, false);
    std::u16string sys, biosName, biosSerial, biosVersion;
    {
        CKernelHold kernel;
        if (!m_scanner->SaveSession(CKString(companion.c_str())))
            throw generic_exception(nodetext::Fill(u"Unable to save Scan Result data as %s", companion), kExError);
        file->NoteCreated(companion);
        std::unique_ptr<Device> device(m_scanner->GetDevice());
        if (device) {
            sys = Of(device->GetSystemName());
            biosName = Of(device->GetBiosName());
            biosSerial = Of(device->GetBiosSerial());
            biosVersion = Of(device->GetBiosVersion());
        }
    }
    if (top) {
        const std::u16string deviceSection = u"device_" + sys;
        file->Set(u"scans", u"date", ScanTimeText(startTime, 1));
        file->Set(u"scans", u"device_1", deviceSection);
        file->Set(deviceSection, u"device_id", sys);
        file->Set(deviceSection, u"bios_name", biosName);
        file->Set(deviceSection, u"bios_serial", biosSerial);
        file->Set(deviceSection, u"bios_version", biosVersion);
        file->Set(deviceSection, u"scan_1", section);
    }
    file->Set(section, u"date", ScanTimeText(startTime, 1));
    file->Set(section, u"file", fileValue);
    const std::u16string folder = file->GetFolder();
    int64_t k = 1;
    std::vector<CNodeDetectedDrive*> findings;
    {
        CKernelHold kernel;
        CollectFindings(this, m_scanner, findings);
        CollectFindings(m_device, m_scanner, findings);
    }
    for (CNodeDetectedDrive* drive : findings) {
        const std::u16string name = FreeSection(*file, u"drive_" + sys + u"_scan_" + nodetext::Num(k));
        try {
            drive->Save(folder, file, name);
        } catch (const generic_exception& e) {
            // A found volume whose state the kernel cannot write is left
            // out; the disk scan itself is kept, and the volume can be
            // scanned again after loading.
            if (e.Kind() != kExError)
                throw;
            Message(kLogWarning, nodetext::Fill(u"The file scan of '%s' is not saved with the disk scan.",
                                                drive->GetDisplayName()) +
                                     u" " + e.Describe());
            continue;
        }
        file->Set(section, u"scan_" + nodetext::Num(k), name);
        ++k;
    }
}

void CNodeScanDev::Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    const std::u16string sys = m_device ? m_device->GetSystemNameText() : std::u16string();
    if (!file) {
        const std::u16string target = SavePath(this, path);
        SaveWhole(this, target, u"Scan Results has been saved successfully.", u"msg_save_scinfo",
                  [&](CScanInfoFile& whole) {
                      LogSaving(this, GetName(), target);
                      whole.Set(u"scans", u"date", Now());
                      whole.Set(u"scans", u"device_1", u"device_" + sys);
                      Save(whole.GetFolder(), &whole, u"device_" + sys);
                  });
        return;
    }
    BeginProgress(0, 3, false);
    SetProgress(1, false);
    file->Set(section, u"date", Now());
    file->Set(section, u"bios_name", m_device ? m_device->GetColumnText(nodecolumn::kBiosName) : std::u16string());
    file->Set(section, u"bios_serial",
              m_device ? m_device->GetColumnText(nodecolumn::kSerialNumber) : std::u16string());
    file->Set(section, u"bios_version",
              m_device ? m_device->GetColumnText(nodecolumn::kBiosVersion) : std::u16string());
    SetProgress(2, false);
    int64_t m = 1;
    std::vector<CNodeSuperScan*> scans;
    {
        CKernelHold kernel;
        for (CNode* c : m_children.Nodes())
            if (auto* scan = dynamic_cast<CNodeSuperScan*>(c))
                scans.push_back(scan);
    }
    for (CNodeSuperScan* scan : scans) {
        const std::u16string name = FreeSection(*file, section + u"_scan_" + nodetext::Num(m));
        scan->Save(path, file, name);
        MarkOrigin(scan, *file, name);
        file->Set(section, u"scan_" + nodetext::Num(m), name);
        ++m;
    }
}

void CNodeScanRes::Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    if (!file) {
        const std::u16string target = SavePath(this, path);
        SaveWhole(this, target, u"Scan Results has been saved successfully.", u"msg_save_scinfo",
                  [&](CScanInfoFile& whole) {
                      LogSaving(this, GetName(), target);
                      Save(whole.GetFolder(), &whole, u"scans");
                  });
        return;
    }
    BeginProgress(0, 3, false);
    SetProgress(1, false);
    file->Set(section, u"date", Now());
    SetProgress(2, false);
    std::vector<CNodeScanDev*> devices;
    {
        CKernelHold kernel;
        for (CNode* c : m_children.Nodes())
            if (auto* d = dynamic_cast<CNodeScanDev*>(c))
                devices.push_back(d);
    }
    int64_t n = 1;
    for (CNodeScanDev* d : devices) {
        const std::u16string sys = d->GetDevice() ? d->GetDevice()->GetSystemNameText() : std::u16string();
        const std::u16string name = FreeSection(*file, u"device_" + sys);
        d->Save(path, file, name);
        file->Set(section, u"device_" + nodetext::Num(n), name);
        ++n;
    }
}

void CNodeScanRes::SaveDeviceScans(CNodeDevices* devices, const std::u16string& folder, CScanInfoFile* file,
                                   const std::u16string& section)
{
    if (!devices || !file)
        return;
    std::vector<std::pair<CNodeDevice*, std::vector<CNodeSuperScan*>>> scanned;
    {
        CKernelHold kernel;
        for (CNode* c : devices->GetChildren().Nodes()) {
            auto* device = dynamic_cast<CNodeDevice*>(c);
            if (!device || device->GetScanCount() == 0)
                continue;
            // A scan that "Scan Results" lists is saved with the branch.
            std::vector<CNodeSuperScan*> scans;
            for (int32_t i = 0; i < device->GetScanCount(); ++i)
                if (CNodeSuperScan* scan = device->GetScan(i); scan && scan->GetScanner() && !scan->GetParent())
                    scans.push_back(scan);
            if (!scans.empty())
                scanned.emplace_back(device, std::move(scans));
        }
    }
    if (scanned.empty())
        return;
    if (file->Get(section, u"date").empty())
        file->Set(section, u"date", Now());
    int64_t listed = 0;
    while (!file->Get(section, u"device_" + nodetext::Num(listed + 1)).empty())
        ++listed;
    for (auto& [device, scans] : scanned) {
        const std::u16string sys = device->GetSystemNameText();
        // The device's section when the branch wrote one, else a new one.
        std::u16string deviceSection;
        for (int64_t n = 1; n <= listed && deviceSection.empty(); ++n) {
            const std::u16string name = file->Get(section, u"device_" + nodetext::Num(n));
            if (name == u"device_" + sys)
                deviceSection = name;
        }
        if (deviceSection.empty()) {
            deviceSection = FreeSection(*file, u"device_" + sys);
            file->Set(deviceSection, u"date", Now());
            file->Set(deviceSection, u"bios_name", device->GetColumnText(nodecolumn::kBiosName));
            file->Set(deviceSection, u"bios_serial", device->GetColumnText(nodecolumn::kSerialNumber));
            file->Set(deviceSection, u"bios_version", device->GetColumnText(nodecolumn::kBiosVersion));
            file->Set(section, u"device_" + nodetext::Num(++listed), deviceSection);
        }
        int64_t m = 0;
        while (!file->Get(deviceSection, u"scan_" + nodetext::Num(m + 1)).empty())
            ++m;
        for (CNodeSuperScan* scan : scans) {
            const std::u16string name = FreeSection(*file, deviceSection + u"_scan_" + nodetext::Num(m + 1));
            scan->Save(folder, file, name);
            MarkOrigin(scan, *file, name);
            file->Set(deviceSection, u"scan_" + nodetext::Num(++m), name);
        }
    }
}

std::u16string CNodeDrive::GetDeviceName()
{
    if (!m_drive)
        return std::u16string();
    CKernelHold kernel;
    std::unique_ptr<Device> device(m_drive->GetDevice());
    return device ? Of(device->GetSystemName()) : std::u16string();
}

void CNodeDrive::Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section)
{
    if (!m_drive)
        throw generic_exception(u"Drive is not ready", kExError);
    if (!file) {
        const std::u16string target = SavePath(this, path);
        SaveWhole(this, target, u"Scan results has been saved.", u"msg_scinfo",
                  [&](CScanInfoFile& whole) { Save(target, &whole, u"drive"); });
        return;
    }
    const bool top = path == file->GetPath();
    const std::u16string reference = top ? path : path + scanfile::OfferedName(this);
    BeginProgress(0, 3, false);
    int64_t first = 0, total = 0;
    {
        CKernelHold kernel;
        first = m_drive->GetFirstSector();
        total = static_cast<int64_t>(m_drive->GetTotalSectors());
    }
    RefuseScannedRange(reference, GetDeviceId(), first < 0 ? 0 : first, total);
    if (IsPathOnDrive(reference.c_str()))
        throw generic_exception(u"Unable to save Disk Scan results on a same disk.\nOperation terminated.",
                                kExRetryable);
    SetProgress(1, false);
    std::u16string fileValue;
    const std::u16string companion = scanfile::CompanionFor(reference, file->GetPath(), fileValue);
    if (companion.empty())
        throw generic_exception(u"Unable to define path to save Logical Drive Scan data", kExError);
    if (top)
        LogSaving(this, drivename::OwnName(this), reference);
    LogSaving(this, drivename::OwnName(this), companion);
    SetProgress(2, false);
    {
        CKernelHold kernel;
        if (!m_drive->SaveScanData(CKString(companion.c_str())))
            throw generic_exception(nodetext::Fill(u"Unable to save Logical Drive Scan data as %s", companion),
                                    kExError);
    }
    file->NoteCreated(companion);
    file->Set(section, u"date", ScanTimeText(startTime, 1));
    file->Set(section, u"sector_first", GetColumnText(nodecolumn::kOffsetInSectors));
    file->Set(section, u"sector_total", GetColumnText(nodecolumn::kTotalSectors));
    file->Set(section, u"device_id", GetDeviceName());
    file->Set(section, u"file", fileValue);
}
