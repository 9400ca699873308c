/*
 * Finds out which Windows is running, turns device ids into system paths and caches the handles
 * opened on them. A lettered volume can be reached by device id or by volume record, and
 * GetDeviceHandle and GetVolumeHandle work together so that both ways share one open handle.
 * Dismounted marks are kept beside the handles and cleared when those are closed. The volume
 * records are owned here, and Reset deletes them.
 */
#include "kernel/os/CKPlatform.h"

#include "kernel/os/DeviceApi.h"
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/OsVersion.h"

CKPlatform::CKPlatform()
{
    // Comes before the early returns below, because the destructor closes every slot that does not
    // hold INVALID_HANDLE_VALUE.
    for (HANDLE& h : m_handles)
        h = INVALID_HANDLE_VALUE;
    sOsVersion version;
    const bool known = QueryOsVersion(version);
    m_windowsNt = version.windowsNt ? 1 : 0;
    // Has to precede the GetNativeSystemInfo call, which goes through this table.
    FillKernel32Table(m_windowsNt != 0);
    if (!known) {
        m_osName = u"Unknown";
        m_status = kUnknownSystem;
        return;
    }
    SYSTEM_INFO info;
    Kernel32().GetNativeSystemInfo(&info);
    m_osName = OsNameFor(version, info.wProcessorArchitecture);
    if (m_osName.IsEmpty()) {
        m_osName = u"Unknown";
        m_status = kUnknownSystem;
        return;
    }
    // This build carries no real-mode driver for Windows 95/98/Me.
    if (!m_windowsNt)
        m_status = kDriverNotOpened;
}

CKPlatform::~CKPlatform() { Reset(); }

void CKPlatform::Reset()
{
    // Handles go first: closing them walks the volume records that are deleted next.
    CloseAllHandles();
    for (uint32_t i = 0; i < m_volumes.GetCount(); ++i)
        delete *m_volumes.GetAt(i);
    m_volumes.RemoveAll();
    m_dismountedLetters = 0;
    m_nextVolumeNumber = 26;
}

CKString CKPlatform::GetDevicePath(uint8_t id)
{
    // Virtual devices (images, arrays) have no system path: their ids must
    // never open a physical drive.
    if (id == kNoDevice || id >= kFirstVirtualDeviceId)
        return CKString();
    // Index 4 is the blank before the colon, so id 2 gives drive C.
    if (id < 26) {
        CKString path(u"\\\\.\\ :");
        path.SetAt(4, static_cast<char16_t>(u'A' + id));
        return path;
    }
    if (id >= 128) {
        CKString path(u"\\\\.\\PhysicalDrive%d");
        path.FormatDec(id - 128);
        return path;
    }
    // CD/DVD ids count down from 127: 127 gives CDROM0 and 126 gives CDROM1.
    CKString path(u"\\\\.\\CDROM ");
    path.SetAt(9, static_cast<char16_t>(u'0' + (127 - id)));
    return path;
}

