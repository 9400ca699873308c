#include "kernel/api/RecoveryRules.h"

#include "kernel/api/CIFile.h"
#include "kernel/api/CIFolder.h"
#include "kernel/base/AsciiChars.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/RecoveryNames.h"

namespace {

// The target seen through the folder a volume is mounted at: the volume's
// system name followed by the rest of the path; empty when no folder of
// the path (below its root) is a mount point.
CKString ThroughMountFolder(const CKString& target)
{
    const uint32_t n = target.GetLength();
    // Candidate folders end at a backslash after the root's.
    uint32_t rootEnd = 0;
    while (rootEnd < n && target[rootEnd] != u'\\')
        ++rootEnd;
    if (target.StartsWithNoCase(u"\\\\")) {
        // "\\?\C:\": the root ends after the backslash that follows the volume.
        rootEnd = 4;
        while (rootEnd < n && target[rootEnd] != u'\\')
            ++rootEnd;
    }
    const sDeviceApi api = DeviceApi();
    if (!api.GetVolumeNameForVolumeMountPointW)
        return CKString();
    for (uint32_t end = n; end > rootEnd + 1; --end) {
        if (target[end - 1] != u'\\' && end != n)
            continue;
        CKString folder(target);
        folder.SetLength(end);
        if (folder[end - 1] != u'\\')
            folder += u"\\";
        WCHAR name[MAX_PATH + 1] = {};
        if (!api.GetVolumeNameForVolumeMountPointW(AsWide(folder.c_str()), name, MAX_PATH))
            continue;
        name[MAX_PATH] = 0;
        CKString volume(reinterpret_cast<const char16_t*>(name));
        // The volume name ends with a backslash, as the folder does.
        CKString rest(target);
        rest.Mid(static_cast<uint16_t>(end < n ? end : n), 0xFFFF);
        return volume + rest;
    }
    return CKString();
}

CKEntry* EntryOf(File* file)
{
    auto* facade = dynamic_cast<CIFile*>(file);
    return facade ? facade->GetEntry() : nullptr;
}

CKEntry* EntryOf(Folder* folder)
{
    auto* facade = dynamic_cast<CIFolder*>(folder);
    return facade ? facade->GetEntry() : nullptr;
}

// The kernel's rule of one entry (found files and their folders answer for
// the scanned device).
bool EntryOnSource(CKEntry* entry, const CKString& target) { return entry && entry->IsOnSourceVolume(target); }

bool OnSource(CKEntry* entry, const CKString& target)
{
    if (!entry)
        return false;
    if (EntryOnSource(entry, target))
        return true;
    const CKString mounted = ThroughMountFolder(target);
    return !mounted.IsEmpty() && EntryOnSource(entry, mounted);
}

// The kernel drive a path lies on (letter, "\\?\C:", or system volume name).
const CKDrive* DriveOfPath(const CKString& target)
{
    const CKDrives* drives = GetKernelDrives();
    if (!drives)
        return nullptr;
    for (uint32_t i = 0; i < drives->GetCount(); ++i) {
        const CKDrive* d = drives->GetAt(i);
        const CKString volume = d ? d->GetGuidName() : CKString();
        if (!volume.IsEmpty() && target.StartsWithNoCase(volume.c_str())) {
            const char16_t next = target[volume.GetLength()];
            if (next == 0 || next == u'\\')
                return d;
        }
    }
    CKString path(target);
    if (path.StartsWithNoCase(u"\\\\?\\") || path.StartsWithNoCase(u"\\\\.\\"))
        path.Mid(4, 0xFFFF);
    const char16_t letter = UpperAscii(path[0]);
    if (letter >= u'A' && letter <= u'Z' && path[1] == u':')
        for (uint32_t i = 0; i < drives->GetCount(); ++i) {
            const CKDrive* d = drives->GetAt(i);
            if (d && d->GetLetterIndex() == letter - u'A')
                return d;
        }
    return drives->FindByPath(path);
}

bool DriveInRange(const CKDrive* drive, int64_t deviceId, int64_t first, int64_t count)
{
    const CKPartition* part = drive ? drive->GetPartition() : nullptr;
    const CKDevice* device = part ? part->GetDevice() : nullptr;
    if (!device || static_cast<int64_t>(reinterpret_cast<uintptr_t>(device)) != deviceId)
        return false;
    const int64_t start = drive->GetFirstSector();
    const int64_t size = drive->GetPartitionSectorCount();
    return start < first + count && first < start + size;
}

} // namespace

namespace recoveryrules {

CKString SafeName(const CKString& name) { return SafeRecoveryName(name); }

bool IsOnSource(File* file, const CKString& target) { return OnSource(EntryOf(file), target); }

bool IsOnSource(Folder* folder, const CKString& target) { return OnSource(EntryOf(folder), target); }

bool IsOnDeviceRange(const CKString& path, int64_t deviceId, int64_t first, int64_t count)
{
    if (DriveInRange(DriveOfPath(path), deviceId, first, count))
        return true;
    const CKString mounted = ThroughMountFolder(path);
    return !mounted.IsEmpty() && DriveInRange(DriveOfPath(mounted), deviceId, first, count);
}

uint32_t MaxFolderDepth() { return kMaxFolderDepth; }

} // namespace recoveryrules
