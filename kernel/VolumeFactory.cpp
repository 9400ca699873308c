#include "kernel/VolumeFactory.h"

#include "kernel/FileSystemCodes.h"
#include "kernel/fs/CKDriveFAT.h"

namespace {

VolumeFactory g_factory = nullptr;

} // namespace

CKDrive* CreateVolume(const sVolumeSource& source)
{
    return g_factory ? g_factory(source) : CreateDriverVolume(source);
}

void SetVolumeFactory(VolumeFactory factory) { g_factory = factory; }

CKDrive* CreateDriverVolume(const sVolumeSource& source)
{
    // One case per file-system driver as the drivers arrive: FAT (2, 4, 8),
    // NTFS (16), CDFS (32) and UDF (64).
    switch (source.fileSystem) {
    case FsCode::Fat12:
    case FsCode::Fat16:
    case FsCode::Fat32:
        return CreateFatVolume(source.partition, source.values, source.fileSystem);
    default:
        return nullptr;
    }
}
