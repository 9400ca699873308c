#include "kernel/api/LogicalDrives.h"

#include "kernel/os/DeviceApi.h"

uint32_t GetLogicalDriveMask()
{
    const sDeviceApi api = DeviceApi();
    return api.GetLogicalDrives ? api.GetLogicalDrives() : 0;
}
