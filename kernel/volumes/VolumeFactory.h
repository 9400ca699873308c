#pragma once
// Where a partition gets the volume object of its file system. The default
// factory knows every driver of the kernel; tests put in one of their own to
// see what a partition decided without a driver behind it.
#include "kernel/devices/BootSectorInfo.h"

#include <cstdint>

class CKDrive;
class CKPartition;

// What the partition hands to the driver.
struct sVolumeSource {
    CKPartition* partition;
    // 2, 4, 8 FAT; 16 NTFS; 32 CDFS; 64 UDF.
    uint8_t fileSystem;
    // The chosen boot-sector record; null for the empty volume of a device
    // without medium (and for UDF, which reads its own structures).
    const sBootSectorInfo* values;
    // CDFS: root blocks of the primary (supplementary) and copy (primary)
    // descriptor slots; 0 for the others.
    int64_t primaryRoot;
    int64_t copyRoot;
};

// Creates (and mounts) the volume; null when the code has no driver. The
// partition deletes a volume whose mount leaves its code at 255.
typedef CKDrive* (*VolumeFactory)(const sVolumeSource& source);

CKDrive* CreateVolume(const sVolumeSource& source);
// Null restores the kernel's own factory.
void SetVolumeFactory(VolumeFactory factory);
// The kernel's own factory: one case per driver.
CKDrive* CreateDriverVolume(const sVolumeSource& source);
// A volume the operating system lists under a letter (0 = A:) on no
// partition of ours; null when out of memory.
CKDrive* CreateOsListedVolume(uint8_t letter);
