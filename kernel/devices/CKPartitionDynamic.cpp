// The volume a dynamic partition belongs to: it is mounted on the array of
// its dynamic volume, not on the partition itself.
#include "kernel/devices/CKPartition.h"

#include "kernel/devices/CKDeviceArray.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/base/FileSystemCodes.h"

CKDrive* CKPartition::FindDynamicDrive() const
{
    const CKDevices* devices = GetKernelDevices();
    if (m_fileSystem != FsCode::Dynamic || !devices)
        return nullptr;
    for (uint32_t i = 0; i < devices->GetCount(); ++i) {
        CKDevice* device = devices->GetAt(i);
        if (device->GetArrayMode() == 0)
            continue;
        const CKDeviceArray* array = dynamic_cast<const CKDeviceArray*>(device);
        if (array && array->HasMemberPartition(this))
            return device->GetDrive(0);
    }
    return nullptr;
}
