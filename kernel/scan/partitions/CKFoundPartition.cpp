/*
 * Builds the partition of a found volume from kept boot values: the base class gets their file
 * system code, and m_drive is then set by the volume factory or by the caller's function.
 */
#include "kernel/scan/partitions/CKFoundPartition.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/VolumeFactory.h"

CKFoundPartition::CKFoundPartition(CKDevice* device, int64_t segment, int64_t start, int64_t size,
                                   const sBootSectorInfo& values)
    : CKPartition(device, segment, start, size, values.fileSystem)
{
    CKDrive* drive = CreateVolume(sVolumeSource{this, values.fileSystem, &values, 0, 0});
    // A volume that reports Unknown is deleted here, before m_drive could point to it, and the
    // partition is left without one.
    if (drive && drive->GetFileSystem() == FsCode::Unknown) {
        delete drive;
        drive = nullptr;
    }
    m_drive = drive;
}

CKFoundPartition::CKFoundPartition(CKDevice* device, int64_t segment, int64_t start, int64_t size,
                                   const sBootSectorInfo& values, const std::function<CKDrive*(CKPartition*)>& make)
    : CKPartition(device, segment, start, size, values.fileSystem)
{
    m_drive = make(this);
}
