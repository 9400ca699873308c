/*
 * Chooses which driver creates the CKDrive for a volume. An installed factory takes every
 * CreateVolume request; without one the file-system code selects the driver. OS-listed volumes
 * bypass both and are created from a drive letter alone.
 */
#include "kernel/volumes/VolumeFactory.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/fat/CKDriveFAT.h"
#include "kernel/fs/iso/CKDriveCDFS.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/oslisted/CKDriveXXX.h"
#include "kernel/fs/udf/CKDriveUDF.h"

#include <new>

namespace {

VolumeFactory g_factory = nullptr;

} // namespace

CKDrive* CreateVolume(const sVolumeSource& source)
{
    // A null result from the installed factory is final: the built-in drivers are not tried after
    // it.
    return g_factory ? g_factory(source) : CreateDriverVolume(source);
}

// Passing null brings the built-in selection back.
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
    case FsCode::Cdfs:
        return CreateCdfsVolume(source.partition, source.values, source.primaryRoot, source.copyRoot);
    case FsCode::Udf:
        return CreateUdfVolume(source.partition);
    case FsCode::Ntfs:
        return CreateNtfsVolume(source.partition, source.values);
    default:
        // Codes without a driver give null, so callers must test the result.
        return nullptr;
    }
}

CKDrive* CreateOsListedVolume(uint8_t letter)
{
    // Failed allocation also yields null, not an exception.
    return new (std::nothrow) CKDriveXXX(letter);
}