HANDLE CKPlatform::Open(const CKString& path, DWORD access)
{
    const sDeviceApi api = DeviceApi();
    // The error mode belongs to the whole process, so the previous one is put back right after the
    // open.
    const UINT previous = api.SetErrorMode(SEM_FAILCRITICALERRORS);
    HANDLE h = api.CreateFileW(AsWide(path.c_str()), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    api.SetErrorMode(previous);
    return h;
}

HANDLE CKPlatform::GetDeviceHandle(uint8_t id)
{
    // The array has 255 slots, so id 255 would index one past its end.
    if (id == kNoDevice)
        return INVALID_HANDLE_VALUE;
    HANDLE& slot = m_handles[id];
    if (slot != INVALID_HANDLE_VALUE)
        return slot;
    if (id < 26) {
        sDriveInformation* r = FindDriveInformation(id);
        if (!r)
            return INVALID_HANDLE_VALUE;
        // The handle is moved, not copied: with a single owner it is closed only once.
        slot = r->handle;
        r->handle = INVALID_HANDLE_VALUE;
        if (slot != INVALID_HANDLE_VALUE)
            return slot;
        slot = Open(r->volumeName, GENERIC_READ | GENERIC_WRITE);
    }
    if (slot == INVALID_HANDLE_VALUE)
        slot = Open(GetDevicePath(id), GENERIC_READ | GENERIC_WRITE);
    return slot;
}

HANDLE CKPlatform::OpenReadHandle(uint8_t id)
{
    if (id == kNoDevice)
        return INVALID_HANDLE_VALUE;
    if (id < 26) {
        sDriveInformation* r = FindDriveInformation(id);
        if (!r)
            return INVALID_HANDLE_VALUE;
        const HANDLE h = Open(r->volumeName, GENERIC_READ);
        if (h != INVALID_HANDLE_VALUE)
            return h;
    }
    return Open(GetDevicePath(id), GENERIC_READ);
}

HANDLE CKPlatform::GetVolumeHandle(uint32_t index)
{
    sDriveInformation* r = GetDriveInformation(index);
    if (!r)
        return INVALID_HANDLE_VALUE;
    if (r->valid && r->handle == INVALID_HANDLE_VALUE) {
        // A lettered volume is opened into the letter's slot while r->handle stays invalid, so
        // closing the record does not close that handle. The record gets a handle of its own only
        // without a letter or when the letter's open fails.
        if (r->letter < 26) {
            HANDLE h = GetDeviceHandle(r->letter);
            if (h != INVALID_HANDLE_VALUE)
                return h;
        }
        r->handle = Open(r->volumeName, GENERIC_READ | GENERIC_WRITE);
    }
    return r->handle;
}

void CKPlatform::CloseHandle(uint32_t index, bool volumeRecord)
{
    const sDeviceApi api = DeviceApi();
    if (volumeRecord) {
        sDriveInformation* r = GetDriveInformation(index);
        if (r && r->handle != INVALID_HANDLE_VALUE) {
            r->dismounted = 0;
            api.CloseHandle(r->handle);
            r->handle = INVALID_HANDLE_VALUE;
        }
        return;
    }
    // A slot without an open handle returns here, before its dismounted mark is touched.
    if (index >= 255 || m_handles[index] == INVALID_HANDLE_VALUE)
        return;
    if (index < 26)
        m_dismountedLetters &= ~(1u << index);
    api.CloseHandle(m_handles[index]);
    m_handles[index] = INVALID_HANDLE_VALUE;
}

void CKPlatform::CloseAllHandles()
{
    for (uint32_t i = 0; i < m_volumes.GetCount(); ++i)
        CloseHandle(i, true);
    for (uint32_t id = 0; id < 255; ++id)
        CloseHandle(id, false);
}

sDriveInformation* CKPlatform::GetDriveInformation(uint32_t index)
{
    return index < m_volumes.GetCount() ? *m_volumes.GetAt(index) : nullptr;
}

void CKPlatform::SetDismounted(uint32_t index, bool volumeRecord, bool value)
{
    if (volumeRecord) {
        if (sDriveInformation* r = GetDriveInformation(index))
            r->dismounted = value ? 1 : 0;
    } else if (index < 26) {
        if (value)
            m_dismountedLetters |= 1u << index;
        else
            m_dismountedLetters &= ~(1u << index);
    }
}

bool CKPlatform::IsDismounted(uint32_t index, bool volumeRecord)
{
    if (volumeRecord) {
        sDriveInformation* r = GetDriveInformation(index);
        return r && r->dismounted;
    }
    // The range check comes first because only letters have a bit, and it keeps the shift within
    // the 32-bit mask.
    return index < 26 && (m_dismountedLetters & (1u << index)) != 0;
}

CKPlatform& Platform()
{
    // Built by the first call and destroyed at program exit, when the destructor closes what is
    // still open.
    static CKPlatform platform;
    return platform;
}

void CloseDriveHandle(uint8_t letter) { Platform().CloseHandle(letter, false); }

void CloseAllDeviceHandles() { Platform().CloseAllHandles(); }
