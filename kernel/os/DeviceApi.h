#pragma once
// The operating-system services through which the platform layer reaches
// devices and volumes, in one table: opening device and volume paths,
// transfers and control codes on those handles, drive letters, volume facts,
// volume enumeration, mount points and DOS device names. Without a device
// map the entries are the system's own functions (through the Kernel32
// table where it has them); with a map (kernel/os/devicemap/DeviceMap.h) they are the
// map's stand-ins, so the same code runs on image files. Handles obtained
// through this table are used only through this table.
//
// Entries are typed from the real declarations.
#include "kernel/os/Win32Api.h"

#define DEVICE_API_ENTRIES(X)                                                                                        \
    X(CreateFileW)                                                                                                   \
    X(ReadFile)                                                                                                      \
    X(WriteFile)                                                                                                     \
    X(SetFilePointerEx)                                                                                              \
    X(CloseHandle)                                                                                                   \
    X(DeviceIoControl)                                                                                               \
    X(GetLogicalDrives)                                                                                              \
    X(GetDriveTypeW)                                                                                                 \
    X(GetVolumeInformationW)                                                                                         \
    X(GetDiskFreeSpaceW)                                                                                             \
    X(GetDiskFreeSpaceExW)                                                                                           \
    X(SetVolumeLabelW)                                                                                               \
    X(FindFirstVolumeW)                                                                                              \
    X(FindNextVolumeW)                                                                                               \
    X(FindVolumeClose)                                                                                               \
    X(GetVolumeNameForVolumeMountPointW)                                                                             \
    X(SetVolumeMountPointW)                                                                                          \
    X(DeleteVolumeMountPointW)                                                                                       \
    X(QueryDosDeviceW)                                                                                               \
    X(DefineDosDeviceW)                                                                                              \
    X(SetErrorMode)

struct sDeviceApi {
#define DEVICE_API_MEMBER(name) decltype(&::name) name;
    DEVICE_API_ENTRIES(DEVICE_API_MEMBER)
#undef DEVICE_API_MEMBER
};

// The table in force now: the device map's when one is loaded (the first
// call loads the map named by the environment, kernel/os/devicemap/DeviceMap.h), else
// the system's.
sDeviceApi DeviceApi();

// The system's own functions, whatever map is loaded.
sDeviceApi SystemDeviceApi();
