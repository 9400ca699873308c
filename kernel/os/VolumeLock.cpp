// Taking a volume away from the operating system while its sectors are
// rewritten: lock, dismount, unlock.
#include "kernel/os/VolumeHelpers.h"

#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/DeviceIoctl.h"

namespace {

// The handle the three work on; false when there is none to ask for.
bool HandleOf(uint32_t index, bool byRecord, HANDLE& h)
{
    CKPlatform& p = Platform();
    if (byRecord)
        h = p.GetVolumeHandle(index);
    else if (index < 26)
        h = p.GetDeviceHandle(static_cast<uint8_t>(index));
    else
        return false;
    return true;
}

bool Send(HANDLE h, DWORD code)
{
    DWORD returned = 0;
    return DeviceApi().DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
}

// The answer of work(h, platform) on the volume's handle. Windows 9x has
// nothing to do (true for a letter), and without a handle there is nothing
// to ask (false).
template <class Work>
bool OnVolumeHandle(uint32_t index, bool byRecord, Work work)
{
    CKPlatform& p = Platform();
    if (!p.IsWindowsNT())
        return index < 26;
    HANDLE h;
    if (!HandleOf(index, byRecord, h))
        return false;
    return work(h, p);
}

} // namespace

bool LockVolume(uint32_t index, bool byRecord)
{
    return OnVolumeHandle(index, byRecord, [](HANDLE h, CKPlatform&) { return Send(h, FSCTL_LOCK_VOLUME); });
}

bool DismountVolume(uint32_t index, bool byRecord)
{
    return OnVolumeHandle(index, byRecord, [&](HANDLE h, CKPlatform& p) {
        if (p.IsDismounted(index, byRecord))
            return true;
        if (!Send(h, FSCTL_DISMOUNT_VOLUME))
            return false;
        p.SetDismounted(index, byRecord, true);
        return true;
    });
}

bool UnlockVolume(uint32_t index, bool byRecord)
{
    return OnVolumeHandle(index, byRecord, [&](HANDLE h, CKPlatform& p) {
        // A dismounted volume is not unlocked: closing the handle ends the
        // lock and lets the system mount the volume afresh.
        const bool ok = p.IsDismounted(index, byRecord) || Send(h, FSCTL_UNLOCK_VOLUME);
        p.CloseHandle(index, byRecord);
        if (byRecord) {
            // A lettered record's handle lives in its letter's slot: that is
            // the one to close, or the volume would stay locked and
            // dismounted.
            const sDriveInformation* r = p.GetDriveInformation(index);
            if (r && r->letter < 26)
                p.CloseHandle(r->letter, false);
            p.SetDismounted(index, true, false);
        }
        return ok;
    });
}
