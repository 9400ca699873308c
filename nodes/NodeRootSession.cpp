// Session files (".rvx"): the scanned logical drives and all scan results
// of a working session, with a copy of the application log and the
// hardware information file beside it.
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/FileNames.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "kernel/api/Root.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/NodeText.h"
#include "nodes/RecoverPaths.h"
#include "nodes/ScanInfoFile.h"

#include <mutex>

using nodetext::Num;

namespace {

std::u16string NowText()
{
    CKDateTime now;
    now.SetNow();
    return ScanTimeText(now, 1);
}

// A free name in the folder: the name itself, or its first free numbered
// form. Never a file that exists (the live log may be one).
std::u16string FreeFile(const std::u16string& folder, const std::u16string& name)
{
    const std::u16string path =
        MakeUniqueFileName(folder + name, [](const std::u16string& p) { return platform::PathExists(p); });
    // The search for a free name can end on one that is still taken. Empty text then tells the
    // caller to skip the copy, so that no existing file is overwritten.
    return platform::PathExists(path) ? std::u16string() : path;
}

// "C:\work\applog.txt" gives "applog.txt", and a name without a separator comes back unchanged.
// The session stores this form, which does not tie it to one folder.
std::u16string BareName(const std::u16string& path)
{
    const size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

// The session file read whole; throws when it is not there, cannot be read
// or holds neither a session nor scan results.
void ReadSessionFile(const std::u16string& path, CScanInfoFile& file)
{
    if (path.empty() || !platform::PathExists(path))
        throw generic_exception(nodetext::Fill(u"Unable to load Application Session - File '%s' not found.", path),
                                kExError);
    file = CScanInfoFile(path);
    // Either section is enough. With only "scans" in the file, LoadSession finds no drive entry
    // and goes straight on to the scan results.
    if (!file.Read() || (!file.HasSection(u"session") && !file.HasSection(u"scans")))
        throw generic_exception(
            nodetext::Fill(u"Unable to load Application Session from '%s' - invalid file format.", path), kExError);
}
} // namespace

void CNodeRoot::CheckSessionFile(const std::u16string& path)
{
    // The contents are read into a local object and dropped; only the throw, or its absence,
    // matters to the caller.
    CScanInfoFile file;
    ReadSessionFile(path, file);
}

// Writes the companion files first and the session file last, noting each file it creates, so that
// a failure can remove them again. Cancelling the file question throws before anything is created,
// and so needs no cleanup.
void CNodeRoot::SaveSession(CProfile* settings, const std::u16string& given)
{
    std::u16string path = given;
    if (path.empty()) {
        std::u16string stamp;
        MakeUniqueName(stamp);
        nodequestion::sFileQuestion q;
        q.save = true;
        q.title = u"Save Session file";
        q.filter = u"Session File (*.rvx)|*.rvx||";
        q.initialName = u"Application Session " + stamp;
        q.defaultExtension = u".rvx";
        path = nodequestion::AskFile(q);
        if (path.empty())
            throw generic_exception(u"Save Session has been canceled by user", kExCancelled);
    }
    CScanInfoFile file(path);
    try {
        file.Set(u"session", u"date", NowText());
        // File names are appended to the folder directly, so it has to end with a separator.
        const std::u16string folder = file.GetFolder();
        if (folder.empty())
            throw generic_exception(u"Unable to define path to save Session Data", kExError);
        // The drive count below sets both the progress range and the loop, so the list has to be
        // current before it is read.
        RefreshDrives();
        const int32_t drives = m_drives ? m_drives->GetChildCount() : 0;
        // Steps 1 to 3 are the fixed parts and drive i takes step i + 4. With 2 drives the range
        // is 0 to 6 and the drives use 4 and 5.
        BeginProgress(0, drives + 4, false);
        SetProgress(1, false);
        Message(kLogInfo, u"Saving session data...");
        SetProgress(2, false);
        Message(kLogInfo, u"Saving application log...");
        try {
            const std::u16string log = FreeFile(folder, u"applog.txt");
            if (!log.empty()) {
                GetAppLog().SaveAs(log, false);
                // Noted only after the copy succeeded, and the session names the log only then. If
                // SaveAs throws, the session has no path_log entry.
                file.NoteCreated(log);
                file.Set(u"session", u"path_log", BareName(log));
            }
        } catch (...) {
            // The session goes on without its log copy.
        }
        SetProgress(3, false);
        Message(kLogInfo, u"Saving hardware info...");
        const std::u16string hardware = folder + u"hddinfo_default.xml";
        // Asked before the export, since afterwards the file would exist in either case. A file
        // that was already there is not noted as created, so a failed save does not delete it.
        const bool hardwareExisted = platform::PathExists(hardware);
        if (m_kernel) {
            uint32_t written = 0;
            {
                // The lock covers the export alone and is released before the session data is
                // changed.
                CKernelHold kernel;
                written = m_kernel->ExportHardwareInfo(CKString(GetProductName().c_str()),
                                                       CKString(hardware.c_str()), CKString(u""));
            }
            if (written) {
                if (!hardwareExisted)
                    file.NoteCreated(hardware);
                file.Set(u"session", u"path_hdi", u"hddinfo_default.xml");
            }
        }
        // Numbers the saved drives, not the list positions. Skipped drives leave no gap, which
        // matters because LoadSession stops at the first missing number.
        int64_t n = 1;
        for (int32_t i = 0; i < drives; ++i) {
            SetProgress(i + 4, false);
            auto* drive = dynamic_cast<CNodeDrive*>(m_drives->GetChild(i));
            if (!drive || !drive->scanned)
                continue;
            // A found partition goes with its disk scan, which brings it back.
            if (auto* found = dynamic_cast<CNodeDetectedDrive*>(drive);
                found && found->GetScanner() && CNodeSuperScan::OwnerOf(found->GetScanner()))
                continue;
            std::u16string section = u"drive_" + drive->GetDeviceName() + u"_" + Num(n);
            // Section names must be unique within the file, or two drives would share one section.
            // If "drive_X_1" is taken, "drive_X_1_2" is tried, then "drive_X_1_3".
            for (int64_t k = 2; file.HasSection(section); ++k)
                section = u"drive_" + drive->GetDeviceName() + u"_" + Num(n) + u"_" + Num(k);
            drive->Save(folder, &file, section);
            file.Set(u"session", u"drive_" + Num(n), section);
            ++n;
        }
        if (m_scanResults)
            m_scanResults->Save(folder, &file, u"scans");
        // Comes after the branch's own save because it adds to the same "scans" section.
        CNodeScanRes::SaveDeviceScans(m_devices, folder, &file, u"scans");
        if (!file.Write())
            throw generic_exception(nodetext::Fill(u"Unable to save Application Session as %s", path), kExError);
    } catch (const generic_exception&) {
        // Removes the companions noted so far and ends the progress display, then passes the error
        // on unchanged, so the caller can still tell a cancel from a failure.
        file.RemoveCreated();
        Finish(u"", u"");
        throw;
    } catch (...) {
        file.RemoveCreated();
        Finish(u"", u"");
        throw generic_exception(u"Unknown error during saving Application Session", kExError);
    }
    if (settings) {
        // Shifts from the oldest entry down, since the other direction would copy entry 1 into all
        // the others. With A, B, C, D stored, saving E leaves E, A, B, C. This runs only after a
        // successful write, so a failed save does not change the list.
        for (int32_t i = 4; i >= 2; --i)
            settings->WriteString(u"session", u"session_" + Num(i),
                                  settings->GetString(u"session", u"session_" + Num(i - 1), u""));
        settings->WriteString(u"session", u"session_1", path);
    }
    Finish(nodetext::Fill(u"Application Session file has been saved successfully as '%s'.", path), u"msg_sesssion");
}

// Restores the single drives first and the scan results after them. What was loaded before a
// failure is not taken back.
bool CNodeRoot::LoadSession(const std::u16string& path)
{
    CKernelHold kernel;
    try {
        if (path.empty() || !platform::PathExists(path))
            throw generic_exception(
                nodetext::Fill(u"Unable to load Application Session - File '%s' not found.", path), kExError);
        MessageF(kLogInfo, "Loading Session info '%s'...", Utf8FromU16(path).c_str());
        CScanInfoFile file;
        ReadSessionFile(path, file);
        // Saved sections are matched against the drives present now, so the list is gathered anew
        // first.
        RefreshDrives();
        std::vector<std::u16string> seen;
        // Reads drive_1, drive_2 and so on until a number has no entry.
        for (int64_t n = 1;; ++n) {
            const std::u16string section = file.Get(u"session", u"drive_" + Num(n));
            if (section.empty())
                break;
            bool again = false;
            for (const std::u16string& s : seen)
                again = again || s == section;
            // A section named twice is loaded once; the count still moves on to the next entry.
            if (again)
                continue;
            seen.push_back(section);
            const std::u16string first = file.Get(section, u"sector_first"), total = file.Get(section, u"sector_total"),
                                 device = file.Get(section, u"device_id");
            // Into the one drive the section was saved from.
            std::vector<CNodeDrive*> hits;
            // Start sector, sector count and device name must all agree. They are compared as
            // text, so the saved values have to be written just as the columns show them.
            for (int32_t i = 0; m_drives && i < m_drives->GetChildCount(); ++i)
                if (auto* d = dynamic_cast<CNodeDrive*>(m_drives->GetChild(i));
                    d && d->GetColumnText(nodecolumn::kOffsetInSectors) == first &&
                    d->GetColumnText(nodecolumn::kTotalSectors) == total &&
                    d->GetDeviceName() == device)
                    hits.push_back(d);
            // No match and several matches are treated alike: the section is logged and left out,
            // because loading into a guessed drive could attach the scan to the wrong data.
            if (hits.size() == 1) {
                // A drive the kernel does not restore leaves out its own
                // section only.
                try {
                    hits[0]->Load(std::u16string(), &file, section);
                } catch (const generic_exception& e) {
                    // A cancel ends the whole load through the outer handler. Other errors of this
                    // type are logged, and the loop goes on with the next drive.
                    if (e.Kind() == kExCancelled)
                        throw;
                    Message(kLogError, e.Describe());
                }
            } else
                Message(kLogError, nodetext::Fill(u"Drive scan '%s' was not loaded: no present drive is the drive "
                                                  u"it was saved from.",
                                                  section));
        }
        Load(std::u16string(), &file, u"scans");
        Finish(nodetext::Fill(u"Application Session info has been loaded successfully from '%s'.", path),
               u"msg_load_sesssion");
        return true;
    } catch (const generic_exception& e) {
        // The progress display ends before the message is shown.
        Finish(u"", u"");
        // Logged, and shown unless the user cancelled it.
        ShowErrorMessage(e, kMbOK);
        return false;
    } catch (...) {
        Message(kLogError, u"Unknown error during loading Application Session");
        Finish(u"", u"");
        return false;
    }
}
