#pragma once
// Operating-system services around the raw sector I/O: the kind and facts
// of a lettered volume, its free space and label, taking a volume away from
// the system while its sectors are rewritten (lock, dismount, unlock),
// making the system re-read a disk's partition table, and giving or taking
// drive letters. All work on the platform object and its caches; letters
// are passed as indexes (A: = 0); "by record" means the index is that of a
// volume record instead.
#include "kernel/base/CKString.h"

#include <cstdint>

// Device kind of a root path ("C:\"): 1 floppy (removable A: or B:),
// 2 fixed, 3 removable, 4 CD/DVD, 5 remote, 6 RAM disk, 255 anything else.
uint8_t GetDriveKind(const CKString& root);

struct sVolumeFacts {
    CKString label; // "NO NAME" when the volume has none
    uint32_t serialNumber = 0;
    // 64 UDF, 32 CDFS, 16 NTFS, 8 FAT32, 4 FAT16, 2 FAT12 or FAT, 255 other.
    uint8_t fileSystem = 255;
    int64_t totalSectors = 0; // 0 when the sector size is unknown
    uint16_t bytesPerSector = 0;
    uint8_t sectorsPerCluster = 0;
};

// The facts of a volume root ("C:\" or a volume name with a backslash);
// false (and the defaults) when the system cannot tell.
bool QueryVolumeInformation(const CKString& root, sVolumeFacts& facts);
// The system's file-system name and flags (0x40000 named streams, 0x20000
// encryption) of a volume root; false when the system does not answer.
bool QueryVolumeFlags(const CKString& root, CKString& fileSystem, uint32_t& flags);
// The file-system code of a name the system reports.
uint8_t FileSystemCodeFromName(const char16_t* name);
// Total free bytes of the volume; 0 on failure.
uint64_t GetVolumeFreeBytes(const CKString& root);
// False only when reading sector 0 of the root's letter says "not ready".
bool IsDriveReady(const CKString& root);
bool SetOsVolumeLabel(uint32_t index, bool byRecord, const CKString& label);

// Used in this order around every write that changes a volume's boot
// sector or file system. Dismounting twice sends one dismount; unlocking a
// dismounted volume sends no unlock; unlocking always closes the cached
// handle (which clears the dismounted mark). A letter index of 26 or more
// not given by record fails at once.
bool LockVolume(uint32_t index, bool byRecord);
bool DismountVolume(uint32_t index, bool byRecord);
bool UnlockVolume(uint32_t index, bool byRecord);

// Makes the system re-read the partition table of a physical disk (id with
// the 0x80 bit): up to 5 tries, each waiting 2 seconds and rebuilding the
// volume records. 0 on success, else the last error; 0xFFFF for an id that
// is no physical disk.
uint16_t RefreshPartitionTable(uint8_t id);
// Deletes a letter's mount point and rebuilds the volume records.
uint16_t RemoveDriveLetter(uint8_t letter);
// Gives the volume at the byte offset of a device the letter (moving an
// existing one); a letter above 25 only removes the volume's letter.
uint16_t AssignDriveLetter(uint8_t id, uint64_t offset, uint8_t letter);

// The wait of RefreshPartitionTable; tests put in one that does not sleep.
// Null restores the system's Sleep.
typedef void (*PlatformSleepFunction)(uint32_t milliseconds);
void SetPlatformSleep(PlatformSleepFunction sleep);
