/*
 * Collects the platform's device records and builds a device from the first one whose id matches.
 */
#include "tests/support/ListedDevice.h"

#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"

namespace kvtest {

std::unique_ptr<CKDevice> ListedDevice(uint8_t deviceId)
{
    tVECTOR<sDeviceInformation*> records;
    CollectDeviceInformation(records, true, false, true);
    std::unique_ptr<CKDevice> device;
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        const sDeviceInformation* info = *records.GetAt(i);
        if (info->deviceId == deviceId && !device)
            device = std::make_unique<CKDevice>(*info);
        // The records are owned here, so the loop runs on after a match to delete the rest.
        delete info;
    }
    return device;
}

} // namespace kvtest
