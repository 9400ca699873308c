#include "kernel/api/DeviceMapStatus.h"

#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/os/devicemap/DeviceMapState.h"

CKString GetDeviceMapError()
{
    // The first look loads the map the environment names.
    if (!DeviceMap::IsActive())
        return CKString();
    return CKString(devmap::FromUtf8(DeviceMap::LastError()).c_str());
}
