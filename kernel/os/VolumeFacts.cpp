// Facts of lettered volumes as the operating system reports them.
#include "kernel/os/VolumeHelpers.h"

#include "kernel/base/AsciiChars.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/SectorTransfer.h"

namespace {

// A name shorter than the prefix fails at its terminating zero, so nothing beyond its end is read.
// The comparison is case-sensitive.
bool StartsWith(const char16_t* name, const char16_t* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (name[i] != prefix[i])
            return false;
    return true;
}

} // namespace

uint8_t GetDriveKind(const CKString& root)
{
    switch (DeviceApi().GetDriveTypeW(AsWide(root.c_str()))) {
    case DRIVE_REMOVABLE: {
        // The system reports floppy drives and other removable media alike; only the letter
        // separates them, in either case.
        const char16_t letter = UpperAscii(root[0]);
        return letter == u'A' || letter == u'B' ? 1 : 3;
    }
    case DRIVE_FIXED:
        return 2;
    case DRIVE_REMOTE:
        return 5;
    case DRIVE_CDROM:
        return 4;
    case DRIVE_RAMDISK:
        return 6;
    // Also covers a root that does not exist and a type the system cannot determine.
    default:
        return 255;
    }
}

uint8_t FileSystemCodeFromName(const char16_t* name)
{
    if (!name)
        return 255;
    if (StartsWith(name, u"UDF"))
        return 64;
    if (StartsWith(name, u"CDFS"))
        return 32;
    if (StartsWith(name, u"NTFS"))
        return 16;
    if (StartsWith(name, u"FAT32"))
        return 8;
    if (StartsWith(name, u"FAT16"))
        return 4;
    if (StartsWith(name, u"FAT12"))
        return 2;
    // A bare "FAT" counts only if the name ends there or is padded with at least two spaces;
    // "FATX" gives 255. The fifth character is read only once the fourth is known to be a space,
    // so a short name is not overrun.
    if (StartsWith(name, u"FAT") && (name[3] == 0 || (name[3] == u' ' && name[4] == u' ')))
        return 2;
    return 255;
}

bool QueryVolumeInformation(const CKString& root, sVolumeFacts& facts)
{
    // Resetting first means that a failed query leaves the defaults, not the facts of an earlier
    // volume.
    facts = sVolumeFacts();
    const sDeviceApi api = DeviceApi();
    WCHAR label[256] = {};
    WCHAR fileSystem[256] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    if (!api.GetVolumeInformationW(AsWide(root.c_str()), label, 255, &serial, &maxComponent, &flags, fileSystem, 255))
        return false;
    // The calls are told 255 characters for buffers of 256, and the last place is forced to zero,
    // so both texts end whatever the system wrote.
    label[255] = fileSystem[255] = 0;
    facts.label = AsU16(label);
    if (facts.label.IsEmpty())
        facts.label = u"NO NAME";
    facts.serialNumber = serial;
    facts.fileSystem = FileSystemCodeFromName(AsU16(fileSystem));

    ULARGE_INTEGER freeToCaller, total, totalFree;
    // A failed size query does not fail the whole call; the total stays 0 and so does the sector
    // count.
    total.QuadPart = 0;
    if (!api.GetDiskFreeSpaceExW(AsWide(root.c_str()), &freeToCaller, &total, &totalFree))
        total.QuadPart = 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // This call supplies only the sector and cluster sizes; the volume's size comes from the
    // 64-bit total above.
    if (api.GetDiskFreeSpaceW(AsWide(root.c_str()), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                              &totalClusters)) {
        facts.sectorsPerCluster = static_cast<uint8_t>(sectorsPerCluster);
        facts.bytesPerSector = static_cast<uint16_t>(bytesPerSector);
    }
    // Guards the division when the sector size was not obtained. A total of 1073741824 bytes with
    // 512-byte sectors gives 2097152.
    if (facts.bytesPerSector != 0)
        facts.totalSectors = static_cast<int64_t>(total.QuadPart / facts.bytesPerSector);
    return true;
}

uint64_t GetVolumeFreeBytes(const CKString& root)
{
    ULARGE_INTEGER freeToCaller, total, totalFree;
    if (!DeviceApi().GetDiskFreeSpaceExW(AsWide(root.c_str()), &freeToCaller, &total, &totalFree))
        return 0;
    // The volume's whole free space, not the share open to the caller, which a quota can make
    // smaller. A result of 0 can therefore mean a full volume or a failed query.
    return totalFree.QuadPart;
}

bool IsDriveReady(const CKString& root)
{
    // A root that does not start with a letter, such as a volume name, answers false without any
    // device access.
    const char16_t c = UpperAscii(root[0]);
    if (c < u'A' || c > u'Z')
        return false;
    // CD/DVD letters read a 2048-byte sector; a drive without a disc
    // answers "not ready".
    uint8_t sector[2048];
    // The sector size has to suit the drive, as a CD/DVD drive is addressed in 2048-byte sectors;
    // the buffer is large enough for both.
    const uint32_t bytesPerSector = GetDriveKind(root) == 4 ? 2048 : 512;
    // Only error 21, "not ready", counts against the drive; a read that fails for another reason
    // still returns true. The letter becomes a device id with A as 0, and the sector's content is
    // discarded.
    return TransferSectors(0, static_cast<uint8_t>(c - u'A'), 0, 1, sector, sizeof sector, bytesPerSector, 1, 1, 1,
                           0) != 21;
}

bool SetOsVolumeLabel(uint32_t index, bool byRecord, const CKString& label)
{
    CKString root;
    // The system wants a root path ending in a backslash, so one is added to the volume name here
    // and built into the letter form below, where index 2 gives "C:\".
    if (byRecord)
        root = Platform().GetVolumeName(index, true) + u"\\";
    else if (index < 26) {
        const char16_t path[4] = {static_cast<char16_t>(u'A' + index), u':', u'\\', 0};
        root = path;
    } else
        return false;
    return DeviceApi().SetVolumeLabelW(AsWide(root.c_str()), AsWide(label.c_str())) != 0;
}

bool QueryVolumeFlags(const CKString& root, CKString& fileSystem, uint32_t& flags)
{
    // The results go into locals first, so fileSystem and flags keep their old values on failure,
    // unlike the facts of QueryVolumeInformation.
    WCHAR name[256] = {};
    WCHAR label[256] = {};
    DWORD serial = 0, maxComponent = 0, bits = 0;
    // The target of a file copy is a folder of the system's files, which
    // the device map does not stand in for.
    if (!Kernel32().GetVolumeInformationW(AsWide(root.c_str()), label, 255, &serial, &maxComponent, &bits, name,
                                           255))
        return false;
    name[255] = 0;
    fileSystem = AsU16(name);
    flags = bits;
    return true;
}
