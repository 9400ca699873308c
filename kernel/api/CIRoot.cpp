#include "kernel/api/CIRoot.h"

#include "kernel/api/CIDevices.h"
#include "kernel/api/CIDrives.h"
#include "kernel/api/CIRaid.h"
#include "kernel/api/CIImage.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/BootIniTracker.h"
#include "kernel/volumes/HardwareInfoExport.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/base/EventsSink.h"
#include "kernel/os/SectorTransfer.h"

#include <memory>
#include <new>

namespace {

// Cleared for good when the platform reported a failure at an Open.
bool g_kernelEnabled = true;
PlatformStatusFunction g_platformStatus = nullptr;

uint32_t PlatformStatus() { return g_platformStatus ? g_platformStatus() : Platform().GetPlatformStatus(); }

// Devices first: their partitions take their volumes out of the drive list
// as they are deleted; the drive list then deletes what is left (the
// volumes without a partition).
void DeleteKernelLists()
{
    delete GetKernelDevices();
    SetKernelDevices(nullptr);
    delete GetKernelDrives();
    SetKernelDrives(nullptr);
}

} // namespace

void SetPlatformStatusFunction(PlatformStatusFunction function) { g_platformStatus = function; }

void ReenableKernel() { g_kernelEnabled = true; }

CIRoot::~CIRoot()
{
    CloseAllDeviceHandles();
    DeleteKernelLists();
    SetKernelEvents(nullptr);
}

Root* CIRoot::Open(Events* sink, uint32_t skipFloppies, uint32_t skipHardDisks, uint32_t skipCdroms)
{
    // The sink first, so that even a failed Open leaves the kernel a way to
    // report.
    SetKernelEvents(sink);
    if (!g_kernelEnabled)
        return nullptr;
    if (PlatformStatus() != CKPlatform::kReady) {
        g_kernelEnabled = false;
        return nullptr;
    }
    DeleteKernelLists();
    std::unique_ptr<CKDrives> drives(new (std::nothrow) CKDrives);
    std::unique_ptr<CKDevices> devices(new (std::nothrow) CKDevices(skipFloppies, skipHardDisks, skipCdroms));
    if (!drives || !devices)
        return nullptr;
    SetKernelDrives(drives.release());
    SetKernelDevices(devices.release());
    GetKernelDevices()->EnumerateDevices();
    return this;
}

// Before Open there are no lists to show.
Devices* CIRoot::GetDevices()
{
    CKDevices* devices = GetKernelDevices();
    return devices ? new (std::nothrow) CIDevices(devices) : nullptr;
}

Drives* CIRoot::GetDrives()
{
    CKDrives* drives = GetKernelDrives();
    return drives ? new (std::nothrow) CIDrives(drives) : nullptr;
}

Image* CIRoot::GetImage()
{
    if (!GetKernelDevices())
        return nullptr;
    return new (std::nothrow) CIImage;
}

// Its members come from the device list: nothing before Open either.
Raid* CIRoot::GetRaid()
{
    if (!GetKernelDevices())
        return nullptr;
    std::unique_ptr<CIRaid> raid(new (std::nothrow) CIRaid);
    if (!raid || !raid->IsValid())
        return nullptr;
    return raid.release();
}

int32_t CIRoot::SetRetryCount(uint8_t count)
{
    // The setting counts rounds: the first try and count retries.
    if (count != 255)
        SetRetrySetting(static_cast<uint8_t>(count + 1));
    return static_cast<int32_t>(GetRetrySetting()) - 1;
}

uint32_t CIRoot::ExportHardwareInfo(const CKString& application, const CKString& path, const CKString& styleSheet)
{
    return ::ExportHardwareInfo(application, path, styleSheet, GetVersion(), GetPlatformName());
}

CKString CIRoot::GetVersion() { return CKString(u"08.12.31"); }

CKString CIRoot::GetPlatformName() { return Platform().GetOsName(); }

uint32_t CIRoot::ScanBootIni() { return ::ScanBootIni(); }

uint32_t CIRoot::UpdateBootIni(uint32_t& rewritten) { return ::UpdateBootIni(rewritten); }

uint32_t CIRoot::FileExists(const CKString& path) { return ::FileExists(path) ? 1 : 0; }

uint16_t CIRoot::RemoveFile(const CKString& path) { return ::RemoveFile(path); }

uint32_t CIRoot::FolderExists(const CKString& path) { return ::FolderExists(path) ? 1 : 0; }

uint16_t CIRoot::CreateFolder(const CKString& path)
{
    CKDateTime now;
    now.SetNow();
    return ::CreateFolder(path, 0, now, now, now);
}

uint16_t CIRoot::CreateFolderEx(const CKString& path, uint32_t attributes, const CKDateTime& created,
                                const CKDateTime& modified, const CKDateTime& accessed)
{
    return ::CreateFolder(path, attributes, created, accessed, modified);
}
