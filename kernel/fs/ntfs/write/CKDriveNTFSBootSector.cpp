#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/fs/ntfs/format/NtfsFormat.h"
#include "kernel/os/SectorTransfer.h"

// A fresh boot sector from the values the volume was mounted with; its copy
// is the volume's last sector.
bool CKDriveNTFS::BuildBootSector(tVECTOR<uint8_t>& vector, uint64_t& copySector)
{
    const sBootSectorInfo& info = GetBootSectorInfo();
    const int64_t copy = GetBootCopySector();
    if (copy <= 0 || info.sectorsPerCluster == 0 || info.recordSize == 0 || info.indexSize == 0)
        return false;
    // In the volume's own sector size: a volume of 4096-byte sectors counts
    // its clusters, copy and total in those.
    const uint32_t bytesPerSector = IsTransferSectorSize(info.bytesPerSector) ? info.bytesPerSector : 512;
    uint8_t area[kNtfsBootAreaBytes];
    BuildNtfsBootSector(area, static_cast<uint16_t>(bytesPerSector), info.sectorsPerCluster, 0xF8,
                        info.sectorsPerTrack, info.heads, info.hiddenSectors, static_cast<uint64_t>(copy),
                        static_cast<uint64_t>(info.firstCluster), static_cast<uint64_t>(info.mirrorCluster),
                        info.recordSize, info.indexSize, MakeVolumeSerial(info.serial));
    PutBootTemplate(area, vector, copy, copySector);
    return true;
}
