// Making the operating system re-read a partition table, and giving or
// taking drive letters. Every change ends with a rebuild of the volume
// records, so that their indexes and handles match the new state.
#include "kernel/os/VolumeHelpers.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/DeviceIoctl.h"
#include "kernel/os/LastError.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// With the wait below, a refresh that keeps failing spends ten seconds waiting.
constexpr int kRefreshTries = 5;
constexpr uint32_t kRefreshWaitMs = 2000;
constexpr DWORD kLayoutBuffer = 16 * 1024;
// Size of the layout buffer in AssignDisk and also the cap on the entries read from it; the two
// uses must stay equal.
constexpr uint32_t kLayoutEntries = 100;

std::atomic<PlatformSleepFunction> g_sleep{nullptr};

void Wait(uint32_t ms)
{
    // Loaded once, so that the test and the call see the same function even if another thread
    // replaces it in between.
    const PlatformSleepFunction sleep = g_sleep.load();
    if (sleep)
        sleep(ms);
    else
        Sleep(ms);
}

// Passing false lets the volume numbering run on. Record pointers obtained earlier must not be
// used after this call.
void Rebuild() { Platform().CollectDriveInformation(false); }

// Letter 2 gives "C:". This form without a backslash is what the DOS device functions take; the
// mount point functions need the one from RootOf. Meant for 0-25 only.
CKString DeviceName(uint8_t letter)
{
    const char16_t name[3] = {static_cast<char16_t>(u'A' + letter), u':', 0};
    return CKString(name);
}

CKString RootOf(uint8_t letter) { return DeviceName(letter) + u"\\"; }

// The drive layout of a disk in a buffer for `entries` entries; false with
// the system's error when it cannot be read.
bool ReadLayout(HANDLE h, std::vector<uint8_t>& buffer, uint16_t& error)
{
    DWORD returned = 0;
    if (!DeviceApi().DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        // Fetched at once, before another system call can replace the last error.
        error = GetFailure16();
        return false;
    }
    return true;
}

// Gives the letter to the system device target through a temporary DOS
// definition: the volume it names is then mounted under the letter for good.
uint16_t MountByTarget(const CKString& target, uint8_t letter, bool cdrom)
{
    const sDeviceApi api = DeviceApi();
    const CKString device = DeviceName(letter);
    const CKString root = RootOf(letter);
    // DDD_RAW_TARGET_PATH makes the system take a target such as \Device\CdRom0 as it stands,
    // without converting it from a DOS path.
    if (!api.DefineDosDeviceW(DDD_RAW_TARGET_PATH, AsWide(device.c_str()), AsWide(target.c_str()))) {
        const uint16_t error = GetFailure16();
        Rebuild();
        return error;
    }
    // Holds the latest failure. The steps go on after an error because the temporary definition
    // has to be removed in any case.
    uint16_t kept = 0;
    WCHAR name[MAX_PATH + 1] = {};
    // Works only while the temporary definition exists: through it the letter leads to the volume,
    // whose lasting GUID name is fetched here.
    if (!api.GetVolumeNameForVolumeMountPointW(AsWide(root.c_str()), name, MAX_PATH)) {
        kept = GetFailure16();
        name[0] = 0;
    }
    name[MAX_PATH] = 0;
    // The exact match limits the removal to the definition made above. It comes before
    // SetVolumeMountPointW, which needs the letter to be free.
    if (!api.DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                              AsWide(device.c_str()), AsWide(target.c_str())))
        kept = GetFailure16();
    if (!api.SetVolumeMountPointW(AsWide(root.c_str()), name))
        kept = GetFailure16();
    Rebuild();
    // Looked up after the rebuild, which has just created or refilled this record.
    const sDriveInformation* volume = Platform().FindDriveInformation(letter);
    // Dismounting makes the system mount the volume afresh at the next access. A CD drive without
    // a ready medium has nothing to dismount and is left out.
    if (kept == 0 && (!cdrom || (volume && volume->ready))) {
        LockVolume(letter, false);
        if (!DismountVolume(letter, false))
            kept = GetFailure16();
        UnlockVolume(letter, false);
    }
    return kept;
}

