#include "kernel/os/DeviceApi.h"

#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/Kernel32Table.h"

sDeviceApi SystemDeviceApi()
{
    // Built on each call from the Kernel32 table as it stands, so a refill
    // by the platform object is seen at once; copying a few pointers costs
    // nothing beside the system call that follows.
    const sKernel32Table& k = Kernel32();
    sDeviceApi api;
    api.CreateFileW = k.CreateFileW;
    api.ReadFile = &::ReadFile;
    api.WriteFile = &::WriteFile;
    api.SetFilePointerEx = k.SetFilePointerEx;
    api.CloseHandle = &::CloseHandle;
    api.DeviceIoControl = &::DeviceIoControl;
    api.GetLogicalDrives = &::GetLogicalDrives;
    api.GetDriveTypeW = k.GetDriveTypeW;
    api.GetVolumeInformationW = k.GetVolumeInformationW;
    api.GetDiskFreeSpaceW = k.GetDiskFreeSpaceW;
    api.GetDiskFreeSpaceExW = k.GetDiskFreeSpaceExW;
    api.SetVolumeLabelW = k.SetVolumeLabelW;
    api.FindFirstVolumeW = k.FindFirstVolumeW;
    api.FindNextVolumeW = k.FindNextVolumeW;
    api.FindVolumeClose = k.FindVolumeClose;
    api.GetVolumeNameForVolumeMountPointW = k.GetVolumeNameForVolumeMountPointW;
    api.SetVolumeMountPointW = k.SetVolumeMountPointW;
    api.DeleteVolumeMountPointW = k.DeleteVolumeMountPointW;
    api.QueryDosDeviceW = k.QueryDosDeviceW;
    api.DefineDosDeviceW = k.DefineDosDeviceW;
    api.SetErrorMode = &::SetErrorMode;
    return api;
}

sDeviceApi DeviceApi() { return DeviceMap::IsActive() ? DeviceMap::Api() : SystemDeviceApi(); }
