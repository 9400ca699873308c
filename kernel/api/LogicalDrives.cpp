#include "kernel/api/LogicalDrives.h"

#include "kernel/os/DeviceApi.h"

uint32_t GetLogicalDriveMask()
{
    const sDeviceApi api = DeviceApi();
    uint32_t mask = api.GetLogicalDrives ? api.GetLogicalDrives() : 0;
#ifdef _WIN32
    // A device map stands in for the disks, not for the system's own drives
    // (C: and Z: under wine): their letters are in use all the same.
    mask |= ::GetLogicalDrives();
#endif
    return mask;
}