uint16_t AssignCdrom(uint8_t id, uint64_t offset, uint8_t letter)
{
    CKPlatform& p = Platform();
    // Ids below 26 are drive letters, not CD drives, and a CD volume is addressed only as a whole,
    // at offset 0.
    if (id < 26 || offset != 0)
        return kGeneralFailure;
    const sDriveInformation* volume = p.FindVolumeOnDevice(id);
    if (!volume)
        return kGeneralFailure;
    if (volume->letter == letter)
        return 0;
    if (volume->letter < 26) {
        if (volume->kind != kKindCdrom)
            return kGeneralFailure;
        // Copied because the rebuilds below may overwrite or delete the record that volume points
        // to.
        const uint8_t old = volume->letter;
        CloseDriveHandle(old);
        if (!DeviceApi().DeleteVolumeMountPointW(AsWide(RootOf(old).c_str()))) {
            const uint16_t error = GetFailure16();
            Rebuild();
            return error;
        }
        Rebuild();
        // The drive may have failed to open during the rebuild; without a valid record no new
        // letter is given.
        if (!p.FindVolumeOnDevice(id))
            return kGeneralFailure;
    }
    // A letter above Z: only takes the old one away.
    if (letter > 25)
        return 0;
    CKString target(u"\\Device\\CdRom%d");
    // Reverses the id rule: 127 gives \Device\CdRom0 and 126 gives \Device\CdRom1.
    target.FormatDec(127 - id);
    return MountByTarget(target, letter, true);
}

// The letter whose volume lies at the offset of the disk, or 255.
uint8_t LetterAt(uint8_t id, uint64_t offset)
{
    const sDeviceApi api = DeviceApi();
    for (uint8_t l = 0; l < 26; ++l) {
        // Network, CD and RAM drives cannot lie on a physical disk and are passed over before a
        // handle is requested.
        const UINT type = api.GetDriveTypeW(AsWide(RootOf(l).c_str()));
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
            continue;
        HANDLE h = Platform().GetDeviceHandle(l);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        STORAGE_DEVICE_NUMBER number;
        PARTITION_INFORMATION partition;
        DWORD returned = 0;
        std::memset(&number, 0, sizeof number);
        std::memset(&partition, 0, sizeof partition);
        // Disk 1 has id 129. A letter on another disk is skipped even if its partition starts at
        // the same offset.
        if (!api.DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                                 nullptr) ||
            number.DeviceType != kDeviceTypeDisk || number.DeviceNumber + 128 != id)
            continue;
        // Asks the system instead of using the record's startSector, because offset is in bytes.
        if (api.DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &partition, sizeof partition,
                                &returned, nullptr) &&
            static_cast<uint64_t>(partition.StartingOffset.QuadPart) == offset)
            return l;
    }
    return kNoLetter;
}

// A partition that has a letter is moved by way of that letter's device target. One without a
// letter is looked up in the disk's layout to build the target from its partition number.
uint16_t AssignDisk(uint8_t id, uint64_t offset, uint8_t letter)
{
    const sDeviceApi api = DeviceApi();
    const uint8_t current = LetterAt(id, offset);
    if (current != kNoLetter) {
        CloseDriveHandle(current);
        WCHAR target[MAX_PATH + 1] = {};
        // Has to precede the deletion below, since the letter's target can be read only while the
        // letter exists.
        if (!api.QueryDosDeviceW(AsWide(DeviceName(current).c_str()), target, MAX_PATH))
            return GetFailure16();
        target[MAX_PATH] = 0;
        if (!api.DeleteVolumeMountPointW(AsWide(RootOf(current).c_str()))) {
            const uint16_t error = GetFailure16();
            Rebuild();
            return error;
        }
        if (letter > 25) {
            Rebuild();
            return 0;
        }
        // QueryDosDeviceW fills in a list of strings, the current mapping first; the text up to
        // the first zero is the one used.
        return MountByTarget(CKString(AsU16(target)), letter, false);
    }
    if (letter > 25)
        return 0;

    // Room for the 8-byte header and 100 entries of 32 bytes, 3208 bytes in all.
    std::vector<uint8_t> layout(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) +
                                kLayoutEntries * sizeof(PARTITION_INFORMATION));
    uint16_t error = 0;
    if (!ReadLayout(Platform().GetDeviceHandle(id), layout, error)) {
        Rebuild();
        return error;
    }
    DRIVE_LAYOUT_INFORMATION top;
    std::memcpy(&top, layout.data(), offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry));
    // The reported count is capped so that the loop never reads past the buffer.
    const uint32_t count = top.PartitionCount < kLayoutEntries ? top.PartitionCount : kLayoutEntries;
    for (uint32_t i = 0; i < count; ++i) {
        PARTITION_INFORMATION entry;
        // Copied out because the bytes of the buffer are not PARTITION_INFORMATION objects to be
        // read in place.
        std::memcpy(&entry, layout.data() + offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) + i * sizeof entry,
                    sizeof entry);
        if (!entry.RecognizedPartition || static_cast<uint64_t>(entry.StartingOffset.QuadPart) != offset)
            continue;
        CKString target(u"\\Device\\Harddisk%d\\Partition%d");
        target.FormatDec(id - 128);
        // Each call fills the next %d: id 129 and partition 2 give \Device\Harddisk1\Partition2.
        target.FormatDec(entry.PartitionNumber);
        return MountByTarget(target, letter, false);
    }
    Rebuild();
    return kGeneralFailure;
}

} // namespace

// A null pointer brings back the system's Sleep.
void SetPlatformSleep(PlatformSleepFunction sleep) { g_sleep.store(sleep); }

uint16_t RefreshPartitionTable(uint8_t id)
{
    CKPlatform& p = Platform();
    if (!p.IsWindowsNT())
        return 0;
    // Disk ids start at 128, so the top bit tells them from letters and CD drives.
    if (!(id & 0x80))
        return kGeneralFailure;
    p.CloseAllHandles();
    const sDeviceApi api = DeviceApi();
    uint16_t error = 0;
    std::vector<uint8_t> layout(kLayoutBuffer);
    for (int attempt = 0; attempt < kRefreshTries; ++attempt) {
        // Reset for each attempt, so the result is that of the last one.
        error = 0;
        HANDLE h = p.GetDeviceHandle(id);
        DWORD returned = 0;
        if (!api.DeviceIoControl(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned, nullptr))
            error = GetFailure16();
        // Systems that cannot update the properties re-read the table when
        // asked for the layout.
        if (error == 0 || error == 1 || error == 50) {
            // Codes 1 (ERROR_INVALID_FUNCTION) and 50 (ERROR_NOT_SUPPORTED) do not count as
            // failures. After clearing them, reading the layout alone decides whether this attempt
            // succeeded.
            error = 0;
            ReadLayout(h, layout, error);
        }
        p.CloseHandle(id, false);
        // The wait precedes the rebuild, giving the system time to bring up the new volumes before
        // they are enumerated. A first attempt that succeeds therefore still takes two seconds.
        Wait(kRefreshWaitMs);
        Rebuild();
        if (error == 0)
            break;
    }
    return error;
}

uint16_t RemoveDriveLetter(uint8_t letter)
{
    if (!Platform().IsWindowsNT())
        return 0;
    if (letter > 25)
        return kGeneralFailure;
    CloseDriveHandle(letter);
    uint16_t error = 0;
    if (!DeviceApi().DeleteVolumeMountPointW(AsWide(RootOf(letter).c_str())))
        error = GetFailure16();
    // Done after a failure too, because the letter's handle was closed above and its record has to
    // match the system again.
    Rebuild();
    return error;
}

// The offset is the partition's start in bytes, 0 for a CD drive. A letter above 25 only takes the
// present one away. Without Windows NT nothing is done and 0 is returned.
uint16_t AssignDriveLetter(uint8_t id, uint64_t offset, uint8_t letter)
{
    if (!Platform().IsWindowsNT())
        return 0;
    return id < 128 ? AssignCdrom(id, offset, letter) : AssignDisk(id, offset, letter);
}
